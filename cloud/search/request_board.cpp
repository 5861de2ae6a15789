#include "cloud/search/request_board.h"

#include <sqlite3.h>

#include <memory>

namespace xl::cloud {
namespace {

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS posts(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
    " body TEXT NOT NULL, posted INTEGER NOT NULL);";

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return nullptr;
    return Statement(s);
}

bool BindText(sqlite3_stmt* s, int at, const std::string& text) {
    return sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

std::string ColumnText(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, column))) : "";
}

}  // namespace

RequestBoard::RequestBoard(const std::string& path) {
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened == SQLITE_OK) sqlite3_busy_timeout(db, 1000);
    if (opened != SQLITE_OK || sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        error_ = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return;
    }
    db_ = db;
}

RequestBoard::~RequestBoard() {
    sqlite3_close(db_);
}

bool RequestBoard::Add(const std::string& name, const std::string& text, std::int64_t posted) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    const Statement insert =
        Prepare(db_, "INSERT INTO posts(name, body, posted) VALUES(?1, ?2, ?3)");
    if (!insert || !BindText(insert.get(), 1, name) || !BindText(insert.get(), 2, text) ||
        sqlite3_bind_int64(insert.get(), 3, posted) != SQLITE_OK ||
        sqlite3_step(insert.get()) != SQLITE_DONE)
        return false;
    const Statement trim = Prepare(db_, "DELETE FROM posts WHERE id <= ?1");
    if (trim &&
        sqlite3_bind_int64(trim.get(), 1, sqlite3_last_insert_rowid(db_) - kKeptPosts) == SQLITE_OK)
        sqlite3_step(trim.get());
    return true;
}

std::vector<BoardPost> RequestBoard::Latest(std::size_t count) const {
    std::lock_guard lock(mutex_);
    std::vector<BoardPost> posts;
    if (!db_) return posts;
    const Statement select =
        Prepare(db_, "SELECT id, name, body, posted FROM posts ORDER BY id DESC LIMIT ?1");
    if (!select ||
        sqlite3_bind_int64(select.get(), 1, static_cast<sqlite3_int64>(count)) != SQLITE_OK)
        return posts;
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
        posts.push_back({sqlite3_column_int64(select.get(), 0), ColumnText(select.get(), 1),
                         ColumnText(select.get(), 2), sqlite3_column_int64(select.get(), 3)});
    }
    return posts;
}

}  // namespace xl::cloud
