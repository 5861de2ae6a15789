// Pure parts of the service: ranges, the command line.
#include <gtest/gtest.h>

#include "cloud/http/byte_range.h"
#include "cloud/library/info_hash.h"
#include "cloud/media/media_info.h"
#include "cloud/service_config.h"
#include "cloud/vod/subfile_listing.h"

namespace xl::cloud {
namespace {

// Every header is resolved against a size of 100, so offsets run from 0 to 99 and both ends of a
// range count: "bytes= 10 - 19" is 19 - 10 + 1 = 10 bytes. Ends past the size are clipped, not
// refused: "bytes=50-5000" keeps 50 bytes, and the suffix "bytes=-1000" becomes a part from 0 with
// all 100.
TEST(CloudByteRange, CheckedAgainstTheSize) {
    struct Case {
        const char* header;
        ByteRange::Kind kind;
        std::uint64_t first, length;
    };
    // An absent header and a list of ranges both fall back to the whole file, while a malformed
    // range, a start at or past the size, or another unit is unsatisfiable.
    const Case cases[] = {
        {"", ByteRange::kWhole, 0, 0},
        {"bytes=0-0", ByteRange::kPart, 0, 1},
        {"bytes=10-", ByteRange::kPart, 10, 90},
        {"Bytes= 10 - 19 ", ByteRange::kPart, 10, 10},
        {"BYTES=1-2", ByteRange::kPart, 1, 2},
        {"bytes=-10", ByteRange::kPart, 90, 10},
        {"bytes=-1000", ByteRange::kPart, 0, 100},
        {"bytes=50-5000", ByteRange::kPart, 50, 50},
        {"bytes=0-1,5-9", ByteRange::kWhole, 0, 0},
        {"bytes=100-", ByteRange::kUnsatisfiable, 0, 0},
        {"bytes=-0", ByteRange::kUnsatisfiable, 0, 0},
        {"bytes=5-4", ByteRange::kUnsatisfiable, 0, 0},
        {"bytes=-", ByteRange::kUnsatisfiable, 0, 0},
        {"bytes=x-", ByteRange::kUnsatisfiable, 0, 0},
        {"bytes=+1-", ByteRange::kUnsatisfiable, 0, 0},
        {"bytes=99999999999999999999999-", ByteRange::kUnsatisfiable, 0, 0},
        {"items=0-1", ByteRange::kUnsatisfiable, 0, 0},
        // Only letters fold: a control byte is no "=" (0x1D | 0x20 is one).
        {"bytes\x1d"
         "0-1",
         ByteRange::kUnsatisfiable, 0, 0},
    };
    for (const auto& c : cases) {
        const ByteRange r = ResolveByteRange(c.header, 100);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        // The zeros in the other rows are fillers; for those the kind alone is the result.
        if (c.kind == ByteRange::kPart) {
            EXPECT_EQ(r.first, c.first) << c.header;
            EXPECT_EQ(r.length, c.length) << c.header;
        }
    }
    // With a size of 0 there is no last byte, so even a suffix range, which is otherwise clipped
    // to fit, cannot be met.
    EXPECT_EQ(ResolveByteRange("bytes=-5", 0).kind, ByteRange::kUnsatisfiable);
}

TEST(CloudInfoHash, HexAndBase32FormsGiveUpperHex) {
    const std::string hex = "0123456789ABCDEF0123456789ABCDEF01234567";
    struct Case {
        std::string text;
        std::optional<std::string> hash;
    };
    // Base32 packs 5 bits a character, so 32 characters carry the same 160 bits as 40 hex digits:
    // "a" is 0 and "7" is 31, giving all zeros and all F. "1" is outside the base32 alphabet, and
    // 39 characters fit neither form.
    const std::vector<Case> cases = {
        {hex, hex},
        {"0123456789abcdef0123456789abcdef01234567", hex},
        {std::string(32, 'a'), std::string(40, '0')},
        {std::string(32, '7'), std::string(40, 'F')},
        {"0123456789abcdef0123456789abcdef0123456g", std::nullopt},
        {std::string(32, '1'), std::nullopt},
        {hex.substr(1), std::nullopt},
        {"", std::nullopt},
    };
    // A refusal is an empty optional, distinct from an optional holding an empty string.
    for (const auto& c : cases) EXPECT_EQ(NormalizeInfoHash(c.text), c.hash) << c.text;
    EXPECT_EQ(Sha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(CloudListingNames, OnlyUnreservedBytesStay) {
    // A space must become %20 and not "+", and "%" itself is escaped, so that decoding gives back
    // the same name.
    EXPECT_EQ(PercentEncodeName("Az09-_.~ +/%"), "Az09-_.~%20%2B%2F%25");
    EXPECT_EQ(PercentEncodeName("第1集.webm"), "%E7%AC%AC1%E9%9B%86.webm");
}

TEST(CloudCommandLine, FlagsAndMistakes) {
    // Both "--flag value" and "--flag=value" are mixed here. Port 0 is a valid web port, though
    // the front's port refuses it.
    const auto parsed = ParseCommandLine({"--bind", "0.0.0.0", "--web-port=0", "--vod-port", "9",
                                          "--notice-message", "维护", "--data", "/d"});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.config.bind_address, "0.0.0.0");
    EXPECT_EQ(parsed.config.web_port, 0);
    EXPECT_EQ(parsed.config.vod_port, 9);
    EXPECT_EQ(parsed.config.notice[kMessage], "维护");
    EXPECT_EQ(parsed.config.data_dir, "/d");
    EXPECT_TRUE(ParseCommandLine({"--help"}).show_help);
    // One mistake a row: a port above 65535, a port that is no number, an unknown flag, a flag
    // without its value, and a "|" in the notice title.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--web-port", "70000"},
                                                                 {"--vod-port", "x"},
                                                                 {"--nope"},
                                                                 {"--data"},
                                                                 {"--notice-title", "a|b"}})
        EXPECT_NE(ParseCommandLine(bad).error, "") << bad[0];
}

// The front's address goes into links as it stands: a host and a port, nothing else.
TEST(CloudCommandLine, FrontIsAHostAndAPort) {
    // An IPv6 host keeps its brackets, so it can stand before ":port" in a link. Both 0 and 65535
    // are refused as ports.
    const struct {
        const char* given;
        const char* host;  // null: refused
        int port;
    } cases[] = {{"vod.example.com:18600", "vod.example.com", 18600},
                 {"10.0.0.7:80", "10.0.0.7", 80},
                 {"[::1]:8000", "[::1]", 8000},
                 {"x:0", nullptr, 0},
                 {"x:65535", nullptr, 0},
                 {":80", nullptr, 0},
                 {"a b:80", nullptr, 0},
                 {"a/b:80", nullptr, 0},
                 {"a\"><script>:80", nullptr, 0},
                 {"host", nullptr, 0}};
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine({"--front", c.given});
        EXPECT_EQ(parsed.error.empty(), c.host != nullptr) << c.given;
        // A refused row has no host or port to compare.
        if (!c.host) continue;
        EXPECT_EQ(parsed.config.front_host, c.host);
        EXPECT_EQ(parsed.config.front_port, c.port);
    }
}

// A torrent file's conversion lives under its info hash, where a front routes the torrent.
TEST(CloudHlsRoot, ATorrentFilesConversionNamesItsHash) {
    const std::string hash(40, 'A');
    const auto file = ParseMediaSource("/media/" + hash + "/3");
    ASSERT_TRUE(file);
    // The key comes from the parsed source itself, so this fixes the folder layout and not the
    // key's format.
    EXPECT_EQ(HlsRoot(*file), "/hls/" + hash + "/" + file->Key());
    const auto ftp = ParseMediaSource("/ftp-media?u=ftp%3A%2F%2Fh%2Fa.avi");
    ASSERT_TRUE(ftp);
    // An FTP source has no info hash, so its key stands directly under "/hls/".
    EXPECT_EQ(HlsRoot(*ftp), "/hls/" + ftp->Key());
    // The first number follows "a" and the second "s"; with both at -1 the folder is plain "an".
    // The base ends in "/", so a file name can be appended as it is.
    EXPECT_EQ(HlsBase("/hls/k", {-1, -1}), "/hls/k/an/");
    EXPECT_EQ(HlsBase("/hls/k", {2, 5}), "/hls/k/a2s5/");
}

}  // namespace
}  // namespace xl::cloud
