// Store tests that run once per engine: SQLite in a file of the test's own folder, PostgreSQL on
// the test program's own server. One test list serves both.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "cloud/store/database.h"
#include "postgres_server.h"
#include "testkit/temp_dir.h"

namespace xl::cloud {

// How gtest shows a test's engine: "Sqlite", "Postgres".
void PrintTo(Engine engine, std::ostream* out);

}  // namespace xl::cloud

namespace xl::cloud::testing {

// A TEST_P fixture over Engine::kSqlite and Engine::kPostgres.
class EngineTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override;  // skips when PostgreSQL's server binaries are missing
    // A new handle on this test's database of that name (created empty at the first call): each
    // call is another connection / pool on the SAME database, as another node would have.
    // SQLite: a file "name.sqlite3" in a temporary folder of the test; PostgreSQL: a fresh
    // database. Null (and the test fails) when it cannot be opened.
    std::shared_ptr<Database> Open(const std::string& name = "store");
    PostgresServer* Server() { return server_; }  // null for SQLite

  private:
    testkit::TempDir folder_;
    PostgresServer* server_ = nullptr;
    std::map<std::string, std::string> databases_;  // name -> connection string
};

// Test names say the engine: "Sqlite", "Postgres".
std::string EngineName(const ::testing::TestParamInfo<Engine>& info);

}  // namespace xl::cloud::testing

// INSTANTIATE_TEST_SUITE_P(Engines, Suite, XL_ENGINES)
#define XL_ENGINES                                                                   \
    ::testing::Values(::xl::cloud::Engine::kSqlite, ::xl::cloud::Engine::kPostgres), \
        ::xl::cloud::testing::EngineName
