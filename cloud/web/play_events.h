// The last reports play pages sent about their video element, kept in memory for checking.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace xl::cloud {

class PlayEvents {
  public:
    static constexpr size_t kKept = 200;

    // Records one report; false (nothing kept) when kind is not a short lower-case word, t is
    // not a number, or src is empty or too long.
    [[nodiscard]] bool Add(std::string_view kind, std::string_view src, std::string_view t);
    // One line "kind src t" per report, oldest first.
    std::string Lines() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
};

}  // namespace xl::cloud
