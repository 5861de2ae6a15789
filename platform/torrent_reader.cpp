/*
 * Reads a torrent file under a size cap, lets libtorrent parse the bytes and keeps the v1 info
 * hash as hex. The problem is set ahead of each step that can fail, so an early return or an
 * exception leaves the matching reason behind.
 */
#include "platform/torrent_reader.h"

#include <libtorrent/torrent_info.hpp>

#include "platform/bounded_read.h"
#include "platform/hex.h"

namespace xl {
namespace {

TorrentProblem ProblemOf(ReadError error) {
    switch (error) {
        case ReadError::kMissing:
            return TorrentProblem::kMissing;
        case ReadError::kTooLarge:
            return TorrentProblem::kTooBig;
        case ReadError::kFailed:
            break;
    }
    return TorrentProblem::kUnreadable;
}

Text Hex(const lt::sha1_hash& hash) {
    return HexEncode(std::string_view(hash.data(), hash.size()), false);
}

}  // namespace

TorrentFile TorrentFile::Open(const std::string& path) {
    TorrentFile file;
    const WholeFile read = ReadFile(path, kMaxTorrentBytes);
    if (read.error) {
        file.problem_ = ProblemOf(*read.error);
        return file;
    }
    const Bytes& buffer = read.bytes;
    file.problem_ = TorrentProblem::kEmpty;
    if (buffer.empty()) return file;
    // Stands from here on unless a v1 hash is found, also when the parser throws.
    file.problem_ = TorrentProblem::kNotTorrent;
    try {
        lt::load_torrent_limits limits;
        limits.max_buffer_size = static_cast<int>(kMaxTorrentBytes);
        const lt::torrent_info info(lt::span<char const>(buffer.data(), buffer.size()), limits,
                                    lt::from_span);
        // A v2-only torrent parses without error but has no v1 hash, so it ends as kNotTorrent
        // with an empty hash.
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
