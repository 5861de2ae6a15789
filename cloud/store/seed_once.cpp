#include "cloud/store/seed_once.h"

#include "cloud/store/schema_migration.h"

namespace xl::cloud {
namespace {

constexpr SchemaStep kSchema[] = {
    {"CREATE TABLE IF NOT EXISTS seeds(name TEXT PRIMARY KEY, digest TEXT NOT NULL)"},
};

}  // namespace

bool SeedOnce(Database& db, std::string_view name, std::string_view digest,
              const std::function<bool(SqlSession&)>& fill, std::string* error) {
    if (!MigrateSchema(db, "seeds", kSchema, error)) return false;
    std::string why;
    bool done = false;
    try {
        done = db.Transaction([&](SqlSession& s) {
            if (!HoldSchemaLock(s, db.Kind())) return false;
            const SqlResult now =
                s.Run("SELECT digest FROM seeds WHERE name = $1", {std::string(name)});
            if (!now) {
                why = now.error;
                return false;
            }
            if (!now.rows.empty() && now.rows[0].Text(0) == digest) return true;
            if (!fill(s)) return false;
            const SqlResult put = s.Run(
                "INSERT INTO seeds(name, digest) VALUES($1, $2)"
                " ON CONFLICT(name) DO UPDATE SET digest = excluded.digest",
                {std::string(name), std::string(digest)});
            if (!put) why = put.error;
            return put.ok;
        });
    } catch (const StoreUnavailable& e) {
        why = e.what();
    }
    if (!done && error)
        *error = "seeding " + std::string(name) + ": " + (why.empty() ? "not committed" : why);
    return done;
}

}  // namespace xl::cloud
