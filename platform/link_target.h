// Following symbolic links to the file they end at.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace xl {

// The path a chain of symbolic links ends at (path itself when it is no link; the end need not
// exist), so that a write can replace the target and leave the user's link in place. Nothing
// when a link cannot be read or the chain is longer than the kernel would follow.
std::optional<std::string> FinalLinkTarget(std::filesystem::path path);

}  // namespace xl
