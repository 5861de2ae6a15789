#include "cloud/accounts/account_store.h"

#include <memory>
#include <random>

#include "cloud/store/sqlite_db.h"
#include "platform/hex.h"

namespace xl::cloud {
namespace {

using sqlite::BindTexts;
using sqlite::ColumnText;
using sqlite::Prepare;
using sqlite::Statement;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS accounts(name TEXT PRIMARY KEY, digest TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS sessions(token TEXT PRIMARY KEY, name TEXT NOT NULL,"
    " expires INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS sessions_by_name ON sessions(name, expires);"
    "CREATE TABLE IF NOT EXISTS plays(name TEXT NOT NULL, src_url TEXT NOT NULL,"
    " file_name TEXT NOT NULL, file_size INTEGER NOT NULL, seq INTEGER NOT NULL,"
    " PRIMARY KEY(name, src_url));"
    "CREATE INDEX IF NOT EXISTS plays_by_seq ON plays(name, seq);";

// Runs a statement of text parameters followed by integer ones; true when it finished.
bool Run(sqlite3* db, const char* sql, std::initializer_list<std::string> texts,
         std::initializer_list<std::int64_t> numbers = {}) {
    const Statement s = Prepare(db, sql);
    if (!s) return false;
    int at = 1;
    for (const auto& t : texts)
        if (!BindTexts(s.get(), {t}, at++)) return false;
    for (const auto n : numbers)
        if (sqlite3_bind_int64(s.get(), at++, n) != SQLITE_OK) return false;
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

}  // namespace

std::string RandomToken() {
    static thread_local std::random_device device;
    std::string bytes(16, '\0');
    for (auto& b : bytes) b = static_cast<char>(device() & 0xff);
    return HexEncode(bytes, false);
}

AccountStore::AccountStore(const std::string& path) {
    db_ = sqlite::Open(path, kSchema, &error_);
}

AccountStore::~AccountStore() {
    sqlite3_close(db_);
}

bool AccountStore::Create(const std::string& name, const std::string& digest) {
    if (!ValidName(name)) return false;
    std::lock_guard lock(mutex_);
    return Run(db_, "INSERT OR IGNORE INTO accounts(name, digest) VALUES(?1, ?2)",
               {name, digest}) &&
           sqlite3_changes(db_) == 1;
}

bool AccountStore::Exists(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return DigestLocked(name).has_value();
}

std::optional<std::string> AccountStore::DigestLocked(const std::string& name) const {
    const Statement s = Prepare(db_, "SELECT digest FROM accounts WHERE name = ?1");
    if (!s || !BindTexts(s.get(), {name}, 1) || sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return ColumnText(s.get(), 0);
}

std::string AccountStore::NewSession(const std::string& name, std::int64_t now) {
    const std::string token = RandomToken();
    std::lock_guard lock(mutex_);
    Run(db_, "DELETE FROM sessions WHERE expires <= ?1", {}, {now});
    if (!Run(db_, "INSERT INTO sessions(token, name, expires) VALUES(?1, ?2, ?3)", {token, name},
             {now + kSessionSeconds}))
        return "";
    // Every session lasts equally long, so the latest to expire are the newest.
    Run(db_,
        "DELETE FROM sessions WHERE name = ?1 AND rowid NOT IN (SELECT rowid FROM sessions"
        " WHERE name = ?1 ORDER BY expires DESC, rowid DESC LIMIT ?2)",
        {name}, {kMaxSessions});
    return token;
}

std::optional<std::string> AccountStore::SessionAccount(const std::string& token,
                                                        std::int64_t now) const {
    std::lock_guard lock(mutex_);
    const Statement s = Prepare(db_, "SELECT name FROM sessions WHERE token = ?1 AND expires > ?2");
    if (!s || !BindTexts(s.get(), {token}, 1) || sqlite3_bind_int64(s.get(), 2, now) != SQLITE_OK ||
        sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return ColumnText(s.get(), 0);
}

void AccountStore::RecordPlay(const std::string& name, const PlayRecord& play) {
    std::lock_guard lock(mutex_);
    Run(db_,
        "INSERT INTO plays(name, src_url, file_name, file_size, seq) VALUES(?1, ?2, ?3, ?4,"
        " (SELECT COALESCE(MAX(seq), 0) + 1 FROM plays)) ON CONFLICT(name, src_url) DO UPDATE"
        " SET file_name = excluded.file_name, file_size = excluded.file_size, seq = excluded.seq",
        {name, play.src_url, play.file_name}, {play.file_size});
    Run(db_,
        "DELETE FROM plays WHERE name = ?1 AND seq <= (SELECT seq FROM plays WHERE name = ?1"
        " ORDER BY seq DESC LIMIT 1 OFFSET ?2)",
        {name}, {kKeptPlays});
}

std::vector<PlayRecord> AccountStore::History(const std::string& name, std::size_t count,
                                              std::size_t offset) const {
    std::lock_guard lock(mutex_);
    std::vector<PlayRecord> plays;
    const Statement s = Prepare(db_,
                                "SELECT file_name, src_url, file_size FROM plays WHERE name = ?1"
                                " ORDER BY seq DESC LIMIT ?2 OFFSET ?3");
    if (!s || !BindTexts(s.get(), {name}, 1) ||
        sqlite3_bind_int64(s.get(), 2, static_cast<sqlite3_int64>(count)) != SQLITE_OK ||
        sqlite3_bind_int64(s.get(), 3, static_cast<sqlite3_int64>(offset)) != SQLITE_OK)
        return plays;
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        plays.push_back(
            {ColumnText(s.get(), 0), ColumnText(s.get(), 1), sqlite3_column_int64(s.get(), 2)});
    return plays;
}

}  // namespace xl::cloud
