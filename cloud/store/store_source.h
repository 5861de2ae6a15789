// Hands each store of the service its database: a SQLite file of its own in the data folder,
// or the one PostgreSQL database that every node of a cluster shares.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cloud/store/database.h"

namespace xl::cloud {

struct StoreConfig;

class StoreSource {
  public:
    // Each store a file "name.sqlite3" in data_dir.
    explicit StoreSource(std::string data_dir) : data_dir_(std::move(data_dir)) {}
    // Every store the same database.
    explicit StoreSource(std::shared_ptr<Database> shared) : shared_(std::move(shared)) {}

    Engine Kind() const { return shared_ ? shared_->Kind() : Engine::kSqlite; }
    // Null with *error set when the store's database cannot be had.
    std::shared_ptr<Database> Open(std::string_view name, std::string* error) const;

  private:
    std::string data_dir_;
    std::shared_ptr<Database> shared_;
};

// What the configuration names: SQLite in data_dir, or PostgreSQL from --database or from the
// owner-only file --database-file names. Null with *error set (never holding a password).
std::unique_ptr<StoreSource> OpenStores(const StoreConfig& config, const std::string& data_dir,
                                        std::string* error);

}  // namespace xl::cloud
