// Saving a downloaded file under a fixed name (the program's 1.torrent).
#pragma once

#include <string>
#include <string_view>

namespace xl {

// Replaces the file at path (a native file-system path) with bytes through WriteFileAtomic, so a
// reader never sees half a file. When that fails (disk full, no such folder) the old file is
// removed as well: whoever reads the name next must not take the previous download for this one.
// Gives false on failure.
[[nodiscard]] bool ReplaceFileContent(const std::string& path, std::string_view bytes);

}  // namespace xl
