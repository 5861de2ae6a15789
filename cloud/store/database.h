// What every store of the service is written against: statements with $1-style parameters,
// run on SQLite (a file per store in the data folder, the default) or on a PostgreSQL server
// that every node of a cluster shares. The SQL the stores write is what both engines take.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace xl::cloud {

enum class Engine { kSqlite, kPostgres };

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

// One row of a result. Cells come as text whatever the engine; NULL is no text.
struct SqlRow {
    std::vector<std::optional<std::string>> cells;

    bool Null(std::size_t column) const;
    std::string Text(std::size_t column) const;  // empty for NULL or a missing column
    std::int64_t Int(std::size_t column) const;  // 0 likewise
    double Real(std::size_t column) const;       // 0 likewise
};

struct SqlResult {
    bool ok = false;  // the statement ran
    std::vector<SqlRow> rows;
    std::int64_t changed = 0;  // rows an INSERT, UPDATE or DELETE touched
    std::string error;         // why not, when !ok; never holds a password
    std::string sqlstate;      // the server's SQLSTATE for error when it gives one ("23505")
    explicit operator bool() const { return ok; }
};

// Thrown when the database cannot be reached: its server is down, a connection broke, or no
// connection came free in time. Routes that need the store answer 503 from it; a statement the
// database refuses is not this, it comes back as a result that is not ok.
class StoreUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One connection, held for statements that must run together.
class SqlSession {
  public:
    virtual ~SqlSession() = default;
    [[nodiscard]] virtual SqlResult Run(std::string_view sql, const SqlParams& params = {}) = 0;
    // Statements without parameters, separated by ";": for the schema only, never outside text.
    [[nodiscard]] virtual bool Script(std::string_view sql, std::string* error) = 0;
};

class Database {
  public:
    virtual ~Database() = default;
    virtual Engine Kind() const = 0;
    // One statement, committed on its own.
    [[nodiscard]] virtual SqlResult Run(std::string_view sql, const SqlParams& params = {}) = 0;
    // work runs in one transaction on one connection that no one else uses meanwhile
    // (SQLite: BEGIN IMMEDIATE, so writers queue at its start). Committed when work returns
    // true; rolled back when it returns false or throws (the exception goes on). True only
    // when committed.
    [[nodiscard]] virtual bool Transaction(const std::function<bool(SqlSession&)>& work) = 0;
};

}  // namespace xl::cloud
