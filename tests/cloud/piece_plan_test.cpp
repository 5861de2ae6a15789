// The swarm's piece plan alone, without a session: which pieces a file and a reader's window
// cover, which piece carries the far deadline, how streams share deadlines and how long the
// window of an ended one lingers.
#include "cloud/swarm/piece_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "cloud/swarm/piece_stream.h"

namespace xl::cloud {

void PrintTo(const PieceRange& range, std::ostream* os) {
    *os << "[" << range.first << ", " << range.end << ")";
}

namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;

TEST(PiecePlanTest, FilesCoverThePiecesTheirBytesLieIn) {
    struct Case {
        std::int64_t offset, size, piece_length;
        PieceRange pieces;
    };
    const Case cases[] = {
        {0, 0, 32 * kKiB, {0, 0}},                  // empty: nothing
        {5 * 32 * kKiB, 0, 32 * kKiB, {0, 0}},      // empty in the middle too
        {0, 1, 32 * kKiB, {0, 1}},                  // one byte
        {0, 32 * kKiB, 32 * kKiB, {0, 1}},          // exactly one piece
        {0, 32 * kKiB + 1, 32 * kKiB, {0, 2}},      // one byte into the next
        {32 * kKiB - 1, 2, 32 * kKiB, {0, 2}},      // two bytes across a boundary
        {64 * kKiB, 32 * kKiB, 32 * kKiB, {2, 3}},  // a later file on a boundary
        {100, 10'000, 4 * kMiB, {0, 1}},            // small file in a big piece
        {3 * kMiB, 2 * kMiB, 1 * kMiB, {3, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " + " << c.size << " / " << c.piece_length);
        EXPECT_EQ(FilePieces(c.offset, c.size, c.piece_length), c.pieces);
    }
}

TEST(PiecePlanTest, TheReadAheadIsAboutEightMegabytesWithinBounds) {
    const std::pair<std::int64_t, int> cases[] = {
        {16 * kKiB, 64},  // 512 pieces would be too many
        {128 * kKiB, 64}, {256 * kKiB, 32}, {1 * kMiB, 8},
        {2 * kMiB, 4},    {4 * kMiB, 4},  // two pieces would be too few
        {16 * kMiB, 4},   {0, 64},        // a broken piece length of 0 counts as 1 byte
    };
    for (const auto& [piece_length, pieces] : cases)
        EXPECT_EQ(ReadAheadPieces(piece_length), pieces) << piece_length;
}

TEST(PiecePlanTest, AWindowStartsUnderTheReaderAndEndsWithTheStream) {
    struct Case {
        std::int64_t start, piece_length;
        int pieces;
        std::uint64_t pos, end;
        PieceRange window;
    };
    const std::int64_t p = 32 * kKiB;  // 64 pieces of read-ahead
    const Case cases[] = {
        {0, p, 1000, 0, 1000 * p, {0, 64}},
        {0, p, 1000, 10 * p + 5, 1000 * p, {10, 74}},
        {0, p, 1000, 0, 20 * p, {0, 20}},            // a short range: no deadline past its end
        {0, p, 1000, 0, 20 * p + 1, {0, 21}},        // one byte into piece 20
        {0, p, 100, 90 * p, 1000 * p, {90, 100}},    // the torrent's last pieces
        {3 * p + 7, p, 1000, 0, 1000 * p, {3, 67}},  // a file that starts inside a piece
        {3 * p + 7, p, 1000, p - 7, 2 * p, {4, 6}},
        {0, 4 * kMiB, 1000, 0, 1000 * 4 * kMiB, {0, 4}},  // big pieces: at least four
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.start << "/" << c.piece_length << " at " << c.pos << " to " << c.end);
        const StreamFile file{c.start, c.piece_length, c.pieces, {}};
        EXPECT_EQ(StreamWindow(file, c.pos, c.end), c.window);
    }
}

TEST(PiecePlanTest, AWindowsPiecesAreDueInOrder) {
    const PieceRange window{10, 74};
    EXPECT_EQ(WindowDeadlineMs(10, window), 0);
    EXPECT_EQ(WindowDeadlineMs(11, window), kWindowStepMs);
    EXPECT_EQ(WindowDeadlineMs(73, window), 63 * kWindowStepMs);
}

// have as a string: '1' a piece on disk, '0' one missing.
std::vector<bool> Have(const std::string& bits) {
    std::vector<bool> out;
    for (const char c : bits) out.push_back(c == '1');
    return out;
}

TEST(PiecePlanTest, TheFarPieceIsTheLastMissingOneOfTheLastWantedFile) {
    struct Case {
        std::vector<PieceRange> wanted;
        std::string have;
        std::optional<int> piece;
    };
    const Case cases[] = {
        {{{0, 4}, {4, 8}}, "00000000", 7},
        {{{0, 4}, {4, 8}}, "00000001", 6},
        {{{0, 4}, {4, 8}}, "00001111", 3},  // the last file is whole: the one before it
        {{{0, 4}, {4, 8}}, "11111111", std::nullopt},
        {{{0, 4}, {0, 0}}, "01111111", 0},     // an empty file covers nothing
        {{{2, 3}}, "00100000", std::nullopt},  // pieces of unwanted files do not count
        {{}, "00000000", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.have);
        EXPECT_EQ(LastMissingPiece(c.wanted, Have(c.have)), c.piece);
    }
}

TEST(PiecePlanTest, TheFarPieceStandsUntilItArrivesOrMoreIsWanted) {
    PiecePlan plan;
    const std::vector<PieceRange> wanted{{0, 4}};
    EXPECT_FALSE(plan.FarPieceStands(Have("0000")));  // nothing chosen yet
    EXPECT_EQ(plan.ChooseFarPiece(wanted, Have("0000")), 3);
    EXPECT_TRUE(plan.IsFarPiece(3));
    EXPECT_TRUE(plan.FarPieceStands(Have("0110")));   // still missing
    EXPECT_FALSE(plan.FarPieceStands(Have("0001")));  // arrived: the next one is chosen
    EXPECT_EQ(plan.ChooseFarPiece(wanted, Have("0001")), 2);
    EXPECT_EQ(plan.ChooseFarPiece(wanted, Have("1111")), std::nullopt);
    EXPECT_FALSE(plan.IsFarPiece(2));
    EXPECT_TRUE(plan.FarPieceStands(Have("1111")));  // all there: nothing to choose
    EXPECT_TRUE(plan.FarPieceStands(Have("0000")));  // ... until told otherwise
    plan.WantMore();
    EXPECT_FALSE(plan.FarPieceStands(Have("0000")));
    EXPECT_EQ(plan.ChooseFarPiece(wanted, Have("0000")), 3);
    plan.ForgetFarPiece();  // its deadline was lost
    EXPECT_FALSE(plan.FarPieceStands(Have("0000")));
}

TEST(PiecePlanTest, APieceKeepsItsDeadlineWhileAnyStreamHoldsIt) {
    PiecePlan plan;
    EXPECT_EQ(plan.Hold({0, 4}), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(plan.Hold({2, 6}), (std::vector<int>{4, 5}));  // 2 and 3 have one already
    EXPECT_EQ(plan.HeldCount(), 6u);
    EXPECT_EQ(plan.Release({0, 4}), (std::vector<int>{0, 1}));
    EXPECT_TRUE(plan.Holds(2));
    EXPECT_FALSE(plan.Holds(1));
    EXPECT_EQ(plan.Release({7, 9}), std::vector<int>{});  // held by nobody: nothing happens
    EXPECT_EQ(plan.Release({2, 6}), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(plan.HeldCount(), 0u);
    EXPECT_EQ(plan.Hold({5, 5}), std::vector<int>{});  // an empty window holds nothing
    EXPECT_EQ(plan.Hold({9, 7}), std::vector<int>{});
}

TEST(PiecePlanTest, EndedWindowsLingerTogetherUntilTheLastEndedOneIsDue) {
    using namespace std::chrono_literals;
    PiecePlan plan;
    const PiecePlan::Clock::time_point t0{};
    EXPECT_FALSE(plan.LingerOver(t0 + 1h));  // nothing lingers
    plan.Linger({0, 4}, t0);
    EXPECT_FALSE(plan.LingerOver(t0 + kLinger - 1ms));
    EXPECT_TRUE(plan.LingerOver(t0 + kLinger));
    plan.Linger({8, 12}, t0 + 2s);  // a second stream ends: both wait for its time
    EXPECT_FALSE(plan.LingerOver(t0 + kLinger));
    EXPECT_TRUE(plan.LingerOver(t0 + 2s + kLinger));
    EXPECT_EQ(plan.TakeLingering(), (std::vector<PieceRange>{{0, 4}, {8, 12}}));
    EXPECT_FALSE(plan.LingerOver(t0 + 1h));
    EXPECT_TRUE(plan.TakeLingering().empty());
}

}  // namespace
}  // namespace xl::cloud
