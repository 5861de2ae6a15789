/*
 * Delegates the write to WriteFileAtomic and unlinks path only on failure, ignoring unlink's own
 * result.
 */
#include "links/file_replace.h"

#include <unistd.h>

#include "platform/atomic_file.h"

namespace xl {

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
    if (WriteFileAtomic(path, bytes)) return true;
    ::unlink(path.c_str());
    return false;
}

}  // namespace xl
