// The service's stores on both engines: one list of cases, run on SQLite and on a PostgreSQL
// server the test starts itself. Each case opens its store through handles that stand for
// the nodes of a cluster.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "cloud/accounts/account_store.h"
#include "cloud/accounts/resume_store.h"
#include "cloud/login/check_codes.h"
#include "cloud/login/login_throttle.h"
#include "cloud/movie/movie_categories.h"
#include "cloud/movie/movie_store.h"
#include "cloud/search/request_board.h"
#include "cloud/store/schema_migration.h"
#include "cloud/store/seed_once.h"
#include "cloud/store/sqlite_database.h"
#include "store_engines.h"

namespace xl::cloud::testing {
namespace {

using StoreTest = EngineTest;

TEST_P(StoreTest, SessionsExpireAndOnlyTheNewestStay) {
    AccountStore store(Open());
    ASSERT_TRUE(store.Ok()) << store.Error();
    ASSERT_TRUE(store.Create("h", "D"));
    EXPECT_FALSE(store.Create("h", "E"));  // taken
    const std::int64_t t = 1'000'000;
    const std::string token = store.NewSession("h", t);
    ASSERT_EQ(token.size(), 32u);
    // The lifetime excludes its end: a session is good at kSessionSeconds - 1 after login and gone
    // at exactly kSessionSeconds.
    EXPECT_EQ(store.SessionAccount(token, t + AccountStore::kSessionSeconds - 1), "h");
    EXPECT_EQ(store.SessionAccount(token, t + AccountStore::kSessionSeconds), std::nullopt);
    // One hex digit changed (never to itself) is a different, unknown token.
    const char last = token.back() == '0' ? '1' : '0';
    EXPECT_EQ(store.SessionAccount(token.substr(0, 31) + last, t), std::nullopt);
    // SQL in a token must be treated as plain data that matches no session.
    EXPECT_EQ(store.SessionAccount("' OR 1=1 --", t), std::nullopt);

    // A flood of logins ends the oldest sessions of that account only.
    ASSERT_TRUE(store.Create("other", "D"));
    const std::string others = store.NewSession("other", t);
    std::vector<std::string> tokens;
    // i / 2 gives logins in pairs the same second: 0 and 1 at t, 2 and 3 at t + 1. The cut falls
    // between 2 and 3, so sessions of equal time must still be dropped in the order they were
    // made.
    for (int i = 0; i < AccountStore::kMaxSessions + 3; ++i)
        tokens.push_back(store.NewSession("h", t + i / 2));
    // Three more logins than the limit push out tokens 0, 1 and 2. All are checked at t + 100,
    // well before expiry, so a missing one was dropped for number and not for age.
    for (size_t i = 0; i < tokens.size(); ++i)
        EXPECT_EQ(store.SessionAccount(tokens[i], t + 100).has_value(), i >= 3) << i;
    EXPECT_EQ(store.SessionAccount(others, t + 100), "other");

    // The store locks nobody out: wrong passwords are counted elsewhere.
    const auto wrong = [](const std::string&) { return false; };
    // Login hands the value stored by Create, here "D", to the caller's check, which decides
    // whether the password is right.
    const auto right = [](const std::string& d) { return d == "D"; };
    for (int i = 0; i < 20; ++i) EXPECT_EQ(store.Login("h", wrong), PasswordCheck::kWrongPassword);
    EXPECT_EQ(store.Login("h", right), PasswordCheck::kOk);
    // The check would accept, but with no such account the answer is kUnknown.
    EXPECT_EQ(store.Login("nobody", right), PasswordCheck::kUnknown);
}

TEST_P(StoreTest, HistoryIsNewestFirstPerAccountAndMovesReplaysUp) {
    AccountStore store(Open());
    ASSERT_TRUE(store.Ok()) << store.Error();
    for (const auto& [name, play] : std::vector<std::pair<std::string, PlayRecord>>{
             {"a", {"one", "bt://1", 1}},
             {"b", {"other's", "bt://9", 9}},
             {"a", {"two", "http://x/2'; DROP TABLE plays;--", 2}},
             {"a", {"three", "bt://3", 3}},
             {"a", {"one again", "bt://1", 1}}})
        ASSERT_TRUE(store.RecordPlay(name, play));
    std::vector<std::string> names;
    for (const auto& p : store.History("a", 10, 0)) names.push_back(p.file_name);
    EXPECT_EQ(names, (std::vector<std::string>{"one again", "three", "two"}));
    // The arguments are a count and then an offset: one entry after skipping two is the third
    // newest, "two". An offset of 3 skips the whole list.
    ASSERT_EQ(store.History("a", 1, 2).size(), 1u);
    EXPECT_EQ(store.History("a", 1, 2)[0].src_url, "http://x/2'; DROP TABLE plays;--");
    EXPECT_EQ(store.History("a", 1, 0)[0].file_size, 1);
    EXPECT_TRUE(store.History("a", 10, 3).empty());
    ASSERT_EQ(store.History("b", 10, 0).size(), 1u);
    EXPECT_TRUE(store.History("c", 10, 0).empty());
}

// What one node writes, another reads: sessions, plays, codes and waits.
TEST_P(StoreTest, WhatOneNodeWritesAnotherReads) {
    // Two separate handles on the same database play two nodes; the stores below share them in
    // pairs.
    const auto first = Open();
    const auto second = Open();
    AccountStore one(first), two(second);
    ASSERT_TRUE(one.Ok() && two.Ok());
    ASSERT_TRUE(one.Create("u", "D"));
    EXPECT_TRUE(two.Exists("u"));
    const std::string token = one.NewSession("u", 100);
    EXPECT_EQ(two.SessionAccount(token, 101), "u");
    ASSERT_TRUE(one.RecordPlay("u", {"film", "bt://F", 7}));
    ASSERT_EQ(two.History("u", 10, 0).size(), 1u);

    CheckCodes granted(first), redeemed(second);
    ASSERT_TRUE(granted.Ok() && redeemed.Ok());
    const std::string code = granted.Grant("u", "1.2.3.4", 100);
    ASSERT_EQ(code.size(), 4u);
    // The code is granted through one handle and redeemed through the other, so it has to live in
    // the database. The second try goes back to the granting node, which must see that it was
    // used.
    EXPECT_TRUE(redeemed.Redeem("u", code, 101));
    EXPECT_FALSE(granted.Redeem("u", code, 101));  // used once, on any node

    LoginThrottle here(first), there(second);
    // The pause starts with failure number kFreeFailures, so exactly that many on one node must
    // hold the client back on the other.
    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i) here.Failed("u", "1.2.3.4", 100);
    EXPECT_TRUE(there.Paused("u", "1.2.3.4", 101));
}

// Two nodes creating one name at once: exactly one wins, every time.
TEST_P(StoreTest, OneOfTwoNodesRegisteringOneNameWins) {
    AccountStore one(Open()), two(Open());
    ASSERT_TRUE(one.Ok() && two.Ok());
    // Each round uses a fresh name, giving the two threads twenty chances to collide. A count of 2
    // would mean that both were told they own the name, 0 that both were turned away.
    for (int round = 0; round < 20; ++round) {
        const std::string name = "race" + std::to_string(round);
        std::atomic<int> won{0};
        std::thread a([&] { won += one.Create(name, "A") ? 1 : 0; });
        std::thread b([&] { won += two.Create(name, "B") ? 1 : 0; });
        a.join();
        b.join();
        EXPECT_EQ(won.load(), 1) << name;
    }
}

// Waits grow with each failure past the free ones, per account and client, up to the longest.
TEST_P(StoreTest, LoginWaitsGrowPerAccountAndClient) {
    LoginThrottle throttle(Open());
    ASSERT_TRUE(throttle.Ok()) << throttle.Error();
    const std::int64_t t = 1'000'000;
    // One failure short of the limit, so none of these may cause a pause.
    for (int i = 0; i < LoginThrottle::kFreeFailures - 1; ++i) {
        throttle.Failed("a", "1.2.3.4", t);
        EXPECT_FALSE(throttle.Paused("a", "1.2.3.4", t)) << i;
    }
    std::int64_t now = t;
    std::int64_t wait = LoginThrottle::kFirstPauseSeconds;
    // The first failure here is number kFreeFailures and starts the first pause. A pause covers
    // now up to now + wait - 1 and is over at now + wait, which is when the next failure is
    // recorded. Expected waits run first, 2 x first, 4 x first and so on up to the cap.
    for (int i = 0; i < 8; ++i) {
        throttle.Failed("a", "1.2.3.4", now);
        EXPECT_TRUE(throttle.Paused("a", "1.2.3.4", now + wait - 1)) << i;
        EXPECT_FALSE(throttle.Paused("a", "1.2.3.4", now + wait)) << i;
        // Neither the same account from another client nor another account from the same client
        // may be held back.
        EXPECT_FALSE(throttle.Paused("a", "5.6.7.8", now)) << i;
        EXPECT_FALSE(throttle.Paused("b", "1.2.3.4", now)) << i;
        now += wait;
        wait = std::min(wait * 2, LoginThrottle::kLongestPauseSeconds);
    }
    // Guards the test itself: if the constants change so that eight doublings no longer reach the
    // cap, the loop is too short.
    EXPECT_EQ(wait, LoginThrottle::kLongestPauseSeconds);
    throttle.Succeeded("a", "1.2.3.4");
    throttle.Failed("a", "1.2.3.4", now);
    EXPECT_FALSE(throttle.Paused("a", "1.2.3.4", now));  // a success starts the count again
}

// Codes expire, are used once, and one client's many codes push out only its own.
TEST_P(StoreTest, CodesExpireAndEachClientHoldsABoundedShare) {
    CheckCodes codes(Open());
    ASSERT_TRUE(codes.Ok()) << codes.Error();
    const std::int64_t t = 1'000'000;
    const std::string stale = codes.Grant("a", "1.1.1.1", t);
    // Granted a second after stale, so it is still within its life when stale is tried at exactly
    // kLifeSeconds, where a code no longer counts.
    const std::string fresh = codes.Grant("a", "1.1.1.1", t + 1);
    EXPECT_FALSE(codes.Redeem("a", stale, t + CheckCodes::kLifeSeconds));
    // A try under the wrong account must not use the code up: the next line still redeems it.
    EXPECT_FALSE(codes.Redeem("b", fresh, t + 2));  // another account's code
    EXPECT_TRUE(codes.Redeem("a", fresh, t + 2));
    EXPECT_FALSE(codes.Redeem("a", fresh, t + 2));  // used

    const std::string owners = codes.Grant("a", "1.1.1.1", t);
    std::vector<std::string> strangers;
    for (int i = 0; i < CheckCodes::kMaxPerClient + 5; ++i)
        strangers.push_back(codes.Grant("a", "6.6.6.6", t));
    EXPECT_TRUE(codes.Redeem("a", owners, t));
    EXPECT_TRUE(codes.Redeem("a", strangers.back(), t));
    // The codes share one second, so the oldest has to be told by the order of granting.
    EXPECT_FALSE(codes.Redeem("a", strangers.front(), t));  // its own oldest went
}

TEST_P(StoreTest, ResumePointsAreBoundedPerAccount) {
    ResumeStore store(Open());
    ASSERT_TRUE(store.Ok()) << store.Error();
    ASSERT_TRUE(store.Save("alice", "bt:AB/1", {12.5, 100}, 1));
    // Saving under the same key replaces the point. 30.25 has an exact binary form, so comparing
    // with == is sound.
    ASSERT_TRUE(store.Save("alice", "bt:AB/1", {30.25, 100}, 2));
    EXPECT_EQ(store.Find("alice", "bt:AB/1")->position, 30.25);
    EXPECT_FALSE(store.Find("bob", "bt:AB/1"));

    const std::string long_key(ResumeStore::kMaxKeyBytes + 1, 'k');
    // Refused in turn: an empty key, a key one byte too long, a position above the second value, a
    // zero second value, a negative position, a huge second value and NaN. NaN needs its own case
    // because comparisons such as < and > are false for it, so a plain range test can let it
    // through.
    const struct {
        std::string key;
        ResumePoint point;
    } bad[] = {{"", {1, 2}},   {long_key, {1, 2}}, {"k", {3, 2}},           {"k", {1, 0}},
               {"k", {-1, 2}}, {"k", {1, 1e12}},   {"k", {std::nan(""), 2}}};
    for (const auto& b : bad) EXPECT_FALSE(store.Save("alice", b.key, b.point, 3)) << b.key.size();

    // Beyond its share an account loses its oldest points, nobody else's.
    ASSERT_TRUE(store.Save("bob", "mine", {1, 2}, 1));
    // With bt:AB/1 already saved, these bring alice to one point over her share. Their times start
    // at 10 and hers was 2, so bt:AB/1 goes and f0 stays. Bob's point, at time 1, is older than
    // all of them and survives because shares are counted per account.
    for (int i = 0; i < ResumeStore::kKeptPerAccount; ++i)
        ASSERT_TRUE(
            store.Save("alice", std::string("f").append(std::to_string(i)), {1, 2}, 10 + i));
    EXPECT_FALSE(store.Find("alice", "bt:AB/1"));
    EXPECT_TRUE(store.Find("alice", "f0"));
    EXPECT_TRUE(store.Find("bob", "mine"));
}

TEST_P(StoreTest, BoardKeepsPostsNewestFirst) {
    RequestBoard board(Open());
    ASSERT_TRUE(board.Ok()) << board.Error();
    ASSERT_TRUE(board.Add("甲", "第一\n行", 1));
    // The quote and the SQL behind it must be stored as text: read back unchanged below, with the
    // table still there.
    ASSERT_TRUE(board.Add("乙", "'); DROP TABLE posts; --", 2));
    const auto posts = board.Latest(10);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].name, "乙");
    EXPECT_EQ(posts[0].text, "'); DROP TABLE posts; --");
    EXPECT_EQ(posts[1].text, "第一\n行");
    EXPECT_GT(posts[0].id, posts[1].id);
    EXPECT_EQ(board.Latest(1).size(), 1u);
}

MovieProgramme Programme(int number, std::string name, int year) {
    MovieProgramme p;
    p.number = number;
    p.name = std::move(name);
    p.year = year;
    // This is the name Reseed looks up in its list of items: programme 2 needs "item2".
    p.media = "item" + std::to_string(number);
    p.categories = {1, 2};
    return p;
}

// Three nodes seeding at once leave one catalogue; ASCII letters match in either case.
TEST_P(StoreTest, MoviesAreSeededOnceAndSearchedInEitherCase) {
    const std::vector<MovieProgramme> seed = {Programme(1, "Big Buck Bunny", 2008),
                                              Programme(2, "Sintel 100%", 2010),
                                              Programme(3, "Not in the library", 2011)};
    const std::vector<std::string> items = {"item1", "item2"};
    std::vector<std::unique_ptr<MovieStore>> nodes;
    for (int i = 0; i < 3; ++i) nodes.push_back(std::make_unique<MovieStore>(Open()));
    std::vector<std::thread> starts;
    std::atomic<int> seeded{0};
    // The store pointer is copied into the lambda, because node refers to the next element by the
    // time a thread may run.
    for (auto& node : nodes)
        starts.emplace_back([&, store = node.get()] { seeded += store->Reseed(seed, items); });
    for (auto& t : starts) t.join();
    // Each call must report success, including those that found the seeding done. The totals below
    // show that it happened once: two programmes, not two per node.
    EXPECT_EQ(seeded.load(), 3);
    const MovieStore& store = *nodes[0];
    EXPECT_EQ(store.Category(kLatestCategory, 1).total, 2);
    EXPECT_EQ(store.Category(1, 1).total, 2);
    ASSERT_TRUE(store.Find(2));
    EXPECT_EQ(store.Find(2)->categories, (std::vector<int>{1, 2}));
    EXPECT_FALSE(store.Find(3));  // its item is not there
    EXPECT_EQ(store.Search({"buck"}, 1).total, 1);
    // Both words must match, and "SINTEL" finds "Sintel".
    EXPECT_EQ(store.Search({"SINTEL", "100%"}, 1).total, 1);
    // As a LIKE wildcard, % would match both programmes; as a character it is found only in
    // "Sintel 100%". In the same way _ must match nothing, since no name contains it.
    EXPECT_EQ(store.Search({"%"}, 1).total, 1);  // a wildcard of the user's is a character
    EXPECT_EQ(store.Search({"_"}, 1).total, 0);
    // Pages count from 1 and both programmes fit on the first, so page 2 is empty.
    EXPECT_TRUE(store.Category(kLatestCategory, 2).programmes.empty());

    // Another library reseeds; the same one again changes nothing.
    ASSERT_TRUE(nodes[1]->Reseed(seed, {"item1"}));
    EXPECT_EQ(store.Category(kLatestCategory, 1).total, 1);
}

// Steps run once, in order, and a failing step leaves nothing of itself.
TEST_P(StoreTest, SchemaStepsRunOnceAndAFailedStepLeavesNothing) {
    const auto db = Open();
    const SchemaStep two[] = {{"CREATE TABLE t(a BIGINT)"}, {"INSERT INTO t(a) VALUES(1)"}};
    std::string error;
    ASSERT_TRUE(MigrateSchema(*db, "t", two, &error)) << error;
    // Running the steps again would show: CREATE TABLE would fail, and the INSERT would leave two
    // rows where one is expected.
    ASSERT_TRUE(MigrateSchema(*db, "t", two, &error)) << error;  // nothing runs twice
    EXPECT_EQ(db->Run("SELECT COUNT(*) FROM t").rows.at(0).Int(0), 1);

    // Step 3 starts with a valid INSERT before the broken statement. The row count must stay 1, so
    // the whole step has to be undone, and the recorded version stays at 2, the last step that
    // succeeded.
    const SchemaStep broken[] = {two[0], two[1], {"INSERT INTO t(a) VALUES(2); NOT SQL"}};
    EXPECT_FALSE(MigrateSchema(*db, "t", broken, &error));
    EXPECT_NE(error.find("step 3"), std::string::npos) << error;
    EXPECT_EQ(db->Run("SELECT COUNT(*) FROM t").rows.at(0).Int(0), 1);
    EXPECT_EQ(db->Run("SELECT version FROM schema_version WHERE store = $1", {std::string("t")})
                  .rows.at(0)
                  .Int(0),
              2);
}

TEST_P(StoreTest, ValuesRoundTripAndTransactionsRollBack) {
    const auto db = Open();
    ASSERT_TRUE(db->Run("CREATE TABLE v(i BIGINT, r DOUBLE PRECISION, t TEXT, n TEXT)"));
    // The smallest 64-bit integer has no positive counterpart, so it exposes code that negates a
    // value or narrows it on the way.
    const std::int64_t big = std::numeric_limits<std::int64_t>::min();
    // The text holds quotes and a "$1" of its own, which must arrive as data and not be taken for
    // a placeholder. nullptr becomes SQL NULL, which is distinct from empty text.
    ASSERT_TRUE(db->Run("INSERT INTO v VALUES($1, $2, $3, $4)",
                        {big, 0.1, std::string("中文 'q' $1"), nullptr}));
    const SqlResult r = db->Run("SELECT i, r, t, n FROM v");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].Int(0), big);
    // 0.1 has no exact binary form, so this equality asks for the very same double back, not a
    // rounded one.
    EXPECT_EQ(r.rows[0].Real(1), 0.1);
    EXPECT_EQ(r.rows[0].Text(2), "中文 'q' $1");
    EXPECT_TRUE(r.rows[0].Null(3));

    // The DELETE runs, then && false makes the callback return false whatever its outcome, which
    // must roll the transaction back.
    EXPECT_FALSE(db->Transaction([](SqlSession& s) { return s.Run("DELETE FROM v").ok && false; }));
    // An exception from the callback must undo the DELETE too and still reach the caller. The
    // count of 1 below covers both rollbacks.
    EXPECT_THROW((void)db->Transaction([](SqlSession& s) -> bool {
        (void)s.Run("DELETE FROM v");
        throw StoreUnavailable("gone");
    }),
                 StoreUnavailable);
    EXPECT_EQ(db->Run("SELECT COUNT(*) FROM v").rows.at(0).Int(0), 1);
    EXPECT_FALSE(db->Run("SELECT nothing FROM nowhere"));  // refused, not thrown
}

// Runs each StoreTest case once per engine, with the engine name at the end of the test name, as
// in Engines/StoreTest.BoardKeepsPostsNewestFirst/Sqlite.
INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, XL_ENGINES);

// SQLite takes the stores' $N placeholders as ?N, text in quotes left alone.
TEST(SqliteParametersTest, PlaceholdersOutsideQuotesOnly) {
    // Covers numbers of two digits ($10 becomes ?10), single and double quotes, and a doubled
    // quote inside a string, after which the text is still quoted: in 'it''s $1' nothing changes.
    // $a has no number, so it is not a placeholder.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"SELECT $1, $2", "SELECT ?1, ?2"},
                 {"WHERE a = '$1' AND b = $10", "WHERE a = '$1' AND b = ?10"},
                 {"SELECT \"$1\", '$' || $3", "SELECT \"$1\", '$' || ?3"},
                 {"SELECT 'it''s $1', $1", "SELECT 'it''s $1', ?1"},
                 {"SELECT $a", "SELECT $a"}};
    for (const auto& c : cases) EXPECT_EQ(SqliteParameters(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace xl::cloud::testing
