// The swarm's side of its streams: what a stream holds of its torrent (the file it wants, the
// deadlines of its read-ahead window) and how that reaches libtorrent.
#include <libtorrent/torrent_handle.hpp>

#include "cloud/swarm/piece_stream.h"
#include "cloud/swarm/swarm.h"
#include "cloud/swarm/swarm_entry.h"

namespace xl::cloud {
namespace {

// A stored path that could lead out of the torrent's folder is never opened; libtorrent
// cleans names already, this holds whatever it lets through.
bool StaysInside(const std::filesystem::path& relative) {
    if (relative.empty() || relative.is_absolute()) return false;
    for (const auto& part : relative)
        if (part == ".." || part == "." || part.empty()) return false;
    return true;
}

StreamFile StreamFileOf(const Swarm::Entry& entry, int file) {
    const lt::file_storage& fs = entry.info->files();
    const lt::file_index_t f(file);
    StreamFile out;
    out.start = fs.file_offset(f);
    out.piece_length = std::max(fs.piece_length(), 1);
    out.pieces = static_cast<int>(entry.have.size());
    const std::filesystem::path relative = fs.file_path(f, "");
    if (StaysInside(relative)) out.path = entry.save_path / relative;
    return out;
}

// The pieces of the files streams asked for, in file order.
std::vector<PieceRange> WantedPieces(const Swarm::Entry& entry) {
    const lt::file_storage& fs = entry.info->files();
    std::vector<PieceRange> out;
    for (const int file : entry.wanted_files) {
        const lt::file_index_t f(file);
        out.push_back(FilePieces(fs.file_offset(f), fs.file_size(f), fs.piece_length()));
    }
    return out;
}

}  // namespace

// One stream's hold on its torrent: its window's deadlines, and a count in the torrent's
// streams that keeps it from eviction.
class Swarm::StreamHold final : public StreamPieces {
  public:
    // Made once the swarm holds window for the stream (BeginStream).
    StreamHold(Swarm& swarm, std::shared_ptr<Entry> entry, const PieceRange& window)
        : swarm_(swarm), entry_(std::move(entry)), window_(window) {}

    ~StreamHold() override {
        MutexLock lock(swarm_.mu_);
        entry_->plan.Linger(window_, Clock::now());
        --entry_->streams;
    }

    Piece Reach(int piece, const PieceRange& window, const Waker& wake) override {
        MutexLock lock(swarm_.mu_);
        if (entry_->gone) return Piece::kGone;
        if (!(window == window_)) {
            // The new window is held before the old one is let go, so pieces in both keep
            // their deadline.
            swarm_.HoldDeadlines(*entry_, window);
            swarm_.ReleaseDeadlines(*entry_, window_);
            window_ = window;
        }
        if (static_cast<std::size_t>(piece) >= entry_->have.size()) return Piece::kGone;
        if (entry_->have[static_cast<std::size_t>(piece)]) return Piece::kThere;
        entry_->wakers.push_back(wake);
        return Piece::kMissing;
    }

  private:
    Swarm& swarm_;
    std::shared_ptr<Entry> entry_;
    PieceRange window_ XL_GUARDED_BY(swarm_.mu_);
};

std::shared_ptr<BodySource> Swarm::OpenStream(const std::string& hash, int index,
                                              std::uint64_t first, std::uint64_t length) {
    MutexLock lock(mu_);
    const auto entry = EntryFor(hash, true);
    if (!entry || !entry->info || index < 0 || index >= entry->info->num_files()) return nullptr;
    const StreamFile file = StreamFileOf(*entry, index);
    const PieceRange window = StreamWindow(file, first, first + length);
    BeginStream(*entry, index, window);
    auto stream = std::make_shared<PieceStream>(std::make_unique<StreamHold>(*this, entry, window),
                                                file, first, length);
    // A torrent that wanted nothing has let its peers go: once its file is wanted (the stream
    // just asked for it), the known ones are asked again.
    CallPeers(*entry);
    return stream;
}

void Swarm::BeginStream(Entry& entry, int file, const PieceRange& window) {
    ++entry.streams;
    entry.last_payload = Clock::now();
    // The window's deadlines come before the file is wanted: libtorrent cancels the requests
    // it has out when a torrent gets its first deadline, and a peer that never answers a
    // cancel (transmission 3.00) would keep them for good.
    HoldDeadlines(entry, window);
    WantFile(entry, file);
    // Held before the windows of ended streams are let go, as when a window moves.
    DropLingering(entry);
}

// A file's pieces download from now on, with the deadlines of its streams first.
void Swarm::WantFile(Entry& entry, int file) {
    if (!entry.wanted_files.insert(file).second) return;
    PrioritizeFile(entry, file);
    entry.plan.WantMore();
    KeepFarPiece(entry);
}

void Swarm::PrioritizeFile(Entry& entry, int file) {
    if (!entry.handle.is_valid() || !entry.info) return;
    const lt::file_storage& fs = entry.info->files();
    const lt::file_index_t f(file);
    if (fs.pad_file_at(f)) return;
    const PieceRange range = FilePieces(fs.file_offset(f), fs.file_size(f), fs.piece_length());
    std::vector<std::pair<lt::piece_index_t, lt::download_priority_t>> pieces;
    for (int p = range.first; p < range.end; ++p)
        if (!entry.plan.Holds(p))  // those keep their top priority
            pieces.emplace_back(lt::piece_index_t(p), lt::default_priority);
    if (range.first < range.end) entry.handle.prioritize_pieces(pieces);
}

void Swarm::HoldDeadlines(Entry& entry, const PieceRange& window) {
    for (const int p : entry.plan.Hold(window))
        if (entry.handle.is_valid() && !entry.have[static_cast<std::size_t>(p)])
            entry.handle.set_piece_deadline(lt::piece_index_t(p), WindowDeadlineMs(p, window));
}

void Swarm::ReleaseDeadlines(Entry& entry, const PieceRange& window) {
    for (const int p : entry.plan.Release(window)) {
        if (!entry.handle.is_valid()) continue;
        if (entry.plan.IsFarPiece(p))
            HoldFarPiece(entry, p);
        else
            entry.handle.reset_piece_deadline(lt::piece_index_t(p));
    }
}

void Swarm::DropLingering(Entry& entry) {
    for (const auto& window : entry.plan.TakeLingering()) ReleaseDeadlines(entry, window);
}

// While a wanted file misses pieces, one of them holds a far deadline (see PiecePlan).
void Swarm::KeepFarPiece(Entry& entry) {
    if (!entry.handle.is_valid() || !entry.info || entry.plan.FarPieceStands(entry.have)) return;
    const auto piece = entry.plan.ChooseFarPiece(WantedPieces(entry), entry.have);
    if (piece && !entry.plan.Holds(*piece)) HoldFarPiece(entry, *piece);
}

// A deadline lifts its piece to the top priority; the far piece goes back to the file's own,
// or the piece picker would fetch it ahead of the piece a stream waits for. It stays
// time-critical all the same.
void Swarm::HoldFarPiece(Entry& entry, int piece) {
    entry.handle.set_piece_deadline(lt::piece_index_t(piece), kFarDeadlineMs);
    entry.handle.piece_priority(lt::piece_index_t(piece), lt::default_priority);
}

}  // namespace xl::cloud
