// What other servers told about a link, kept a short while: a player seeks with a new Range
// request each time, and each would otherwise ask the server again before answering.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace xl::cloud {

template <typename Value>
class TimedCache {
  public:
    TimedCache(std::chrono::milliseconds ttl, std::size_t max_entries)
        : ttl_(ttl), max_entries_(max_entries) {}

    std::optional<Value> Find(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(key);
        if (it == entries_.end()) return std::nullopt;
        if (it->second.expires <= Clock::now()) {
            entries_.erase(it);
            return std::nullopt;
        }
        return it->second.value;
    }

    void Remember(const std::string& key, Value value) {
        if (max_entries_ == 0) return;
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (entries_.size() >= max_entries_) DropExpired(now);
        if (entries_.size() >= max_entries_) entries_.erase(entries_.begin());
        entries_[key] = {std::move(value), now + ttl_};
    }

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Value value;
        Clock::time_point expires;
    };
    void DropExpired(Clock::time_point now) {
        for (auto it = entries_.begin(); it != entries_.end();)
            it = it->second.expires <= now ? entries_.erase(it) : std::next(it);
    }

    const std::chrono::milliseconds ttl_;
    const std::size_t max_entries_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace xl::cloud
