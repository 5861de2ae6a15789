#pragma once

#include <string>
#include <string_view>

namespace xl {

// Replaces the file at path (a native file-system path) with bytes: written to a temporary file
// beside it and renamed over it, so a reader never sees half a file. When that fails (disk full,
// no such folder) the old file is removed as well, so no stale content is taken for the new one.
// Gives false on failure.
bool ReplaceFileContent(const std::string& path, std::string_view bytes);

}  // namespace xl
