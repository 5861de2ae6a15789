// The PostgreSQL engine against a real server of the test's own: values as they go in and come
// back, transactions, the pool's bound, failures that mean "no database" and the recovery after
// an outage, and a password that no error shows.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cloud/store/postgres_conninfo.h"
#include "cloud/store/postgres_database.h"
#include "postgres_server.h"
#include "store_engines.h"
#include "testkit/ports.h"
#include "testkit/wait.h"

namespace xl::cloud::testing {
namespace {

// The value columns accept NULL, so a test can fill just one of them. The key on id gives the
// tests their duplicate and NOT NULL failures.
constexpr const char* kTable =
    "CREATE TABLE cell (id BIGINT PRIMARY KEY, i BIGINT, r DOUBLE PRECISION, t TEXT)";

// Tests share one server, but each gets a new database holding an empty cell table, so rows and
// tables left by one test cannot reach another. The connection string is kept so that a test can
// open further pools on the same database.
class PostgresDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Missing gives the reason the server cannot be run here, or an empty string. Skipping in
        // SetUp keeps the test body from running with null members.
        if (const std::string missing = PostgresServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
        std::string why;
        server_ = SharedPostgres(&why);
        ASSERT_NE(server_, nullptr) << why;
        conninfo_ = server_->NewDatabase();
        ASSERT_FALSE(conninfo_.empty()) << server_->Log();
        db_ = Open();
        ASSERT_NE(db_, nullptr);
        ASSERT_TRUE(db_->Run(kTable));
    }

    // Opens a separate pool on this test's database. A failure is recorded with its message but
    // null is still returned, so callers assert on the result before using it.
    std::shared_ptr<Database> Open(int pool_size = 8, int acquire_wait_ms = 2000,
                                   int statement_timeout_ms = 5000) {
        PostgresOptions options;
        options.conninfo = conninfo_;
        options.pool_size = pool_size;
        options.acquire_wait_ms = acquire_wait_ms;
        options.statement_timeout_ms = statement_timeout_ms;
        std::string error;
        auto db = OpenPostgres(options, &error);
        EXPECT_NE(db, nullptr) << error;
        return db;
    }

    // Runs through db_ and not through a session, so inside an open transaction it counts only
    // what others have committed. A failed query returns no row, and at(0) then throws.
    std::int64_t Rows() { return db_->Run("SELECT count(*) FROM cell").rows.at(0).Int(0); }

    // Belongs to SharedPostgres and outlives the test, so a test that stops it must start it
    // again.
    PostgresServer* server_ = nullptr;
    std::string conninfo_;
    std::shared_ptr<Database> db_;
};

TEST_F(PostgresDatabaseTest, ValuesComeBackAsTheyWent) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Each value is bound as a parameter and compared with the server's text. The cases include
    // both ends of the 64-bit range, the smallest positive double, NULL as distinct from an empty
    // string, and characters that would break the statement if they were pasted into it.
    const struct {
        SqlValue value;
        const char* column;
        std::optional<std::string> text;  // as the server gives it back; nullopt for NULL
    } cases[] = {
        {nullptr, "t", std::nullopt},
        {std::int64_t{0}, "i", "0"},
        {std::numeric_limits<std::int64_t>::max(), "i", "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "i", "-9223372036854775808"},
        {0.1, "r", "0.1"},
        {-1.7976931348623157e308, "r", "-1.7976931348623157e+308"},
        {5e-324, "r", "5e-324"},
        {kInf, "r", "Infinity"},
        {std::string("星澜云点播 «quotes» ' \" \\ $1 ;"), "t", "星澜云点播 «quotes» ' \" \\ $1 ;"},
        {std::string(), "t", ""},
    };
    std::int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("NULL"));
        // A placeholder can stand for a value but not for a column name, so the name is joined
        // into the statement.
        const std::string column = c.column;
        const auto put =
            db_->Run("INSERT INTO cell (id, " + column + ") VALUES ($1, $2)", {++id, c.value});
        ASSERT_TRUE(put) << put.error;
        // The count is of rows written: 1 for the insert, 0 for the select further down.
        EXPECT_EQ(put.changed, 1);
        const auto got = db_->Run("SELECT " + column + " FROM cell WHERE id = $1", {id});
        ASSERT_TRUE(got) << got.error;
        ASSERT_EQ(got.rows.size(), 1u);
        EXPECT_EQ(got.changed, 0);
        EXPECT_EQ(got.rows[0].cells.at(0), c.text);
        // Compared without tolerance on purpose: a double must survive the trip through text
        // exactly, 0.1 and 5e-324 included. For other types get_if gives null and the check is
        // skipped.
        if (const auto* d = std::get_if<double>(&c.value)) {
            EXPECT_EQ(got.rows[0].Real(0), *d);
        }
        if (const auto* i = std::get_if<std::int64_t>(&c.value)) {
            EXPECT_EQ(got.rows[0].Int(0), *i);
        }
    }
}

TEST_F(PostgresDatabaseTest, RefusedStatementsAreResultsNotExceptions) {
    // This row makes the first case below a duplicate.
    ASSERT_TRUE(db_->Run("INSERT INTO cell (id) VALUES ($1)", {std::int64_t{1}}));
    const struct {
        const char* sql;
        SqlParams params;
        const char* sqlstate;
    } cases[] = {
        {"INSERT INTO cell (id) VALUES ($1)", {std::int64_t{1}}, "23505"},  // duplicate key
        {"INSERT INTO cell (id) VALUES ($1)", {nullptr}, "23502"},          // NOT NULL
        {"SELEKT 1", {}, "42601"},                                          // syntax
        {"SELECT * FROM missing", {}, "42P01"},
        {"INSERT INTO cell (id, i) VALUES ($1, $2)",
         {std::int64_t{2}, std::string("x")},
         "22P02"},  // not a number
        // PostgreSQL text cannot hold a zero byte (SQLite's can): refused, never cut short.
        {"INSERT INTO cell (id, t) VALUES ($1, $2)",
         {std::int64_t{3}, std::string("a\0b", 3)},
         "22021"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto result = db_->Run(c.sql, c.params);
        EXPECT_FALSE(result.ok);
        // The code is compared and not the message, whose wording depends on the server's language
        // setting.
        EXPECT_EQ(result.sqlstate, c.sqlstate) << result.error;
        EXPECT_FALSE(result.error.empty());
    }
    // Only the row from the start is left, so no refused insert stored anything, and the pool
    // still works after six errors.
    EXPECT_EQ(Rows(), 1);
}

TEST_F(PostgresDatabaseTest, TransactionsCommitOnlyWhenWorkSaysSo) {
    enum class End { kCommit, kRollBack, kThrow, kFailedStatement };
    const struct {
        End end;
        bool committed;
    } cases[] = {
        {End::kCommit, true},
        {End::kRollBack, false},
        {End::kThrow, false},
        {End::kFailedStatement, false},
    };
    std::int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        const std::int64_t before = Rows();
        ++id;
        // The session holds one connection and Rows needs a second, so this works only with a pool
        // of at least two.
        const auto work = [&](SqlSession& session) {
            EXPECT_TRUE(session.Run("INSERT INTO cell (id) VALUES ($1)", {id}));
            // Another node sees nothing before the commit.
            EXPECT_EQ(Rows(), before);
            if (c.end == End::kThrow) throw std::runtime_error("work failed");
            if (c.end == End::kFailedStatement) {
                // The repeated id makes PostgreSQL abort the whole transaction. Work still returns
                // true here, and Transaction must nevertheless report false, because nothing was
                // stored.
                EXPECT_FALSE(session.Run("INSERT INTO cell (id) VALUES ($1)", {id}));
            }
            return c.end != End::kRollBack;
        };
        bool committed = false;
        if (c.end == End::kThrow) {
            // The exception must reach the caller unchanged, and the row count below shows that
            // the insert was undone on the way.
            EXPECT_THROW((void)db_->Transaction(work), std::runtime_error);
        } else {
            committed = db_->Transaction(work);
        }
        EXPECT_EQ(committed, c.committed);
        EXPECT_EQ(Rows(), before + (c.committed ? 1 : 0));
    }
}

TEST_F(PostgresDatabaseTest, ScriptRunsSchemaText) {
    std::string error;
    // Script takes several statements in one text. Reading the row back through db_ afterwards
    // proves that all of it was committed.
    ASSERT_TRUE(db_->Transaction([&](SqlSession& s) {
        return s.Script("CREATE TABLE a (x INT); CREATE TABLE b (y INT); INSERT INTO a VALUES (1)",
                        &error);
    })) << error;
    EXPECT_EQ(db_->Run("SELECT x FROM a").rows.at(0).Int(0), 1);
    // Script reports the syntax error by returning false and filling in error. Work passes that
    // on, so Transaction returns false as well.
    EXPECT_FALSE(db_->Transaction([&](SqlSession& s) { return s.Script("CREATE TABLE", &error); }));
    EXPECT_NE(error.find("syntax"), std::string::npos) << error;
}

TEST_F(PostgresDatabaseTest, ManyThreadsShareAFewConnections) {
    // Eight threads on three connections: at any moment up to five have to wait, within the
    // default limit of 2000 ms.
    const auto db = Open(3);
    ASSERT_NE(db, nullptr);
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    std::atomic<int> failed = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Each thread has its own range, 1 to 40 for the first and 281 to 320 for the
                // last, so no insert can fail as a duplicate.
                const std::int64_t id = t * kEach + i + 1;
                // Odd turns run a single statement and even turns a transaction, so both ways of
                // taking a connection compete for the pool.
                const bool ok =
                    i % 2 ? db->Run("INSERT INTO cell (id) VALUES ($1)", {id}).ok
                          : db->Transaction([&](SqlSession& s) {
                                return s.Run("INSERT INTO cell (id) VALUES ($1)", {id}).ok;
                            });
                if (!ok) ++failed;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(Rows(), kThreads * kEach);
}

TEST_F(PostgresDatabaseTest, CallerWaitsForAFreeConnectionThenGivesUp) {
    // Two connections and a wait of 150 ms, so the calls that must give up do so quickly.
    const auto db = Open(2, 150);
    ASSERT_NE(db, nullptr);
    std::promise<void> release;
    // A shared future, because both holders wait for the same release.
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding = 0;
    std::vector<std::thread> holders;
    for (int i = 0; i < 2; ++i)
        holders.emplace_back([&] {
            EXPECT_TRUE(db->Transaction([&](SqlSession& s) {
                EXPECT_TRUE(s.Run("SELECT 1"));
                // Counted only after a statement has run, so a count of 2 means that both
                // connections are really in use.
                ++holding;
                released.wait();
                return true;
            }));
        });
    // Without this wait the calls below could find a free connection and succeed.
    ASSERT_TRUE(testkit::WaitUntil([&] { return holding == 2; }));
    EXPECT_THROW((void)db->Run("SELECT 1"), StoreUnavailable);
    EXPECT_THROW((void)db->Transaction([](SqlSession&) { return true; }), StoreUnavailable);
    // A connection that comes free while a caller waits goes to that caller.
    auto waiting = std::async(std::launch::async, [&] { return db->Run("SELECT 2"); });
    // Given right after the caller starts, so that a connection comes free before its 150 ms run
    // out.
    release.set_value();
    EXPECT_EQ(waiting.get().rows.at(0).Int(0), 2);
    for (auto& h : holders) h.join();
    EXPECT_TRUE(db->Run("SELECT 1"));
}

TEST_F(PostgresDatabaseTest, SlowStatementIsStoppedAndTheConnectionGoesOn) {
    // One connection and a limit of 100 ms against a sleep of 5 s. With a pool of one, the second
    // statement succeeds only if the stopped one gave its place back in working order.
    const auto db = Open(1, 2000, 100);
    ASSERT_NE(db, nullptr);
    EXPECT_THROW((void)db->Run("SELECT pg_sleep(5)"), StoreUnavailable);
    EXPECT_TRUE(db->Run("SELECT 1"));
}

TEST_F(PostgresDatabaseTest, ServerThatStopsAnsweringDoesNotHangTheCaller) {
    const auto db = Open(1, 2000, 100);
    ASSERT_NE(db, nullptr);
    // With a pool of one, this is the process that the next statement will be sent to.
    const auto backend = static_cast<pid_t>(db->Run("SELECT pg_backend_pid()").rows.at(0).Int(0));
    ASSERT_GT(backend, 0);
    // A frozen server process: its own statement time-out cannot fire, ours must.
    ASSERT_EQ(kill(backend, SIGSTOP), 0);
    // The frozen process keeps its socket open but sends nothing, so the call can end only by a
    // limit on the client's side.
    EXPECT_THROW((void)db->Run("SELECT 1"), StoreUnavailable);
    // Woken again so that it can end: a stopped process does not act on an ordinary request to
    // quit and could hold up a later stop of the server.
    kill(backend, SIGCONT);
    EXPECT_TRUE(db->Run("SELECT 1"));
}

TEST_F(PostgresDatabaseTest, OutageThrowsAndTheSameObjectRecovers) {
    // Three connections at once (each transaction nested in another holds one more), so the
    // pool has idle connections that a restart of the server ends.
    const auto three_deep = [&] {
        return db_->Transaction([&](SqlSession&) {
            return db_->Transaction([&](SqlSession&) {
                // Each success adds one row with the next id, 1, 2 and then 3, and the row count
                // at the end relies on this.
                return db_->Run("INSERT INTO cell (id) SELECT count(*) + 1 FROM cell").ok;
            });
        });
    };
    ASSERT_TRUE(three_deep());
    // Whatever a test does, the server is up again for the next one.
    struct Restart {
        // The destructor runs even when an ASSERT leaves the test early. On the normal path the
        // server is already up by then, so the result of Start is ignored.
        PostgresServer* server;
        ~Restart() { (void)server->Start(); }
    } restart{server_};
    ASSERT_TRUE(server_->Stop());
    ASSERT_TRUE(server_->Start()) << server_->Log();
    EXPECT_TRUE(three_deep());  // not one call fails on a connection from before

    ASSERT_TRUE(server_->Stop());
    // An outage is thrown, whereas a refused statement comes back as a result, so callers can tell
    // "no database" from "bad statement".
    EXPECT_THROW((void)db_->Run("SELECT count(*) FROM cell"), StoreUnavailable);
    EXPECT_THROW((void)db_->Transaction([](SqlSession&) { return true; }), StoreUnavailable);
    PostgresOptions options;
    options.conninfo = conninfo_;
    std::string error;
    // Opening is different from running: with the server down it returns null and a message and
    // does not throw.
    EXPECT_EQ(OpenPostgres(options, &error), nullptr);
    ASSERT_TRUE(server_->Start()) << server_->Log();
    EXPECT_TRUE(three_deep());
    // One row for each of the three calls of three_deep; the calls made during the outage left
    // nothing.
    EXPECT_EQ(Rows(), 3);
}

TEST_F(PostgresDatabaseTest, NoErrorShowsThePassword) {
    // Ends with the server's real password, which makes it wrong for logging in. A message that
    // leaks only that tail is still caught by the second search below.
    const std::string secret = "Sesame-" + server_->Password();
    const int port = server_->Port();
    const std::string closed = std::to_string(testkit::UnusedPort());
    // The first three are well formed and fail at login or at connecting to a port nobody listens
    // on. The last three cannot be parsed: dbname without a value, an unknown parameter x, and a
    // port that is not a number. Errors about parsing are the likeliest to quote the text they
    // were given.
    const std::string cases[] = {
        server_->Conninfo("postgres", secret),  // wrong password
        "postgresql://xl:" + secret + "@127.0.0.1:" + closed + "/postgres",
        "host=127.0.0.1 port=" + closed + " user=xl password=" + secret,
        "host=127.0.0.1 port=" + std::to_string(port) + " password='" + secret + "' dbname",
        "postgresql://xl:" + secret + "@127.0.0.1:" + std::to_string(port) + "/postgres?x=y",
        "postgresql://xl:" + secret + "@127.0.0.1:notaport/postgres",
    };
    for (const auto& conninfo : cases) {
        SCOPED_TRACE(conninfo);
        PostgresOptions options;
        options.conninfo = conninfo;
        std::string error;
        EXPECT_EQ(OpenPostgres(options, &error), nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find(secret), std::string::npos) << error;
        EXPECT_EQ(error.find(server_->Password()), std::string::npos) << error;
    }
}

// With an empty password only the patterns count: a password key in either case, and the part
// after the user name in a URI. A password that is given is masked wherever it appears, even in
// plain prose.
TEST(PostgresScrubTest, MasksWhatLooksLikeAPassword) {
    // The expected texts also fix the tidying: the final newline is dropped and the tab becomes a
    // space. A quoted value is masked to its real end, past the escaped quote, and a URI with only
    // a user name stays as it is.
    const struct {
        const char* message;
        const char* password;
        const char* shown;
    } cases[] = {
        {"bad: \"host=h password=p4ss dbname=d\"\n", "", "bad: \"host=h password=*** dbname=d\""},
        {"bad: PASSWORD = 'p 4\\'ss' x", "", "bad: PASSWORD = *** x"},
        {"bad URI \"postgresql://me:p4ss@h:5/d\"", "", "bad URI \"postgresql://me:***@h:5/d\""},
        {"at postgresql://h/d?user=me&password=p4ss&x=1", "",
         "at postgresql://h/d?user=me&password=***&x=1"},
        {"FATAL:\tno p4ss here", "p4ss", "FATAL: no *** here"},
        {"no secrets, postgresql://me@h/d", "", "no secrets, postgresql://me@h/d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(postgres::ScrubSecrets(c.message, c.password), c.shown) << c.message;
}

// The harness itself: two handles on one engine's database see each other's writes.
class EngineHarnessTest : public EngineTest {};

TEST_P(EngineHarnessTest, HandlesOfOneNameShareTheirDatabase) {
    const auto first = Open();
    const auto second = Open();
    const auto other = Open("other");
    ASSERT_TRUE(first && second && other);
    EXPECT_EQ(first->Kind(), GetParam());
    // Comparing two truth values covers both directions: a server exists for PostgreSQL and for no
    // other engine.
    EXPECT_EQ(Server() != nullptr, GetParam() == Engine::kPostgres);
    ASSERT_TRUE(first->Run("CREATE TABLE t (x INTEGER)"));
    ASSERT_TRUE(first->Run("INSERT INTO t VALUES ($1)", {std::int64_t{7}}));
    EXPECT_EQ(second->Run("SELECT x FROM t").rows.at(0).Int(0), 7);
    // The table was created under the default name, so here the query must fail. It comes back as
    // a false result, which also shows that the two names do not share data.
    EXPECT_FALSE(other->Run("SELECT x FROM t"));
}

// Without this line the TEST_P above has no engine to run with.
INSTANTIATE_TEST_SUITE_P(Engines, EngineHarnessTest, XL_ENGINES);

}  // namespace
}  // namespace xl::cloud::testing
