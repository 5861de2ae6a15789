#include "cloud/store/sqlite_database.h"

#include <sqlite3.h>

#include <mutex>

#include "cloud/store/sqlite_db.h"

namespace xl::cloud {
namespace {

bool Bind(sqlite3_stmt* s, int at, const SqlValue& value) {
    struct Binder {
        sqlite3_stmt* s;
        int at;
        int operator()(std::nullptr_t) const { return sqlite3_bind_null(s, at); }
        int operator()(std::int64_t n) const { return sqlite3_bind_int64(s, at, n); }
        int operator()(double d) const { return sqlite3_bind_double(s, at, d); }
        int operator()(const std::string& t) const {
            return sqlite3_bind_text(s, at, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
    };
    return std::visit(Binder{s, at}, value) == SQLITE_OK;
}

SqlRow RowOf(sqlite3_stmt* s) {
    SqlRow row;
    const int columns = sqlite3_column_count(s);
    row.cells.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(s, c) == SQLITE_NULL)
            row.cells.emplace_back();
        else
            row.cells.emplace_back(sqlite::ColumnText(s, c));
    }
    return row;
}

// A database that stays busy past the wait is as good as unreachable for this request.
[[noreturn]] void Unavailable(sqlite3* db) {
    throw StoreUnavailable(std::string("the database is busy: ") + sqlite3_errmsg(db));
}

SqlResult RunOn(sqlite3* db, std::string_view sql, const SqlParams& params) {
    SqlResult result;
    const sqlite::Statement s = sqlite::Prepare(db, SqliteParameters(sql));
    if (!s) {
        result.error = sqlite3_errmsg(db);
        return result;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (!Bind(s.get(), static_cast<int>(i + 1), params[i])) {
            result.error = sqlite3_errmsg(db);
            return result;
        }
    }
    int step = 0;
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW) result.rows.push_back(RowOf(s.get()));
    if (step == SQLITE_BUSY || step == SQLITE_LOCKED) Unavailable(db);
    if (step != SQLITE_DONE) {
        result.error = sqlite3_errmsg(db);
        return result;
    }
    result.ok = true;
    result.changed = sqlite3_changes(db);
    return result;
}

class SqliteSession final : public SqlSession {
  public:
    explicit SqliteSession(sqlite3* db) : db_(db) {}
    SqlResult Run(std::string_view sql, const SqlParams& params) override {
        return RunOn(db_, sql, params);
    }
    bool Script(std::string_view sql, std::string* error) override {
        if (sqlite::Exec(db_, std::string(sql).c_str())) return true;
        if (error) *error = sqlite3_errmsg(db_);
        return false;
    }

  private:
    sqlite3* db_;
};

class SqliteDatabase final : public Database {
  public:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    ~SqliteDatabase() override { sqlite3_close(db_); }

    Engine Kind() const override { return Engine::kSqlite; }

    SqlResult Run(std::string_view sql, const SqlParams& params) override {
        std::lock_guard lock(mutex_);
        return RunOn(db_, sql, params);
    }

    bool Transaction(const std::function<bool(SqlSession&)>& work) override {
        std::lock_guard lock(mutex_);
        if (!sqlite::Exec(db_, "BEGIN IMMEDIATE")) Unavailable(db_);
        SqliteSession session(db_);
        bool done = false;
        try {
            done = work(session);
        } catch (...) {
            (void)sqlite::Exec(db_, "ROLLBACK");
            throw;
        }
        if (done && sqlite::Exec(db_, "COMMIT")) return true;
        (void)sqlite::Exec(db_, "ROLLBACK");
        return false;
    }

  private:
    std::mutex mutex_;
    sqlite3* db_;
};

}  // namespace

std::string SqliteParameters(std::string_view sql) {
    std::string out;
    out.reserve(sql.size());
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '$' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
            out += '?';
            continue;
        }
        out += c;
    }
    return out;
}

std::shared_ptr<Database> OpenSqlite(const std::string& path, std::string* error) {
    std::string reason;
    sqlite3* db = sqlite::Open(path, "", &reason);
    if (!db) {
        if (error) *error = reason;
        return nullptr;
    }
    return std::make_shared<SqliteDatabase>(db);
}

}  // namespace xl::cloud
