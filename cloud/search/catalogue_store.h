// The search site's catalogue as every node serves it: the first node to start puts its
// catalogue (from its file or seeded from the library) into the database, and every node reads
// it from there, so that all of them list the same programmes.
#pragma once

#include <string>

#include "cloud/library/catalogue.h"
#include "cloud/store/database.h"

namespace xl::cloud {

// The catalogue the database holds once own has been offered to it. own serves instead, with
// a line in log, when the database cannot be had or holds a broken text.
MenuCatalogue SharedCatalogue(Database& db, MenuCatalogue own, const MediaLibrary& library,
                              std::string* log);

}  // namespace xl::cloud
