// Where the service keeps what it stores: what the command line says about its database.
#pragma once

#include <string>

namespace xl::cloud {

struct StoreConfig {
    // Empty for SQLite files in the data folder, else a PostgreSQL connection string that every
    // node shares.
    std::string database;
    // A file (its owner's alone) holding that string instead, so that the password shows in no
    // process list.
    std::string database_file;
    int pool = 8;  // PostgreSQL connections one node holds at most
};

}  // namespace xl::cloud
