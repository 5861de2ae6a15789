#include "links/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace xl {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Fills the freshly made temporary file and closes it.
bool WriteTemp(int fd, std::string_view bytes) {
    // mkstemp makes the file private; the final file is an ordinary one of the program folder.
    bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, bytes);
    // fsync before rename: otherwise a crash can leave an empty file under the final name.
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd >= 0) {
        if (WriteTemp(fd, bytes) && std::rename(temp.c_str(), path.c_str()) == 0) return true;
        ::unlink(temp.c_str());
    }
    ::unlink(path.c_str());
    return false;
}

}  // namespace xl
