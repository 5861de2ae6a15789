/*
 * Replaces a node's own catalogue with the text held in the database. The catalogue is turned into
 * text, offered through SeedOnce, read back and parsed against this node's library. A failure at
 * any of these steps falls through to one exit that logs the error and returns the node's own
 * catalogue, so the caller gets a usable one either way.
 */
#include "cloud/search/catalogue_store.h"

#include "cloud/store/schema_migration.h"
#include "cloud/store/seed_once.h"
#include "platform/md5.h"

namespace xl::cloud {
namespace {

constexpr SchemaStep kSchema[] = {
    {"CREATE TABLE IF NOT EXISTS catalogue_texts(name TEXT PRIMARY KEY, text TEXT NOT NULL)"},
};

// Key of the row in catalogue_texts; the insert and the select must use the same one.
constexpr const char* kName = "search";

}  // namespace

MenuCatalogue SharedCatalogue(Database& db, MenuCatalogue own, const MediaLibrary& library,
                              std::string* log) {
    std::string error;
    const std::string text = own.Text();
    try {
        // The table must exist before seeding, and the && stops at the first failure with its
        // message in error. The insert overwrites a row of the same name instead of failing on the
        // primary key.
        const bool seeded = MigrateSchema(db, "catalogue_texts", kSchema, &error) &&
                            SeedOnce(
                                db, "search_catalogue", Md5Hex(text),
                                [&](SqlSession& s) {
                                    return s
                                        .Run(
                                            "INSERT INTO catalogue_texts(name, text) VALUES($1, $2)"
                                            " ON CONFLICT(name) DO UPDATE SET text = excluded.text",
                                            {std::string(kName), text})
                                        .ok;
                                },
                                &error);
        const SqlResult stored = seeded ? db.Run("SELECT text FROM catalogue_texts WHERE name = $1",
                                                 {std::string(kName)})
                                        : SqlResult{};
        // The stored text is parsed even when this node has just written it, so all nodes take the
        // same path. A text that does not parse leaves own untouched for the return below.
        if (!stored.rows.empty()) {
            if (auto shared = MenuCatalogue::FromText(stored.rows[0].Text(0), library, &error))
                return std::move(*shared);
        }
    } catch (const StoreUnavailable& e) {
        error = e.what();
    }
    if (log) *log += "search catalogue: serving this node's own: " + error + "\n";
    return own;
}

}  // namespace xl::cloud
