// Each store's tables are made and changed by the service itself: numbered steps, run once, in
// order, whichever node gets there first. A table records how far each store has come.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cloud/store/database.h"

namespace xl::cloud {

// One step: statements without parameters. Where the engines' dialects differ, postgres holds
// PostgreSQL's own text; empty means the SQLite text serves both.
struct SchemaStep {
    std::string_view sqlite;
    std::string_view postgres = {};
};

// Runs the store's steps past its recorded version, each with its version in one transaction;
// false with *error when a step fails (nothing of that step stays). Steps already run are not
// run again, so step 1 of a store that came before this table may only create what is missing.
[[nodiscard]] bool MigrateSchema(Database& db, std::string_view store,
                                 std::span<const SchemaStep> steps, std::string* error);

// Inside a transaction: waits until no other node changes schemas or seeds, until the
// transaction ends. Nodes starting together take turns here. SQLite's writer lock does it
// already.
[[nodiscard]] bool HoldSchemaLock(SqlSession& session, Engine engine);

}  // namespace xl::cloud
