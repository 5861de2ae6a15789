// Which files of which torrents play pages are playing now, from the reports the pages send
// about once a second while their video plays; for the swarm's status page.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xl::cloud {

class WatchBoard {
  public:
    using Clock = std::chrono::steady_clock;
    // Files reported no longer ago than this still count as watched.
    static constexpr auto kRecent = std::chrono::seconds(10);
    // Files kept at most; the longest silent goes first.
    static constexpr std::size_t kKept = 256;

    // A report that src ("/media/HASH/INDEX") plays; any other src is left alone.
    void Note(std::string_view src, Clock::time_point now = Clock::now());
    // The indices of hash's files reported within kRecent, ascending.
    std::vector<int> Watched(const std::string& hash, Clock::time_point now = Clock::now()) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, Clock::time_point> seen_;
};

}  // namespace xl::cloud
