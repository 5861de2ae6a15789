// Which pieces of a torrent the session asks for first: the read-ahead window of each stream,
// the one piece with a far deadline that keeps a deadline always held, and the windows of
// streams that ended, kept a moment for the next one. Plain values and arithmetic with nothing
// of the session: the swarm applies to libtorrent what the plan decides.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace xl::cloud {

// About this much of a file ahead of its reader is asked for first, within these bounds.
inline constexpr std::int64_t kReadAheadBytes = 8 << 20;
inline constexpr int kMinReadAhead = 4;
inline constexpr int kMaxReadAhead = 64;
// Deadlines a window's pieces get: this much later for each piece after the first.
inline constexpr int kWindowStepMs = 100;
// The far deadline: an hour.
inline constexpr int kFarDeadlineMs = 3'600'000;
// How long the window of a stream that ended stays held for the next one.
inline constexpr auto kLinger = std::chrono::seconds(3);

// The pieces [first, end) of a torrent.
struct PieceRange {
    int first = 0;
    int end = 0;

    bool operator==(const PieceRange&) const = default;
};

// The piece that holds byte offset of the torrent.
int PieceAt(std::int64_t offset, std::int64_t piece_length);
// The pieces that hold a file of size bytes at offset in the torrent; none for an empty file.
PieceRange FilePieces(std::int64_t offset, std::int64_t size, std::int64_t piece_length);
// How many pieces a stream holds deadlines on, from the one under its reader on.
int ReadAheadPieces(std::int64_t piece_length);
// The window of a reader at piece: length pieces, none from stop on (the end of what it reads,
// or of the torrent).
PieceRange ReadAheadWindow(int piece, int length, int stop);
// The deadline of a piece in window: the one under the reader first, the rest in order.
int WindowDeadlineMs(int piece, const PieceRange& window);
// The last missing piece of the last wanted file that misses one; wanted in file order.
std::optional<int> LastMissingPiece(const std::vector<PieceRange>& wanted,
                                    const std::vector<bool>& have);

// One torrent's deadlines: how many streams hold each piece, the windows that linger, and the
// far-deadline piece.
class PiecePlan {
  public:
    using Clock = std::chrono::steady_clock;

    // A stream holds window; returns the pieces that nobody held before, which get a deadline.
    std::vector<int> Hold(const PieceRange& window);
    // A stream lets window go; returns the pieces that nobody holds any more.
    std::vector<int> Release(const PieceRange& window);
    bool Holds(int piece) const { return holders_.count(piece) > 0; }
    std::size_t HeldCount() const { return holders_.size(); }
    std::vector<int> HeldPieces() const;

    // A stream ended at now holding window: it stays held until kLinger later.
    void Linger(const PieceRange& window, Clock::time_point now);
    // Windows linger and their time is up.
    bool LingerOver(Clock::time_point now) const;
    // The lingering windows, which are let go of now.
    std::vector<PieceRange> TakeLingering();

    // libtorrent cancels every request it has out when a deadline is set while it holds none,
    // and some peers never answer a cancel: while a wanted file misses pieces, the last missing
    // one has a far deadline. It stands while that piece is still missing, or while nothing
    // is; else ChooseFarPiece picks the next (wanted in file order) and returns it.
    bool FarPieceStands(const std::vector<bool>& have) const;
    std::optional<int> ChooseFarPiece(const std::vector<PieceRange>& wanted,
                                      const std::vector<bool>& have);
    bool IsFarPiece(int piece) const { return far_piece_ == piece; }
    // The far piece is chosen anew: its deadline was lost, or the pieces on disk are new.
    void ForgetFarPiece() { far_piece_ = kChooseAgain; }
    // Another file is wanted: pieces may be missing again.
    void WantMore();

  private:
    static constexpr int kChooseAgain = -1;
    static constexpr int kAllThere = -2;

    std::map<int, int> holders_;  // piece -> streams holding a deadline on it
    std::vector<PieceRange> lingering_;
    Clock::time_point linger_until_;
    int far_piece_ = kChooseAgain;
};

}  // namespace xl::cloud
