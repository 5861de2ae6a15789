#include "cloud/store/postgres_database.h"

#include <algorithm>

#include "cloud/store/postgres_pool.h"

namespace xl::cloud {
namespace {

using postgres::Connection;
using postgres::Pool;

class PostgresSession : public SqlSession {
  public:
    explicit PostgresSession(Connection& connection) : connection_(connection) {}
    SqlResult Run(std::string_view sql, const SqlParams& params) override {
        return connection_.Run(sql, params).result;
    }
    bool Script(std::string_view sql, std::string* error) override {
        SqlResult done = connection_.Simple(sql).result;
        if (!done.ok && error) *error = std::move(done.error);
        return done.ok;
    }

  private:
    Connection& connection_;
};

// A transaction left by a failure is rolled back if its connection still stands; one that broke
// is dropped by the pool, and the server rolls back on its own.
void RollBack(Connection& connection) {
    if (connection.Broken()) return;
    try {
        (void)connection.Simple("ROLLBACK");
    } catch (const StoreUnavailable&) {
    }
}

// Transactions are PostgreSQL's default, READ COMMITTED: statements see what others committed
// before them, so the stores make a check and its write one statement (a unique key,
// ON CONFLICT, UPDATE ... SET n = n + 1) rather than a read followed by a write.
class PostgresDatabase : public Database {
  public:
    PostgresDatabase(postgres::ConnectSettings settings, const PostgresOptions& options)
        : pool_(std::move(settings), std::max(1, options.pool_size),
                std::chrono::milliseconds(std::max(0, options.acquire_wait_ms))) {}

    Engine Kind() const override { return Engine::kPostgres; }

    SqlResult Run(std::string_view sql, const SqlParams& params) override {
        const auto lease = pool_.Acquire();
        return lease->Run(sql, params).result;
    }

    bool Transaction(const std::function<bool(SqlSession&)>& work) override {
        const auto lease = pool_.Acquire();
        if (!lease->Simple("BEGIN").result.ok) return false;
        PostgresSession session(*lease);
        bool commit = false;
        try {
            commit = work(session);
        } catch (...) {
            RollBack(*lease);
            throw;
        }
        if (!commit) {
            RollBack(*lease);
            return false;
        }
        // COMMIT of a transaction in which a statement failed answers ROLLBACK.
        const auto done = lease->Simple("COMMIT");
        return done.result.ok && done.command == "COMMIT";
    }

  private:
    Pool pool_;
};

}  // namespace

std::shared_ptr<Database> OpenPostgres(const PostgresOptions& options, std::string* error) {
    postgres::ConnectSettings settings;
    if (!postgres::MakeConnectSettings(options, &settings, error)) return nullptr;
    auto database = std::make_shared<PostgresDatabase>(std::move(settings), options);
    try {
        // The first connection stays in the pool for the first caller.
        (void)database->Run("SELECT 1", {});
    } catch (const StoreUnavailable& unreachable) {
        *error = unreachable.what();
        return nullptr;
    }
    return database;
}

}  // namespace xl::cloud
