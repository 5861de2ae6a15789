// Reading a file from disk with a bound on how much of it comes into memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/text.h"

namespace xl {

struct FilePrefix {
    Bytes bytes;         // at most the bound
    bool whole = false;  // the file ended within the bound
};

enum class OpenFor { kReading, kUpdate };

// The file's first max_bytes; nothing when it does not open (for kUpdate: for reading and
// writing, as a caller that will replace it needs) or a read fails.
[[nodiscard]] std::optional<FilePrefix> ReadFilePrefix(const std::string& path,
                                                       std::size_t max_bytes,
                                                       OpenFor mode = OpenFor::kReading);

}  // namespace xl
