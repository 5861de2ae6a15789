// Whole-file writes that a crash or a second writer can never leave half done.
#pragma once

#include <string>
#include <string_view>

namespace xl {

// Writes bytes to a fresh temporary file beside path, flushes it to disk and renames it over
// path: a reader sees the old content or the new one, never a mix. False on any failure, with
// path untouched and the temporary file gone. The file gets mode (before the umask-free
// fchmod): 0644 for an ordinary file, 0600 for one that holds a secret.
[[nodiscard]] bool WriteFileAtomic(const std::string& path, std::string_view bytes,
                                   unsigned mode = 0644);

// Removes the temporary files that writes interrupted by a kill or a power cut left in dir.
// Only the primary instance calls it at start, when no write of ours can be under way.
void RemoveStaleTempFiles(const std::string& dir);

// The name pattern of those temporary files, for tests: "." + file name + kTempInfix + 6 chars.
inline constexpr std::string_view kTempInfix = ".tmp-";

}  // namespace xl
