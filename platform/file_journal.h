// Whole-file writes that can all be taken back: a change of several files either completes
// or leaves each of them as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xl {

class FileJournal {
  public:
    // Files longer than max_before_bytes are not replaced: their old content could not be kept.
    explicit FileJournal(std::size_t max_before_bytes) : max_before_bytes_(max_before_bytes) {}

    // Replaces path with bytes (creating its folders) after keeping what it held before. The
    // error names what failed, with the path, in English.
    [[nodiscard]] std::optional<std::string> Write(const std::string& path, std::string_view bytes);

    // Puts back every file written so far, the last first: the old bytes, or no file.
    void Revert();

  private:
    struct Before {
        std::string path;
        bool existed = false;
        std::string bytes;
    };
    std::size_t max_before_bytes_;
    std::vector<Before> done_;
};

}  // namespace xl
