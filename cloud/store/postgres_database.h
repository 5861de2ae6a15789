// The PostgreSQL engine of the service's stores: one server that every node of a cluster shares,
// reached through a bounded pool of libpq connections per node.
#pragma once

#include <memory>
#include <string>

#include "cloud/store/database.h"

namespace xl::cloud {

struct PostgresOptions {
    std::string conninfo;        // "postgresql://user:pw@host:port/db" or "host=... dbname=..."
    int pool_size = 8;           // connections this node holds at most
    int acquire_wait_ms = 2000;  // a caller waits this long for a free connection, then
                                 // StoreUnavailable
    int connect_timeout_s = 2;   // libpq connect_timeout
    int statement_timeout_ms = 5000;  // SET statement_timeout on each new connection
};

// Connects once to check that the server answers; null with *error otherwise. No error text,
// log line or exception message ever holds the password.
std::shared_ptr<Database> OpenPostgres(const PostgresOptions& options, std::string* error);

}  // namespace xl::cloud
