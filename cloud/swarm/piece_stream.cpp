/*
 * Sends a file of a torrent from disk while its pieces still arrive. Until the end is reached,
 * each Read moves the deadline window to the current position, asks whether the piece there is on
 * disk, and then copies at most the rest of that piece. Progress lives in pos_ alone, so after a
 * wait or a short read the next call resumes there.
 */
#include "cloud/swarm/piece_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace xl::cloud {

PieceRange StreamWindow(const StreamFile& file, std::uint64_t pos, std::uint64_t end) {
    // Rounds up to the piece after the last byte: start 100, end 50 and 64-byte pieces give 213 /
    // 64 = 3, so piece 2 is the last.
    const int stop = std::min(
        file.pieces, PieceAt(file.start + static_cast<std::int64_t>(end) + file.piece_length - 1,
                             file.piece_length));
    return ReadAheadWindow(PieceAt(file.start + static_cast<std::int64_t>(pos), file.piece_length),
                           ReadAheadPieces(file.piece_length), stop);
}

PieceStream::PieceStream(std::unique_ptr<StreamPieces> pieces, StreamFile file, std::uint64_t first,
                         std::uint64_t length)
    : pieces_(std::move(pieces)), file_(std::move(file)), pos_(first), end_(first + length) {}

PieceStream::~PieceStream() {
    if (fd_ >= 0) ::close(fd_);
}

bool PieceStream::OpenFile() {
    if (fd_ >= 0) return true;
    if (file_.path.empty()) return false;
    fd_ = ::open(file_.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd_ >= 0;
}

BodySource::Pull PieceStream::Read(std::string& out, std::size_t max, const Waker& wake) {
    if (pos_ >= end_) return Pull::kEnd;
    const PieceRange window = StreamWindow(file_, pos_, end_);
    const int piece = window.first;
    switch (pieces_->Reach(piece, window, wake)) {
        case StreamPieces::Piece::kGone:
            return Pull::kFail;
        case StreamPieces::Piece::kMissing:
            return Pull::kWait;
        case StreamPieces::Piece::kThere:
            break;
    }
    // The piece's end as an offset in the file: with start 100 and 64-byte pieces, piece 1 ends at
    // 2 * 64 - 100 = 28. Bytes from there on belong to a piece Reach was not asked about.
    const auto piece_end = static_cast<std::uint64_t>(
        (static_cast<std::int64_t>(piece) + 1) * file_.piece_length - file_.start);
    const std::uint64_t ready = std::min(piece_end, end_) - pos_;
    if (!OpenFile()) return Pull::kFail;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(ready, max));
    const std::size_t had = out.size();
    out.resize(had + want);
    const ssize_t n = ::pread(fd_, out.data() + had, want, static_cast<off_t>(pos_));
    // Reading nothing counts as failure, so max must be above zero. out gets its old length back,
    // or the filler from resize would pass for data.
    if (n <= 0) {
        out.resize(had);
        return Pull::kFail;
    }
    out.resize(had + static_cast<std::size_t>(n));
    pos_ += static_cast<std::uint64_t>(n);
    return Pull::kData;
}

}  // namespace xl::cloud
