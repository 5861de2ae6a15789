// Starting another program on its own: found on PATH, started through posix_spawn with its
// arguments as they are (no shell reads them), in a session of its own with its input and
// output on /dev/null, and reaped when it ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace xl {

// The full path of an executable file name in one of PATH's folders; nothing when none.
std::optional<std::string> FindOnPath(const std::string& name);

// Starts program (a full path) with args; false when it could not be started.
[[nodiscard]] bool SpawnDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace xl
