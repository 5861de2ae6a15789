// File sizes the ftp servers told, kept a short while: a player seeks with a new Range request
// each time, and each would otherwise ask the server again before answering.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace xl::cloud {

class FtpSizeCache {
  public:
    FtpSizeCache(std::chrono::milliseconds ttl, std::size_t max_entries)
        : ttl_(ttl), max_entries_(max_entries) {}

    std::optional<std::uint64_t> Find(const std::string& url);
    void Remember(const std::string& url, std::uint64_t size);

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::uint64_t size;
        Clock::time_point expires;
    };
    void DropExpired(Clock::time_point now);

    const std::chrono::milliseconds ttl_;
    const std::size_t max_entries_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace xl::cloud
