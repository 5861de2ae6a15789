#include "platform/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace xl {
namespace {

// An open descriptor, closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Appends what fd holds to bytes until its end or until bytes is longer than limit: one byte
// past the bound tells a file that ends exactly there from a longer one. False when a read fails.
bool ReadPastLimit(int fd, std::size_t limit, Bytes& bytes, bool& at_end) {
    char buffer[65536];
    at_end = false;
    while (bytes.size() <= limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            at_end = true;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

WholeFile Failure(ReadError error) {
    return {error, {}};
}

}  // namespace

WholeFile ReadFile(const std::string& path, std::size_t max_bytes) {
    // O_NONBLOCK: a FIFO in the file's place must not hang the open; it is refused below.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return Failure(errno == ENOENT || errno == ENOTDIR ? ReadError::kMissing
                                                           : ReadError::kFailed);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Failure(ReadError::kFailed);
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return Failure(ReadError::kTooLarge);
    WholeFile file;
    bool at_end = false;
    if (!ReadPastLimit(fd.get(), max_bytes, file.bytes, at_end)) return Failure(ReadError::kFailed);
    // A file that grew since fstat.
    if (!at_end) return Failure(ReadError::kTooLarge);
    return file;
}

std::optional<FilePrefix> ReadFilePrefix(const std::string& path, std::size_t max_bytes,
                                         OpenFor mode) {
    const int flags = (mode == OpenFor::kUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    const Fd fd(::open(path.c_str(), flags));
    if (fd.get() < 0) return std::nullopt;
    FilePrefix prefix;
    if (!ReadPastLimit(fd.get(), max_bytes, prefix.bytes, prefix.whole)) return std::nullopt;
    if (prefix.bytes.size() > max_bytes) {
        prefix.bytes.resize(max_bytes);
        prefix.whole = false;
    }
    return prefix;
}

}  // namespace xl
