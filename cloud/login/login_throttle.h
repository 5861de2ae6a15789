// Wrong passwords counted per account and client address. A client that keeps failing for
// one account is made to wait longer and longer before its next try there; the account's
// owner, elsewhere, logs in as before. Kept in memory: a restart forgives everyone.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace xl::cloud {

class LoginThrottle {
  public:
    // Wrong passwords a client may send for an account before it has to wait.
    static constexpr int kFreeFailures = 5;
    // The first wait; each failure after it doubles the wait, up to the longest.
    static constexpr std::int64_t kFirstPauseSeconds = 60;
    static constexpr std::int64_t kLongestPauseSeconds = 15 * 60;
    // Pairs of account and client remembered at once; those paused longest ago go first.
    static constexpr std::size_t kMaxEntries = 16384;

    // Whether the client must wait before it tries the account again. `client` is a
    // ClientKey.
    bool Paused(const std::string& account, const std::string& client, std::int64_t now);
    void Failed(const std::string& account, const std::string& client, std::int64_t now);
    void Succeeded(const std::string& account, const std::string& client);

  private:
    struct Entry {
        int failures = 0;
        std::int64_t until = 0;  // no tries before this second
    };
    using Key = std::pair<std::string, std::string>;
    void MakeRoom(std::int64_t now);

    std::mutex mutex_;
    std::map<Key, Entry> entries_;
};

}  // namespace xl::cloud
