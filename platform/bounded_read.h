// Reading a file from disk with a bound on how much of it comes into memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/text.h"

namespace xl {

// Why ReadFile gave no bytes.
enum class ReadError {
    kMissing,   // no such file (nor the folder it would be in)
    kTooLarge,  // more than the bound
    kFailed,    // not a regular file, not ours to read, or the read broke off
};

struct WholeFile {
    std::optional<ReadError> error;  // nothing: bytes is all of the file
    Bytes bytes;
    bool ok() const { return !error; }
};

// The whole of a regular file of at most max_bytes. Never blocks on a FIFO or device in its
// place, and never reads more than one byte past the bound.
[[nodiscard]] WholeFile ReadFile(const std::string& path, std::size_t max_bytes);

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
