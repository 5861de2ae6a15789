// The embedded engine: one SQLite file per store in the data folder, one connection behind a
// mutex, as one process on one machine needs.
#pragma once

#include <memory>
#include <string>

#include "cloud/store/database.h"

namespace xl::cloud {

// Opens or creates the file, readable by its owner only, in write-ahead mode; null with
// *error set when that fails.
std::shared_ptr<Database> OpenSqlite(const std::string& path, std::string* error);

// The statement with PostgreSQL's $N placeholders written as SQLite's ?N, quoted text left
// alone: the stores write one SQL for both engines.
std::string SqliteParameters(std::string_view sql);

}  // namespace xl::cloud
