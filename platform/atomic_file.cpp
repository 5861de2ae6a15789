#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace xl {
namespace fs = std::filesystem;
namespace {

constexpr size_t kRandomPart = 6;  // the XXXXXX of mkstemp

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
bool FillTemp(int fd, std::string_view bytes, unsigned mode) {
    // mkstemp makes the file private; the caller says what the final file is.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, bytes);
    // fsync before rename: otherwise a crash can leave an empty file under the final name.
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Makes the rename itself durable; failure here loses nothing already written.
void SyncDir(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool IsTempName(const std::string& name) {
    if (name.size() < 1 + kTempInfix.size() + kRandomPart || name[0] != '.') return false;
    const size_t infix = name.size() - kRandomPart - kTempInfix.size();
    return name.compare(infix, kTempInfix.size(), kTempInfix) == 0;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
    const fs::path target(path);
    const fs::path dir = target.parent_path();
    // Built by appending: g++ 12 at -O3 mistakes the chained operator+ for an overlapping copy.
    std::string name = ".";
    name.append(target.filename().string()).append(kTempInfix).append("XXXXXX");
    std::string temp = (dir / name).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    if (!FillTemp(fd, bytes, mode) || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncDir(dir);
    return true;
}

void RemoveStaleTempFiles(const std::string& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsTempName(it->path().filename().string())) continue;
        std::error_code ignored;
        if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
    }
}

}  // namespace xl
