// Whether a path names anything on disk; a failure to look counts as no.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace xl {

inline bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace xl
