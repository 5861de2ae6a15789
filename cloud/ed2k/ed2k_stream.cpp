#include "cloud/ed2k/ed2k_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "cloud/ed2k/ed2k_network.h"

namespace xl::cloud::ed2k {

Ed2kStream::Ed2kStream(Ed2kNetwork& network, std::string hash, std::uint64_t first,
                       std::uint64_t length)
    : network_(network), hash_(std::move(hash)), pos_(first), end_(first + length) {}

Ed2kStream::~Ed2kStream() {
    if (fd_ >= 0) ::close(fd_);
}

// aMule renames the part file when it is done: the open descriptor reads on, and a new
// path (the finished file) is opened in its place.
bool Ed2kStream::Open(const std::string& path) {
    if (fd_ >= 0 && path == path_) return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fd_ >= 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    path_ = path;
    return true;
}

BodySource::Pull Ed2kStream::Read(std::string& out, std::size_t max, const Waker& wake) {
    if (pos_ >= end_) return Pull::kEnd;
    const auto reach = network_.Reach(hash_, pos_, wake);
    const auto now = std::chrono::steady_clock::now();
    if (reach.kind == Ed2kReach::kGone) return Pull::kFail;
    if (reach.kind == Ed2kReach::kWait) return Waited(now);
    if (!Open(reach.path.string())) return Pull::kFail;
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>({reach.ready, end_ - pos_, max}));
    const std::size_t had = out.size();
    out.resize(had + want);
    const ssize_t n = ::pread(fd_, out.data() + had, want, static_cast<off_t>(pos_));
    if (n < 0) {
        out.resize(had);
        return Pull::kFail;
    }
    if (n == 0) {
        // The part list said these bytes were there, but the file ends before them: aMule has
        // not written them yet. They are waited for like missing ones.
        out.resize(had);
        network_.WakeLater(hash_, wake);
        return Waited(now);
    }
    waiting_since_ = {};
    out.resize(had + static_cast<std::size_t>(n));
    pos_ += static_cast<std::uint64_t>(n);
    return Pull::kData;
}

// Bytes that do not come in time end this answer, not the viewer's page: the player asks
// again, and the page says why from the download's state.
BodySource::Pull Ed2kStream::Waited(std::chrono::steady_clock::time_point now) {
    if (waiting_since_ == std::chrono::steady_clock::time_point{}) waiting_since_ = now;
    return now - waiting_since_ > network_.Config().read_wait ? Pull::kFail : Pull::kWait;
}

}  // namespace xl::cloud::ed2k
