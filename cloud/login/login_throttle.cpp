/*
 * Counts failed logins per account and client in a database table and derives a growing wait from
 * the count. LoginSite::Login asks Paused before it looks at the password, then reports the
 * outcome through Failed or Succeeded. The count and the end of the wait share one row, so
 * forgetting a pair drops both.
 */
#include "cloud/login/login_throttle.h"

#include <algorithm>

#include "cloud/store/schema_migration.h"

namespace xl::cloud {
namespace {

// The primary key keeps one row per pair and is what the ON CONFLICT in Failed relies on; the
// index serves the search for the smallest wait_until.
constexpr SchemaStep kSchema[] = {
    {"CREATE TABLE IF NOT EXISTS login_failures(account TEXT NOT NULL, client TEXT NOT NULL,"
     " failures BIGINT NOT NULL, wait_until BIGINT NOT NULL, PRIMARY KEY(account, client));"
     "CREATE INDEX IF NOT EXISTS login_failures_by_wait ON login_failures(wait_until);"},
};

// A client flooding made-up pairs only pushes out pairs that are not waiting, its own paused
// ones stay: the pair whose wait ended longest ago goes first.
bool MakeRoom(SqlSession& s, std::int64_t now) {
    const SqlResult count = s.Run("SELECT COUNT(*) FROM login_failures");
    if (!count || count.rows.empty()) return false;
    if (count.rows[0].Int(0) < LoginThrottle::kMaxEntries) return true;
    if (!s.Run("DELETE FROM login_failures WHERE wait_until + $1 <= $2",
               {LoginThrottle::kLongestPauseSeconds, now}))
        return false;
    // The count is taken again inside the statement, so one more row goes only if the delete above
    // left the table full.
    return s
        .Run(
            "DELETE FROM login_failures WHERE (account, client) IN (SELECT account, client"
            " FROM login_failures ORDER BY wait_until LIMIT 1) AND (SELECT COUNT(*) FROM"
            " login_failures) >= $1",
            {LoginThrottle::kMaxEntries})
        .ok;
}

// Needs failures of at least kFreeFailures, or the shift would be negative. The fifth failure
// gives 60 seconds, the sixth 120, the eighth 480; the ninth would give 960 and is cut to 900.
// Capping the doublings at 16 keeps the shift from overflowing however high the count climbs.
std::int64_t PauseAfter(std::int64_t failures) {
    const auto doublings = std::min<std::int64_t>(failures - LoginThrottle::kFreeFailures, 16);
    return std::min(LoginThrottle::kFirstPauseSeconds << doublings,
                    LoginThrottle::kLongestPauseSeconds);
}

}  // namespace

LoginThrottle::LoginThrottle(std::shared_ptr<Database> db) : db_(std::move(db)) {
    ok_ = db_ && MigrateSchema(*db_, "login_throttle", kSchema, &error_);
}

bool LoginThrottle::Paused(const std::string& account, const std::string& client,
                           std::int64_t now) {
    const SqlResult r =
        db_->Run("SELECT wait_until FROM login_failures WHERE account = $1 AND client = $2",
                 {account, client});
    return !r.rows.empty() && r.rows[0].Int(0) > now;
}

void LoginThrottle::Failed(const std::string& account, const std::string& client,
                           std::int64_t now) {
    (void)db_->Transaction([&](SqlSession& s) {
        const SqlResult known = s.Run(
            "SELECT 1 FROM login_failures WHERE account = $1 AND client = $2", {account, client});
        // Only a new pair adds a row, so a known one is counted without making room.
        if (!known || (known.rows.empty() && !MakeRoom(s, now))) return false;
        const SqlResult counted = s.Run(
            "INSERT INTO login_failures(account, client, failures, wait_until)"
            " VALUES($1, $2, 1, 0) ON CONFLICT(account, client) DO UPDATE SET"
            " failures = login_failures.failures + 1 RETURNING failures",
            {account, client});
        if (!counted || counted.rows.empty()) return false;
        // The count does not restart when a wait ends: a sixth failure at time 1000 sets
        // wait_until to 1120, and the next one after that wait adds 240 seconds.
        const std::int64_t failures = counted.rows[0].Int(0);
        if (failures < kFreeFailures) return true;
        return s
            .Run("UPDATE login_failures SET wait_until = $3 WHERE account = $1 AND client = $2",
                 {account, client, now + PauseAfter(failures)})
            .ok;
    });
}

// Removes the whole row, so the pair's next failure counts as its first.
void LoginThrottle::Succeeded(const std::string& account, const std::string& client) {
    (void)db_->Run("DELETE FROM login_failures WHERE account = $1 AND client = $2",
                   {account, client});
}

}  // namespace xl::cloud
