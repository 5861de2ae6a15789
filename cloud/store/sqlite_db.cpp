#include "cloud/store/sqlite_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace xl::cloud::sqlite {
namespace {

// The databases hold password digests and session tokens: only their owner may read them.
// SQLite gives its -wal and -shm files the database file's mode, so the file is made (or
// mended) 0600 before SQLite opens it, and companions left by an older run are mended too.
bool OwnerOnly(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        *error = path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    for (const char* companion : {"-wal", "-shm", "-journal"})
        ::chmod((path + companion).c_str(), 0600);  // absent is fine
    return true;
}

}  // namespace

sqlite3* Open(const std::string& path, const char* schema, std::string* error) {
    if (!OwnerOnly(path, error)) return nullptr;
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened == SQLITE_OK) sqlite3_busy_timeout(db, 1000);
    if (opened != SQLITE_OK || !Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") ||
        !Exec(db, schema)) {
        *error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

Statement Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (!db || sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return nullptr;
    return Statement(s);
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace {

template <typename Texts>
bool BindAll(sqlite3_stmt* s, const Texts& texts, int at) {
    for (const std::string_view t : texts)
        if (sqlite3_bind_text(s, at++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            return false;
    return true;
}

}  // namespace

bool BindTexts(sqlite3_stmt* s, std::initializer_list<std::string_view> texts, int at) {
    return BindAll(s, texts, at);
}

bool BindTexts(sqlite3_stmt* s, const std::vector<std::string>& texts, int at) {
    return BindAll(s, texts, at);
}

std::string ColumnText(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, column))) : "";
}

}  // namespace xl::cloud::sqlite
