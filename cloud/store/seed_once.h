// Catalogues the service ships are put into the database once, however many nodes start
// together: each seed is kept with a digest of what it was made from, and is made again only
// when a node starts with something else (an edited file, another library).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cloud/store/database.h"

namespace xl::cloud {

// Runs fill, in one transaction with the new digest, unless the seed called name was last
// made from digest. Nodes take turns, so the first fills and the others find it done. False
// with *error when the seed could not be made.
[[nodiscard]] bool SeedOnce(Database& db, std::string_view name, std::string_view digest,
                            const std::function<bool(SqlSession&)>& fill, std::string* error);

}  // namespace xl::cloud
