/*
 * Keeps the board's posts in an SQLite table through one connection. The constructor opens it and
 * creates the table, Add inserts a post and then trims old ones, and Latest reads back from the
 * newest. Both hold the mutex for their whole run and give up early when there is no connection.
 */
#include "cloud/search/request_board.h"

#include <memory>

#include "cloud/store/sqlite_db.h"

namespace xl::cloud {
namespace {

using sqlite::BindTexts;
using sqlite::ColumnText;
using sqlite::Exec;
using sqlite::Prepare;
using sqlite::Statement;

// AUTOINCREMENT keeps ids rising without reusing deleted ones, which lets both the trimming and
// the newest-first order go by id instead of by time.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS posts(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
    " body TEXT NOT NULL, posted INTEGER NOT NULL);";

}  // namespace

RequestBoard::RequestBoard(const std::string& path) {
    db_ = sqlite::Open(path, kSchema, &error_);
}

// sqlite3_close does nothing on a null pointer, so a failed open needs no special case.
RequestBoard::~RequestBoard() {
    sqlite3_close(db_);
}

bool RequestBoard::Add(const std::string& name, const std::string& text, std::int64_t posted) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    const Statement insert =
        Prepare(db_, "INSERT INTO posts(name, body, posted) VALUES(?1, ?2, ?3)");
    if (!insert || !BindTexts(insert.get(), {name}, 1) || !BindTexts(insert.get(), {text}, 2) ||
        sqlite3_bind_int64(insert.get(), 3, posted) != SQLITE_OK ||
        sqlite3_step(insert.get()) != SQLITE_DONE)
        return false;
    // The post is already stored here, so a failed trim does not turn the result into false. After
    // id 10005 the ids up to 5 go, leaving at most 10000. The lock ensures that the last row id is
    // that of the insert above.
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
    // Reading ends at the first result other than a row; after an error the posts read so far are
    // returned.
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
        posts.push_back({sqlite3_column_int64(select.get(), 0), ColumnText(select.get(), 1),
                         ColumnText(select.get(), 2), sqlite3_column_int64(select.get(), 3)});
    }
    return posts;
}

}  // namespace xl::cloud
