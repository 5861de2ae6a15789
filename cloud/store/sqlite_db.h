// What the service's SQLite stores share: opening a database file with its schema, statements
// that finalize themselves, and binding and reading text.
#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xl::cloud::sqlite {

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Opens or creates the database at path in write-ahead mode, readable by its owner only, waits up
// to a second for a busy database, and runs schema; null with *error set when any of it fails.
sqlite3* Open(const std::string& path, const char* schema, std::string* error);

// Null when the database is null or the statement does not compile.
Statement Prepare(sqlite3* db, const std::string& sql);
[[nodiscard]] bool Exec(sqlite3* db, const char* sql);

// Binds texts to the parameters from at on, in order.
[[nodiscard]] bool BindTexts(sqlite3_stmt* s, std::initializer_list<std::string_view> texts,
                             int at = 1);
[[nodiscard]] bool BindTexts(sqlite3_stmt* s, const std::vector<std::string>& texts, int at = 1);
// The column's bytes as stored, zero bytes included; empty for NULL.
std::string ColumnText(sqlite3_stmt* s, int column);

}  // namespace xl::cloud::sqlite
