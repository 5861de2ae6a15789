#include "cloud/accounts/resume_store.h"

#include <cmath>

#include "cloud/store/sqlite_db.h"

namespace xl::cloud {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS resume ("
    " account TEXT NOT NULL, key TEXT NOT NULL, position REAL NOT NULL,"
    " duration REAL NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY (account, key));"
    "CREATE INDEX IF NOT EXISTS resume_age ON resume (account, updated);";

bool Seconds(double s) {
    return std::isfinite(s) && s >= 0 && s <= ResumeStore::kMaxSeconds;
}

}  // namespace

ResumeStore::ResumeStore(const std::string& path) {
    db_ = sqlite::Open(path, kSchema, &error_);
}

ResumeStore::~ResumeStore() {
    sqlite3_close(db_);
}

bool ResumeStore::Valid(std::string_view key, const ResumePoint& point) {
    return !key.empty() && key.size() <= kMaxKeyBytes && Seconds(point.position) &&
           Seconds(point.duration) && point.duration > 0 && point.position <= point.duration;
}

bool ResumeStore::Save(const std::string& account, std::string_view key, const ResumePoint& point,
                       std::int64_t now) {
    if (!Valid(key, point)) return false;
    std::lock_guard lock(mutex_);
    const auto put =
        sqlite::Prepare(db_, "INSERT OR REPLACE INTO resume VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!put || !sqlite::BindTexts(put.get(), {account, key})) return false;
    sqlite3_bind_double(put.get(), 3, point.position);
    sqlite3_bind_double(put.get(), 4, point.duration);
    sqlite3_bind_int64(put.get(), 5, now);
    if (sqlite3_step(put.get()) != SQLITE_DONE) return false;
    // The account's oldest files beyond its share go.
    const auto trim = sqlite::Prepare(
        db_,
        "DELETE FROM resume WHERE account = ?1 AND rowid NOT IN (SELECT rowid FROM resume"
        " WHERE account = ?1 ORDER BY updated DESC, rowid DESC LIMIT ?2)");
    if (!trim || !sqlite::BindTexts(trim.get(), {account})) return false;
    sqlite3_bind_int64(trim.get(), 2, kKeptPerAccount);
    return sqlite3_step(trim.get()) == SQLITE_DONE;
}

std::optional<ResumePoint> ResumeStore::Find(const std::string& account,
                                             std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto get = sqlite::Prepare(
        db_, "SELECT position, duration FROM resume WHERE account = ?1 AND key = ?2");
    if (!get || !sqlite::BindTexts(get.get(), {account, key}) ||
        sqlite3_step(get.get()) != SQLITE_ROW)
        return std::nullopt;
    return ResumePoint{sqlite3_column_double(get.get(), 0), sqlite3_column_double(get.get(), 1)};
}

}  // namespace xl::cloud
