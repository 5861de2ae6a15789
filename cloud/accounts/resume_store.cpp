/*
 * Stores where an account stopped in a file and reads it back by the same account and key. Save
 * checks the bounds, then writes the point and trims the account's oldest files in one
 * transaction. The constructor prepares the table, so Ok has to hold before Save or Find is
 * called.
 */
#include "cloud/accounts/resume_store.h"

#include <cmath>

#include "cloud/store/schema_migration.h"

namespace xl::cloud {
namespace {

constexpr SchemaStep kSchema[] = {
    {"CREATE TABLE IF NOT EXISTS resume ("
     " account TEXT NOT NULL, key TEXT NOT NULL, position DOUBLE PRECISION NOT NULL,"
     " duration DOUBLE PRECISION NOT NULL, updated BIGINT NOT NULL, PRIMARY KEY (account, key));"
     "CREATE INDEX IF NOT EXISTS resume_age ON resume (account, updated);"},
};

// Refuses NaN, infinity, negative values and anything over 604800 seconds, the seven days of
// kMaxSeconds.
bool Seconds(double s) {
    return std::isfinite(s) && s >= 0 && s <= ResumeStore::kMaxSeconds;
}

}  // namespace

ResumeStore::ResumeStore(std::shared_ptr<Database> db) : db_(std::move(db)) {
    ok_ = db_ && MigrateSchema(*db_, "resume", kSchema, &error_);
}

// A position of 0 or one equal to the duration passes, but a duration of 0 does not: 30 of 0
// seconds is refused, 5400 of 5400 kept.
bool ResumeStore::Valid(std::string_view key, const ResumePoint& point) {
    return !key.empty() && key.size() <= kMaxKeyBytes && Seconds(point.position) &&
           Seconds(point.duration) && point.duration > 0 && point.position <= point.duration;
}

bool ResumeStore::Save(const std::string& account, std::string_view key, const ResumePoint& point,
                       std::int64_t now) {
    if (!Valid(key, point)) return false;
    const std::string file(key);
    return db_->Transaction([&](SqlSession& s) {
        // An update also renews the time, which makes the file the newest and keeps it from the
        // trim below. A 501st file pushes out the one with the lowest time; the key settles ties.
        const SqlResult put = s.Run(
            "INSERT INTO resume(account, key, position, duration, updated)"
            " VALUES($1, $2, $3, $4, $5) ON CONFLICT(account, key) DO UPDATE SET"
            " position = excluded.position, duration = excluded.duration,"
            " updated = excluded.updated",
            {account, file, point.position, point.duration, now});
        // The account's oldest files beyond its share go.
        return put && s.Run(
                           "DELETE FROM resume WHERE account = $1 AND key NOT IN (SELECT key"
                           " FROM resume WHERE account = $1 ORDER BY updated DESC, key DESC"
                           " LIMIT $2)",
                           {account, kKeptPerAccount})
                          .ok;
    });
}

std::optional<ResumePoint> ResumeStore::Find(const std::string& account,
                                             std::string_view key) const {
    const SqlResult r =
        db_->Run("SELECT position, duration FROM resume WHERE account = $1 AND key = $2",
                 {account, std::string(key)});
    // No row means nothing was saved, which differs from a saved position of 0.
    if (r.rows.empty()) return std::nullopt;
    return ResumePoint{r.rows[0].Real(0), r.rows[0].Real(1)};
}

}  // namespace xl::cloud
