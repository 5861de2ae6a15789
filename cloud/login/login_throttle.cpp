#include "cloud/login/login_throttle.h"

#include <algorithm>

namespace xl::cloud {

bool LoginThrottle::Paused(const std::string& account, const std::string& client,
                           std::int64_t now) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find({account, client});
    return it != entries_.end() && it->second.until > now;
}

void LoginThrottle::Failed(const std::string& account, const std::string& client,
                           std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({account, client});
    if (it == entries_.end()) {
        MakeRoom(now);
        it = entries_.emplace(Key{account, client}, Entry{}).first;
    }
    Entry& e = it->second;
    ++e.failures;
    if (e.failures < kFreeFailures) return;
    const int doublings = std::min(e.failures - kFreeFailures, 16);
    e.until = now + std::min(kFirstPauseSeconds << doublings, kLongestPauseSeconds);
}

void LoginThrottle::Succeeded(const std::string& account, const std::string& client) {
    std::lock_guard lock(mutex_);
    entries_.erase({account, client});
}

// A client flooding made-up pairs only pushes out pairs that are not waiting, its own paused
// ones stay: the pair whose wait ended longest ago goes first.
void LoginThrottle::MakeRoom(std::int64_t now) {
    if (entries_.size() < kMaxEntries) return;
    std::erase_if(entries_,
                  [now](const auto& e) { return e.second.until + kLongestPauseSeconds <= now; });
    if (entries_.size() < kMaxEntries) return;
    entries_.erase(std::min_element(
        entries_.begin(), entries_.end(),
        [](const auto& a, const auto& b) { return a.second.until < b.second.until; }));
}

}  // namespace xl::cloud
