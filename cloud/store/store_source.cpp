/*
 * Settles whether stores live in SQLite files or in one PostgreSQL database, and opens them.
 * OpenStores makes the choice: a connection string, given directly or read from a file, makes it
 * open PostgreSQL and hand that database to the StoreSource, while without one the source only
 * remembers the data folder. StoreSource::Open later returns the shared database or opens the
 * named SQLite file, so SQLite errors show up there and not in OpenStores.
 */
#include "cloud/store/store_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cloud/store/postgres_database.h"
#include "cloud/store/sqlite_database.h"
#include "cloud/store/store_config.h"
#include "platform/bounded_read.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// A connection string is a line; anything longer is not one.
constexpr std::size_t kMaxConnectionText = 4096;

// The connection string from a file only its owner, who runs the service, may read: it holds
// the password.
bool ReadConnectionFile(const std::string& path, std::string* text, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "cannot read the database file " + path;
        return false;
    }
    // A group or other permission bit refuses the file: 0640 & 077 leaves 040, while 0600 leaves
    // 0. The owner is compared with the effective user, whose rights the process acts with.
    if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
        *error = "the database file " + path +
                 " must belong to the user running the service and be readable by no one else"
                 " (chmod 600)";
        return false;
    }
    const auto read = ReadFilePrefix(path, kMaxConnectionText);
    if (!read || !read->whole) {
        *error = "cannot read the database file " + path + " (at most 4 KiB)";
        return false;
    }
    *text = std::string(Trim(read->bytes, " \t\r\n"));
    if (text->empty()) *error = "the database file " + path + " is empty";
    return !text->empty();
}

}  // namespace

std::shared_ptr<Database> StoreSource::Open(std::string_view name, std::string* error) const {
    if (shared_) return shared_;
    const auto path = std::filesystem::path(data_dir_) / (std::string(name) + ".sqlite3");
    return OpenSqlite(path.string(), error);
}

std::unique_ptr<StoreSource> OpenStores(const StoreConfig& config, const std::string& data_dir,
                                        std::string* error) {
    std::string conninfo = config.database;
    // The file wins over config.database, whose value is overwritten here. A file that cannot be
    // used is an error, not a reason to fall back to SQLite.
    if (!config.database_file.empty() &&
        !ReadConnectionFile(config.database_file, &conninfo, error))
        return nullptr;
    if (conninfo.empty()) return std::make_unique<StoreSource>(data_dir);
    PostgresOptions options;
    options.conninfo = conninfo;
    options.pool_size = config.pool;
    std::string why;
    auto db = OpenPostgres(options, &why);
    if (!db) {
        *error = "cannot reach PostgreSQL: " + why;
        return nullptr;
    }
    return std::make_unique<StoreSource>(std::move(db));
}

}  // namespace xl::cloud
