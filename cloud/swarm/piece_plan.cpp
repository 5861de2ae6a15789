/*
 * Turns byte positions into half-open piece ranges and counts how many streams hold each piece.
 * PiecePlan adds the ranges up in holders_, so each Hold needs a Release of the same window; both
 * return just the pieces whose count left or reached zero. Lingering windows stay counted until
 * they are taken and released.
 */
#include "cloud/swarm/piece_plan.h"

#include <algorithm>

namespace xl::cloud {

int PieceAt(std::int64_t offset, std::int64_t piece_length) {
    return static_cast<int>(offset / std::max<std::int64_t>(piece_length, 1));
}

PieceRange FilePieces(std::int64_t offset, std::int64_t size, std::int64_t piece_length) {
    if (size <= 0) return {};
    // The last byte, not the one after it, picks the last piece. With 64-byte pieces, offset 100
    // and size 50 cover bytes 100 to 149, so the range is {1, 3}.
    return {PieceAt(offset, piece_length), PieceAt(offset + size - 1, piece_length) + 1};
}

int ReadAheadPieces(std::int64_t piece_length) {
    // Pieces of 256 KiB give 32; 16 KiB would give 512 and is cut to 64, and 4 MiB would give 2
    // and is raised to 4.
    return static_cast<int>(std::clamp<std::int64_t>(
        kReadAheadBytes / std::max<std::int64_t>(piece_length, 1), kMinReadAhead, kMaxReadAhead));
}

PieceRange ReadAheadWindow(int piece, int length, int stop) {
    return {piece, std::min(piece + length, stop)};
}

int WindowDeadlineMs(int piece, const PieceRange& window) {
    return (piece - window.first) * kWindowStepMs;
}

std::optional<int> LastMissingPiece(const std::vector<PieceRange>& wanted,
                                    const std::vector<bool>& have) {
    for (auto file = wanted.rbegin(); file != wanted.rend(); ++file)
        for (int p = file->end - 1; p >= file->first; --p)
            if (!have[static_cast<std::size_t>(p)]) return p;
    return std::nullopt;
}

std::vector<int> PiecePlan::Hold(const PieceRange& window) {
    std::vector<int> fresh;
    for (int p = window.first; p < window.end; ++p)
        if (holders_[p]++ == 0) fresh.push_back(p);
    return fresh;
}

std::vector<int> PiecePlan::Release(const PieceRange& window) {
    std::vector<int> freed;
    for (int p = window.first; p < window.end; ++p) {
        const auto it = holders_.find(p);
        if (it == holders_.end() || --it->second > 0) continue;
        holders_.erase(it);
        freed.push_back(p);
    }
    return freed;
}

std::vector<int> PiecePlan::HeldPieces() const {
    std::vector<int> out;
    out.reserve(holders_.size());
    for (const auto& [piece, n] : holders_) out.push_back(piece);
    return out;
}

void PiecePlan::Linger(const PieceRange& window, Clock::time_point now) {
    lingering_.push_back(window);
    // One time serves all lingering windows, so a stream that ends later prolongs the earlier ones
    // too.
    linger_until_ = now + kLinger;
}

bool PiecePlan::LingerOver(Clock::time_point now) const {
    return !lingering_.empty() && now >= linger_until_;
}

std::vector<PieceRange> PiecePlan::TakeLingering() {
    std::vector<PieceRange> out;
    // The counts in holders_ stay as they are: each window returned still needs a Release, or its
    // pieces remain held.
    out.swap(lingering_);
    return out;
}

bool PiecePlan::FarPieceStands(const std::vector<bool>& have) const {
    if (far_piece_ == kAllThere) return true;
    return far_piece_ >= 0 && !have[static_cast<std::size_t>(far_piece_)];
}

std::optional<int> PiecePlan::ChooseFarPiece(const std::vector<PieceRange>& wanted,
                                             const std::vector<bool>& have) {
    const auto piece = LastMissingPiece(wanted, have);
    far_piece_ = piece ? *piece : kAllThere;
    return piece;
}

void PiecePlan::WantMore() {
    // A far piece already chosen is kept; only the all-there mark is reset, which FarPieceStands
    // would otherwise go on accepting.
    if (far_piece_ == kAllThere) far_piece_ = kChooseAgain;
}

}  // namespace xl::cloud
