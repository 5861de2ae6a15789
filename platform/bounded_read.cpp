#include "platform/bounded_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace xl {

std::optional<FilePrefix> ReadFilePrefix(const std::string& path, std::size_t max_bytes,
                                         OpenFor mode) {
    const int flags = (mode == OpenFor::kUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::nullopt;
    FilePrefix prefix;
    char buffer[65536];
    // One byte past the bound tells a file that ends exactly there from a longer one.
    while (prefix.bytes.size() <= max_bytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            prefix.whole = true;
            break;
        }
        prefix.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (prefix.bytes.size() > max_bytes) {
        prefix.bytes.resize(max_bytes);
        prefix.whole = false;
    }
    return prefix;
}

}  // namespace xl
