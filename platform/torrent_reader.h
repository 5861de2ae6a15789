// Reads a torrent file far enough to know its v1 info hash.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text.h"

namespace xl {

// Torrent files of real programmes stay well below this (a torrent of a whole season with small
// pieces is a few MiB); anything larger is not worth reading, from disk or from the net.
inline constexpr std::size_t kMaxTorrentBytes = std::size_t{32} << 20;

// Why a file gave no info hash.
enum class TorrentProblem {
    kNone,        // it has one
    kMissing,     // no such file
    kUnreadable,  // not a regular file, or not ours to read
    kTooBig,      // larger than kMaxTorrentBytes
    kEmpty,       // no bytes at all (a download that failed leaves one)
    kNotTorrent,  // bytes that are no torrent, or a broken one
};

class TorrentFile {
  public:
    TorrentFile() = default;
    // Opens and parses the file. Missing, unreadable, oversized, truncated or non-torrent files
    // give an object with an empty info hash, and say which it was.
    static TorrentFile Open(const std::string& path);

    // SHA-1 of the bencoded info dictionary as 40 lower-case hex digits, or empty.
    const Text& InfoHash() const { return info_hash_; }
    TorrentProblem Problem() const { return problem_; }

  private:
    Text info_hash_;
    TorrentProblem problem_ = TorrentProblem::kMissing;
};

}  // namespace xl
