#include "platform/torrent_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <libtorrent/torrent_info.hpp>

#include "platform/hex.h"

namespace xl {
namespace {

// Reads a regular file of bounded size. Never blocks on a FIFO or device given as the path.
TorrentProblem ReadSmallFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? TorrentProblem::kMissing
                                                   : TorrentProblem::kUnreadable;
    }
    struct stat st {};
    TorrentProblem problem = TorrentProblem::kNone;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = TorrentProblem::kUnreadable;
    } else if (static_cast<size_t>(st.st_size) > kMaxTorrentBytes) {
        problem = TorrentProblem::kTooBig;
    } else {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        out.resize(done);
    }
    ::close(fd);
    return problem;
}

Text Hex(const lt::sha1_hash& hash) {
    return HexEncode(std::string_view(hash.data(), hash.size()), false);
}

}  // namespace

TorrentFile TorrentFile::Open(const std::string& path) {
    TorrentFile file;
    std::string buffer;
    file.problem_ = ReadSmallFile(path, buffer);
    if (file.problem_ != TorrentProblem::kNone) return file;
    file.problem_ = TorrentProblem::kEmpty;
    if (buffer.empty()) return file;
    file.problem_ = TorrentProblem::kNotTorrent;
    try {
        lt::load_torrent_limits limits;
        limits.max_buffer_size = static_cast<int>(kMaxTorrentBytes);
        const lt::torrent_info info(lt::span<char const>(buffer.data(), buffer.size()), limits,
                                    lt::from_span);
        if (info.info_hashes().has_v1()) {
            file.info_hash_ = Hex(info.info_hashes().v1);
            file.problem_ = TorrentProblem::kNone;
        }
    } catch (const std::exception&) {
        // Not a torrent, or a broken one: the hash stays empty.
    }
    return file;
}

}  // namespace xl
