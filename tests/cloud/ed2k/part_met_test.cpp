/*
 * Builds .part.met images byte by byte and checks what ParsePartMet makes of them, then tries
 * ReadyFrom on gap lists filled in by hand and ReadPartMet on a file on disk. MetFile collects
 * encoded tags through chained calls and counts them; Bytes() then puts the header, part hashes
 * and tag count in front. The builder checks nothing, so the same calls make both sound files and
 * broken ones.
 */
#include "cloud/ed2k/part_met.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"

namespace xl::cloud::ed2k {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
const std::string kHash = "0123456789abcdef0123456789abcdef";

// Writes the low bytes of v, least significant first: Le(0x1234, 2) gives 0x34, 0x12. Higher bits
// are dropped silently, so the width must fit the value unless a test wants it cut.
std::string Le(std::uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// Turns each pair of hex digits into one byte, in the order written, so 32 digits give the 16
// bytes of the header's hash.
std::string HashBytesOf(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A .part.met laid out as aMule's SavePartFile writes one.
class MetFile {
  public:
    // The flag sets the version byte, the integer type and the integer width together; sizes and
    // gap ends follow it, while Status stays 32 bits wide.
    explicit MetFile(bool large = false) : large_(large) {}

    MetFile& Name(const std::string& text) { return IdTag(0x01, 0x02, Le(text.size(), 2) + text); }
    MetFile& Size(std::uint64_t size) { return IdTag(0x02, IntType(), Le(size, IntWidth())); }
    MetFile& Status(std::uint32_t v) { return IdTag(0x14, 0x03, Le(v, 4)); }
    // Two tags tied together by the same key. The end is exclusive: Gap(0, 2, 4) says bytes 2 and
    // 3 are missing.
    MetFile& Gap(int key, std::uint64_t first, std::uint64_t end) {
        return GapEnd('\x09', key, first).GapEnd('\x0A', key, end);
    }
    // Writes one half of a gap, so a test can leave the other out. The tag's name is the mark byte
    // followed by the key in decimal: key 3 gives a two-byte name.
    MetFile& GapEnd(char mark, int key, std::uint64_t value) {
        const std::string name = std::string(1, mark) + std::to_string(key);
        return Raw(std::string(1, static_cast<char>(IntType())) + Le(name.size(), 2) + name +
                   Le(value, IntWidth()));
    }
    MetFile& IdTag(std::uint8_t id, std::uint8_t type, const std::string& value) {
        return Raw(std::string(1, static_cast<char>(type)) + Le(1, 2) +
                   std::string(1, static_cast<char>(id)) + value);
    }
    // Counts one tag per call, so each call must pass exactly one whole tag or the count in the
    // header no longer matches.
    MetFile& Raw(const std::string& tag) {
        tags_ += tag;
        ++count_;
        return *this;
    }
    // Zero means no override, so a false count of zero cannot be written this way.
    MetFile& CountOverride(std::uint64_t count) {
        count_override_ = count;
        return *this;
    }

    std::string Bytes(int part_hashes = 0) const {
        // The fixed header is 1 version byte, 4 of time, 16 of hash and 2 of part count, 23 in
        // all, so the part count sits at offset 21.
        std::string out(1, static_cast<char>(large_ ? 0xE2 : 0xE0));
        out += Le(1700000000, 4) + HashBytesOf(kHash) + Le(part_hashes, 2);
        for (int i = 0; i < part_hashes; ++i) out += std::string(16, static_cast<char>(i));
        out += Le(count_override_ ? count_override_ : count_, 4);
        return out + tags_;
    }

  private:
    std::uint8_t IntType() const { return large_ ? 0x0B : 0x03; }
    int IntWidth() const { return large_ ? 8 : 4; }

    bool large_;
    std::string tags_;
    std::uint64_t count_ = 0;
    std::uint64_t count_override_ = 0;
};

// What aMule writes for a download nothing of which has arrived: two names (one with a BOM),
// the size, the other fixed tags, one gap over everything.
MetFile FreshDownload(std::uint64_t size) {
    MetFile met;
    met.Name("\xEF\xBB\xBFmovie.mkv").Name("movie.mkv").Size(size).Status(0);
    return met.Gap(0, 0, size);
}

TEST(PartMet, FreshDownloadIsOneGapOverTheWholeFile) {
    const auto met = ParsePartMet(FreshDownload(1000000).Bytes(2));
    ASSERT_TRUE(met);
    EXPECT_EQ(met->hash, kHash);
    EXPECT_EQ(met->size, 1000000u);
    EXPECT_EQ(met->name, "movie.mkv");
    EXPECT_FALSE(met->paused);
    EXPECT_EQ(met->gaps, (std::vector<ByteRange>{{0, 1000000}}));
}

TEST(PartMet, LargeFileUsesSixtyFourBitValues) {
    MetFile met(/*large=*/true);
    // Offsets above 4 GiB do not fit in 32 bits, and the gaps go in with the later one first to
    // show that they come back sorted. No name tag is written: the name is then empty and the file
    // still parses.
    met.Size(5 * kGiB).Status(1).Gap(0, 4 * kGiB + 1, 5 * kGiB).Gap(1, kGiB, 2 * kGiB);
    const auto parsed = ParsePartMet(met.Bytes());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size, 5 * kGiB);
    EXPECT_TRUE(parsed->paused);
    EXPECT_EQ(parsed->name, "");
    EXPECT_EQ(parsed->gaps, (std::vector<ByteRange>{{kGiB, 2 * kGiB}, {4 * kGiB + 1, 5 * kGiB}}));
}

TEST(PartMet, GapsAreSortedMergedAndKeptWithinTheFile) {
    MetFile met;
    met.Size(1000)
        .Gap(0, 500, 600)
        .Gap(1, 100, 200)
        .Gap(2, 200, 250)    // touches the one before
        .Gap(3, 550, 700)    // overlaps
        .Gap(4, 300, 300)    // empty
        .Gap(5, 900, 5000);  // runs past the end
    const auto parsed = ParsePartMet(met.Bytes());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->gaps, (std::vector<ByteRange>{{100, 250}, {500, 700}, {900, 1000}}));
}

TEST(PartMet, OtherTagFormsAreReadPast) {
    MetFile met;
    // The parser must know the length of every value it skips: one byte too few or too many would
    // misplace the size and gap tags that follow.
    met.Raw("\x89\x15\x07")                                 // short form: u8 tag 0x15
        .Raw(std::string("\x91\x12", 2) + "x")              // short form: a one-byte string
        .IdTag(0x27, 0x07, Le(3, 4) + "abc")                // blob
        .IdTag(0x28, 0x01, std::string(16, 'h'))            // hash
        .IdTag(0x29, 0x04, std::string("\0\0\x80\x3f", 4))  // float
        .Raw(Le(0x03, 1) + Le(4, 2) + "note" + Le(7, 4))    // a named tag that is no gap
        .Size(10)
        .Gap(0, 2, 4);
    const auto parsed = ParsePartMet(met.Bytes(1));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size, 10u);
    EXPECT_EQ(parsed->gaps, (std::vector<ByteRange>{{2, 4}}));
}

// aMule removes the old file and writes the new one in place: a reader can see any prefix.
TEST(PartMet, EveryPrefixOfAFileIsRefused) {
    const std::string whole = FreshDownload(123456).Gap(1, 200000, 300000).Bytes(3);
    // Without this check, a parser that refused everything would pass the loop below. The second
    // gap lies wholly past the size of 123456 and does not make the file invalid.
    ASSERT_TRUE(ParsePartMet(whole));
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(ParsePartMet(std::string_view(whole).substr(0, n))) << n << " bytes";
}

TEST(PartMet, HostileOrForeignFilesAreRefused) {
    std::string edonkey = FreshDownload(100).Bytes();
    edonkey[0] = '\xE1';
    std::string huge_parts = MetFile().Size(100).Bytes();
    huge_parts.replace(21, 2, Le(0xFFFF, 2));  // 65535 part hashes promised, none there
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"eDonkey's own version", edonkey},
        {"no size", MetFile().Gap(0, 0, 10).Bytes()},
        {"a gap start without its end", MetFile().Size(100).GapEnd('\x09', 0, 5).Bytes()},
        {"a gap end without its start", MetFile().Size(100).GapEnd('\x0A', 3, 5).Bytes()},
        {"an unknown tag type", MetFile().Size(100).IdTag(0x30, 0x0C, "").Bytes()},
        {"more tags than bytes", MetFile().Size(100).CountOverride(0x7FFFFFFF).Bytes()},
        {"more part hashes than bytes", huge_parts},
        {"a blob longer than the file", MetFile().Size(9).IdTag(0x27, 0x07, Le(~0u, 4)).Bytes()},
        {"a string longer than the file",
         MetFile().Size(9).IdTag(0x01, 0x02, Le(0xFFFF, 2) + "ab").Bytes()},
        {"bytes beyond the bound", std::string(kMaxPartMetBytes + 1, '\xE0')},
    };
    for (const Case& c : cases) EXPECT_FALSE(ParsePartMet(c.bytes)) << c.what;
}

TEST(PartMet, ReadyFromCountsPresentBytesUpToTheNextGap) {
    PartMet met;
    met.size = 1000;
    met.gaps = {{100, 200}, {500, 600}};
    struct Case {
        std::uint64_t offset, ready;
    } cases[] = {
        {0, 100}, {99, 1},    {100, 0}, {199, 0},  {200, 300},
        {599, 0}, {600, 400}, {999, 1}, {1000, 0}, {5000, 0},
    };
    // An offset inside a gap has nothing ready, and one at or past the end gives 0 without
    // wrapping. From 200 the next gap starts at 500, so 300 bytes are ready; from 600 no gap
    // follows, so the count runs to the size, 400.
    for (const Case& c : cases) EXPECT_EQ(ReadyFrom(met, c.offset), c.ready) << c.offset;

    met.gaps = {};
    EXPECT_EQ(ReadyFrom(met, 10), 990u);
    met.gaps = {{0, 1000}};
    EXPECT_EQ(ReadyFrom(met, 10), 0u);
}

TEST(PartMet, ReadPartMetReadsTheFileAndNothingWhenMissing) {
    testkit::TempDir dir;
    const std::string path = dir.Write("001.part.met", FreshDownload(4096).Bytes());
    const auto met = ReadPartMet(path);
    ASSERT_TRUE(met);
    EXPECT_EQ(met->gaps, (std::vector<ByteRange>{{0, 4096}}));
    EXPECT_FALSE(ReadPartMet(dir.str() + "/002.part.met"));
}

}  // namespace
}  // namespace xl::cloud::ed2k
