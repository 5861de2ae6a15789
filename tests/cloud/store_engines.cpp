/*
 * Lets one list of store tests run on either engine. SetUp fetches the shared server for
 * PostgreSQL cases, and Open turns a name into a SQLite file or a PostgreSQL database, so opening
 * a name again within a test reaches the same data.
 */
#include "store_engines.h"

#include "cloud/store/postgres_database.h"
#include "cloud/store/sqlite_database.h"

namespace xl::cloud {

void PrintTo(Engine engine, std::ostream* out) {
    *out << (engine == Engine::kSqlite ? "Sqlite" : "Postgres");
}

}  // namespace xl::cloud

namespace xl::cloud::testing {

void EngineTest::SetUp() {
    if (GetParam() != Engine::kPostgres) return;
    if (const std::string missing = PostgresServer::Missing(); !missing.empty())
        GTEST_SKIP() << missing;
    std::string why;
    server_ = SharedPostgres(&why);
    ASSERT_NE(server_, nullptr) << why;
}

std::shared_ptr<Database> EngineTest::Open(const std::string& name) {
    std::string error;
    std::shared_ptr<Database> database;
    if (GetParam() == Engine::kSqlite) {
        database = OpenSqlite((folder_.path() / (name + ".sqlite3")).string(), &error);
    } else {
        // The first use of a name inserts an empty string, which triggers NewDatabase; later calls
        // reuse the stored string. A refused creation leaves it empty, so the next Open asks
        // again.
        auto& conninfo = databases_[name];
        if (conninfo.empty()) conninfo = server_->NewDatabase();
        PostgresOptions options;
        options.conninfo = conninfo;
        database = OpenPostgres(options, &error);
    }
    if (!database) ADD_FAILURE() << "cannot open the " << name << " database: " << error;
    return database;
}

std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
    return ::testing::PrintToString(info.param);
}

}  // namespace xl::cloud::testing
