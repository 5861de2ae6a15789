// Wrong passwords counted per account and client address. A client that keeps failing for
// one account is made to wait longer and longer before its next try there; the account's
// owner, elsewhere, logs in as before. Kept in the service's database, so a wait holds on
// every node; calls throw StoreUnavailable while the database cannot be reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cloud/store/database.h"

namespace xl::cloud {

class LoginThrottle {
  public:
    // Wrong passwords a client may send for an account before it has to wait.
    static constexpr int kFreeFailures = 5;
    // The first wait; each failure after it doubles the wait, up to the longest.
    static constexpr std::int64_t kFirstPauseSeconds = 60;
    static constexpr std::int64_t kLongestPauseSeconds = 15 * 60;
    // Pairs of account and client remembered at once; those paused longest ago go first.
    static constexpr std::int64_t kMaxEntries = 16384;

    // Brings the table up to date; Ok says whether that worked.
    explicit LoginThrottle(std::shared_ptr<Database> db);
    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }

    // Whether the client must wait before it tries the account again. `client` is a
    // ClientKey.
    bool Paused(const std::string& account, const std::string& client, std::int64_t now);
    void Failed(const std::string& account, const std::string& client, std::int64_t now);
    void Succeeded(const std::string& account, const std::string& client);

  private:
    std::shared_ptr<Database> db_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace xl::cloud
