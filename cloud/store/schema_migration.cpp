#include "cloud/store/schema_migration.h"

namespace xl::cloud {
namespace {

// Any fixed number: the advisory lock every node's schema work takes.
constexpr std::int64_t kSchemaLockKey = 0x786c736368656d61;  // "xlschema"

constexpr std::string_view kVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_version(store TEXT PRIMARY KEY, version BIGINT NOT NULL)";

}  // namespace

bool HoldSchemaLock(SqlSession& session, Engine engine) {
    if (engine != Engine::kPostgres) return true;
    return session.Run("SELECT pg_advisory_xact_lock($1)", {kSchemaLockKey}).ok;
}

bool MigrateSchema(Database& db, std::string_view store, std::span<const SchemaStep> steps,
                   std::string* error) {
    const Engine engine = db.Kind();
    for (std::size_t step = 0; step < steps.size(); ++step) {
        const std::int64_t version = static_cast<std::int64_t>(step) + 1;
        std::string why;
        bool done = false;
        try {
            done = db.Transaction([&](SqlSession& s) {
                if (!HoldSchemaLock(s, engine) || !s.Script(kVersionTable, &why)) return false;
                const SqlResult now = s.Run("SELECT version FROM schema_version WHERE store = $1",
                                            {std::string(store)});
                if (!now) {
                    why = now.error;
                    return false;
                }
                if (!now.rows.empty() && now.rows[0].Int(0) >= version) return true;
                const SchemaStep& todo = steps[step];
                const std::string_view sql = engine == Engine::kPostgres && !todo.postgres.empty()
                                                 ? todo.postgres
                                                 : todo.sqlite;
                if (!s.Script(sql, &why)) return false;
                const SqlResult put = s.Run(
                    "INSERT INTO schema_version(store, version) VALUES($1, $2)"
                    " ON CONFLICT(store) DO UPDATE SET version = excluded.version",
                    {std::string(store), version});
                if (!put) why = put.error;
                return put.ok;
            });
        } catch (const StoreUnavailable& e) {
            why = e.what();
        }
        if (!done) {
            if (error)
                *error = std::string(store) + " schema step " + std::to_string(version) + ": " +
                         (why.empty() ? "not committed" : why);
            return false;
        }
    }
    return true;
}

}  // namespace xl::cloud
