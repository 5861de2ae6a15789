#include "cloud/swarm/piece_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "cloud/swarm/swarm_entry.h"

namespace xl::cloud {
namespace {

// About this much of the file ahead of the reader is asked for first.
constexpr std::int64_t kWindowBytes = 8 << 20;
constexpr int kMinWindow = 4;
constexpr int kMaxWindow = 64;

// A stored path that could lead out of the torrent's folder is never opened; libtorrent
// cleans names already, this holds whatever it lets through.
bool StaysInside(const std::filesystem::path& relative) {
    if (relative.empty() || relative.is_absolute()) return false;
    for (const auto& part : relative)
        if (part == ".." || part == "." || part.empty()) return false;
    return true;
}

}  // namespace

PieceStream::PieceStream(Swarm& swarm, std::shared_ptr<Swarm::Entry> entry, int file,
                         std::uint64_t first, std::uint64_t length)
    : swarm_(swarm), entry_(std::move(entry)), file_(file), pos_(first), end_(first + length) {
    const lt::file_storage& fs = entry_->info->files();
    file_start_ = fs.file_offset(lt::file_index_t(file_));
    piece_length_ = std::max(fs.piece_length(), 1);
    window_ = static_cast<int>(
        std::clamp<std::int64_t>(kWindowBytes / piece_length_, kMinWindow, kMaxWindow));
    ++entry_->streams;
    entry_->last_payload = Swarm::Clock::now();
    // The window's deadlines come before the file is wanted: libtorrent cancels the requests
    // it has out when a torrent gets its first deadline, and a peer that never answers a
    // cancel (transmission 3.00) would keep them for good.
    MoveWindow(static_cast<int>((file_start_ + static_cast<std::int64_t>(pos_)) / piece_length_));
    swarm_.WantFile(*entry_, file_);
    // Held before the windows of ended streams are let go, as in MoveWindow.
    swarm_.DropLingering(*entry_);
}

PieceStream::~PieceStream() {
    if (fd_ >= 0) ::close(fd_);
    std::lock_guard lock(swarm_.mu_);
    if (window_from_ >= 0) swarm_.LingerDeadlines(*entry_, window_from_, window_to_);
    --entry_->streams;
}

void PieceStream::MoveWindow(int piece) {
    if (piece == window_from_) return;
    const int last = std::min(
        static_cast<int>(entry_->have.size()),
        static_cast<int>((file_start_ + static_cast<std::int64_t>(end_) + piece_length_ - 1) /
                         piece_length_));
    const int to = std::min(piece + window_, last);
    // The new window is held before the old one is let go, so pieces in both keep their
    // deadline.
    swarm_.HoldDeadlines(*entry_, piece, to);
    if (window_from_ >= 0) swarm_.ReleaseDeadlines(*entry_, window_from_, window_to_);
    window_from_ = piece;
    window_to_ = to;
}

bool PieceStream::OpenFile() {
    if (fd_ >= 0) return true;
    const std::filesystem::path relative =
        entry_->info->files().file_path(lt::file_index_t(file_), "");
    if (!StaysInside(relative)) return false;
    const auto path = entry_->save_path / relative;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd_ >= 0;
}

BodySource::Pull PieceStream::Read(std::string& out, std::size_t max, const Waker& wake) {
    if (pos_ >= end_) return Pull::kEnd;
    std::uint64_t ready = 0;
    {
        std::lock_guard lock(swarm_.mu_);
        if (entry_->gone) return Pull::kFail;
        const std::int64_t at = file_start_ + static_cast<std::int64_t>(pos_);
        const int piece = static_cast<int>(at / piece_length_);
        MoveWindow(piece);
        if (static_cast<std::size_t>(piece) >= entry_->have.size()) return Pull::kFail;
        if (!entry_->have[static_cast<std::size_t>(piece)]) {
            entry_->wakers.push_back(wake);
            return Pull::kWait;
        }
        const auto piece_end = static_cast<std::uint64_t>(
            (static_cast<std::int64_t>(piece) + 1) * piece_length_ - file_start_);
        ready = std::min({piece_end, end_}) - pos_;
    }
    if (!OpenFile()) return Pull::kFail;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(ready, max));
    const std::size_t had = out.size();
    out.resize(had + want);
    const ssize_t n = ::pread(fd_, out.data() + had, want, static_cast<off_t>(pos_));
    if (n <= 0) {
        out.resize(had);
        return Pull::kFail;
    }
    out.resize(had + static_cast<std::size_t>(n));
    pos_ += static_cast<std::uint64_t>(n);
    return Pull::kData;
}

}  // namespace xl::cloud
