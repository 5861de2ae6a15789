/*
 * Keeps accounts, sessions and play histories in three tables. The constructor brings the schema
 * up to date, and the other methods use the database without testing it, so Ok has to be checked
 * first. Adding a session or a play and trimming the account's surplus happen in one transaction.
 * The per-account counters serial and seq give rows an order that does not depend on the clock
 * alone.
 */
#include "cloud/accounts/account_store.h"

#include <random>

#include "cloud/store/schema_migration.h"
#include "platform/hex.h"

namespace xl::cloud {
namespace {

// The first step is what files of older versions hold already.
constexpr SchemaStep kSchema[] = {
    {"CREATE TABLE IF NOT EXISTS accounts(name TEXT PRIMARY KEY, digest TEXT NOT NULL);"
     "CREATE TABLE IF NOT EXISTS sessions(token TEXT PRIMARY KEY, name TEXT NOT NULL,"
     " expires BIGINT NOT NULL);"
     "CREATE INDEX IF NOT EXISTS sessions_by_name ON sessions(name, expires);"
     "CREATE TABLE IF NOT EXISTS plays(name TEXT NOT NULL, src_url TEXT NOT NULL,"
     " file_name TEXT NOT NULL, file_size BIGINT NOT NULL, seq BIGINT NOT NULL,"
     " PRIMARY KEY(name, src_url));"
     "CREATE INDEX IF NOT EXISTS plays_by_seq ON plays(name, seq);"},
    // Logins within one second keep their order, so the newest session is never the one cut.
    {"ALTER TABLE sessions ADD COLUMN serial BIGINT NOT NULL DEFAULT 0"},
};

}  // namespace

// 16 random bytes become 32 hexadecimal digits, the length the session cookie look-up insists on.
// Each thread has its own device, so no lock is needed.
std::string RandomToken() {
    static thread_local std::random_device device;
    std::string bytes(16, '\0');
    for (auto& b : bytes) b = static_cast<char>(device() & 0xff);
    return HexEncode(bytes, false);
}

AccountStore::AccountStore(std::shared_ptr<Database> db) : db_(std::move(db)) {
    // A null database leaves ok_ false and error_ empty.
    ok_ = db_ && MigrateSchema(*db_, "accounts", kSchema, &error_);
}

bool AccountStore::Create(const std::string& name, const std::string& digest) {
    if (!ValidName(name)) return false;
    // The primary key decides in a single statement, so there is no gap between looking a name up
    // and inserting it. A taken name changes 0 rows and gives false.
    return db_->Run(
                  "INSERT INTO accounts(name, digest) VALUES($1, $2)"
                  " ON CONFLICT(name) DO NOTHING",
                  {name, digest})
               .changed == 1;
}

bool AccountStore::Exists(const std::string& name) const {
    return Digest(name).has_value();
}

std::optional<std::string> AccountStore::Digest(const std::string& name) const {
    const SqlResult r = db_->Run("SELECT digest FROM accounts WHERE name = $1", {name});
    if (r.rows.empty()) return std::nullopt;
    return r.rows[0].Text(0);
}

std::string AccountStore::NewSession(const std::string& name, std::int64_t now) {
    const std::string token = RandomToken();
    // With 20 live sessions the insert makes 21 and the last delete drops the oldest. Trimming
    // after the insert counts the new session too.
    const bool stored = db_->Transaction([&](SqlSession& s) {
        // Each login also clears expired sessions of every account. A session ends exactly at its
        // expires second: <= here matches > in SessionAccount.
        if (!s.Run("DELETE FROM sessions WHERE expires <= $1", {now}) ||
            !s.Run("INSERT INTO sessions(token, name, expires, serial) VALUES($1, $2, $3,"
                   " (SELECT COALESCE(MAX(serial), 0) + 1 FROM sessions WHERE name = $2))",
                   {token, name, now + kSessionSeconds}))
            return false;
        // Every session lasts equally long, so the latest to expire are the newest.
        return s
            .Run(
                "DELETE FROM sessions WHERE name = $1 AND token NOT IN (SELECT token FROM"
                " sessions WHERE name = $1 ORDER BY expires DESC, serial DESC LIMIT $2)",
                {name, kMaxSessions})
            .ok;
    });
    return stored ? token : "";
}

std::optional<std::string> AccountStore::SessionAccount(const std::string& token,
                                                        std::int64_t now) const {
    const SqlResult r =
        db_->Run("SELECT name FROM sessions WHERE token = $1 AND expires > $2", {token, now});
    if (r.rows.empty()) return std::nullopt;
    return r.rows[0].Text(0);
}

bool AccountStore::RecordPlay(const std::string& name, const PlayRecord& play) {
    return db_->Transaction([&](SqlSession& s) {
        // Replaying a source gives its row a new highest seq: with 1, 2 and 3 stored, playing the
        // first again makes it 4, ahead of 3 and 2.
        const SqlResult put = s.Run(
            "INSERT INTO plays(name, src_url, file_name, file_size, seq) VALUES($1, $2, $3, $4,"
            " (SELECT COALESCE(MAX(seq), 0) + 1 FROM plays WHERE name = $1))"
            " ON CONFLICT(name, src_url) DO UPDATE SET file_name = excluded.file_name,"
            " file_size = excluded.file_size, seq = excluded.seq",
            {name, play.src_url, play.file_name, play.file_size});
        // Replays leave gaps in seq, so the cut is found by position: OFFSET 1000 is the 1001st
        // newest, and it goes with all older ones. With fewer rows the subquery is NULL and
        // nothing is deleted.
        return put &&
               s.Run(
                    "DELETE FROM plays WHERE name = $1 AND seq <= (SELECT seq FROM plays WHERE"
                    " name = $1 ORDER BY seq DESC LIMIT 1 OFFSET $2)",
                    {name, kKeptPlays})
                   .ok;
    });
}

std::vector<PlayRecord> AccountStore::History(const std::string& name, std::size_t count,
                                              std::size_t offset) const {
    // Count 20 with offset 40 gives the 41st to 60th newest plays.
    const SqlResult r = db_->Run(
        "SELECT file_name, src_url, file_size FROM plays WHERE name = $1"
        " ORDER BY seq DESC LIMIT $2 OFFSET $3",
        {name, static_cast<std::int64_t>(count), static_cast<std::int64_t>(offset)});
    std::vector<PlayRecord> plays;
    plays.reserve(r.rows.size());
    // The braces fill PlayRecord by position, so the SELECT has to keep the order of its fields.
    for (const auto& row : r.rows) plays.push_back({row.Text(0), row.Text(1), row.Int(2)});
    return plays;
}

}  // namespace xl::cloud
