#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace xl::codepage {
namespace {

TEST(Codepage, Cp936RoundTripsThroughUtf16AndUtf8) {
    const std::string gbk = "A\xD6\xD0\xCE\xC4\x80";  // A 中 文 €
    EXPECT_EQ(AnsiToUtf16(gbk), u"A中文€");
    EXPECT_EQ(Utf16ToAnsi(u"A中文€"), gbk);
    EXPECT_EQ(AnsiToUtf8(gbk), "A中文€");
    EXPECT_EQ(Utf8ToAnsi("A中文€"), gbk);
}

TEST(Codepage, UnconvertibleInputIsReplacedNotReported) {
    EXPECT_EQ(Utf16ToAnsi(u"a😀b"), "a?b");                      // not in GBK: the default character
    EXPECT_EQ(Utf16ToAnsi(std::u16string(1, u'\xD800')), "?");  // lone surrogate
    EXPECT_EQ(AnsiToUtf16("a\xD6"), u"a?");                     // lead byte at the end
    EXPECT_EQ(AnsiToUtf16("\xFF"), u"?");
    EXPECT_EQ(Utf8ToUtf16("a\xC3(b"), u"a\uFFFD(b");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
}

TEST(Codepage, LongInputsAndThreads) {
    std::string big;
    for (int i = 0; i < 100000; ++i) big += "\xD6\xD0x";
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(big)), big);
    std::vector<std::thread> workers;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                if (AnsiToUtf8("\xD6\xD0") != "中") ++bad;
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace xl::codepage

// The table-driven conversions against the iconv loop they replaced (codecs/legacy_codecs.h),
// exhaustively where the input space is small and on random mixtures with a fixed seed.
#include <random>

#include "codecs/legacy_codecs.h"

namespace xl::codepage {
namespace {

std::string Hex(std::string_view s) {
    std::string out;
    for (const char c : s) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 15];
        out += ' ';
    }
    return out;
}

// Compares all six conversions on a CP936 or UTF-8 input and the UTF-16 reading of its bytes.
int Mismatches(std::string_view bytes) {
    int bad = 0;
    auto expect = [&](bool same, const char* what) {
        if (!same && ++bad < 4) ADD_FAILURE() << what << " differs on " << Hex(bytes);
    };
    expect(AnsiToUtf16(bytes) == legacy::AnsiToUtf16(bytes), "AnsiToUtf16");
    expect(AnsiToUtf8(bytes) == legacy::Utf16ToUtf8(legacy::AnsiToUtf16(bytes)), "AnsiToUtf8");
    expect(Utf8ToUtf16(bytes) == legacy::Utf8ToUtf16(bytes), "Utf8ToUtf16");
    expect(Utf8ToAnsi(bytes) == legacy::Utf16ToAnsi(legacy::Utf8ToUtf16(bytes)), "Utf8ToAnsi");
    const std::u16string wide =
        legacy::FromUtf16Le(std::string(bytes.substr(0, bytes.size() & ~size_t{1})));
    expect(Utf16ToAnsi(wide) == legacy::Utf16ToAnsi(wide), "Utf16ToAnsi");
    expect(Utf16ToUtf8(wide) == legacy::Utf16ToUtf8(wide), "Utf16ToUtf8");
    return bad;
}

TEST(CodepageOracle, EveryOneAndTwoByteInput) {
    int bad = 0;
    for (int a = 0; a < 256; ++a) {
        bad += Mismatches(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b)
            bad += Mismatches(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
    EXPECT_EQ(bad, 0);
}

TEST(CodepageOracle, EveryUtf16UnitAndSupplementaryCharacter) {
    int bad = 0;
    for (int u = 0; u < 0x10000; ++u) {
        const std::u16string one(1, static_cast<char16_t>(u));
        const std::u16string in_text = u"A" + one + u"B";
        if (Utf16ToAnsi(in_text) != legacy::Utf16ToAnsi(in_text) ||
            Utf16ToUtf8(in_text) != legacy::Utf16ToUtf8(in_text)) {
            if (++bad < 4) ADD_FAILURE() << "U+" << std::hex << u;
        }
    }
    for (char32_t cp = 0x10000; cp < 0x110000; cp += (cp >= 0xE0000 && cp < 0xE0100) ? 1 : 61) {
        const char16_t pair[] = {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                                 static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)), u'x'};
        const std::u16string_view in(pair, 3);
        if (Utf16ToAnsi(in) != legacy::Utf16ToAnsi(in) ||
            Utf16ToUtf8(in) != legacy::Utf16ToUtf8(in)) {
            if (++bad < 4) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
        }
    }
    EXPECT_EQ(bad, 0);
}

// Every lead byte with every second byte and a choice of third and fourth bytes that covers
// continuation bytes at their limits, ASCII, new lead bytes and the end of input.
TEST(CodepageOracle, Utf8SequencesOfThreeAndFourBytes) {
    const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                   0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
    int bad = 0;
    for (int a = 0xC0; a < 0x100; ++a)
        for (int b = 0; b < 0x100; ++b)
            for (const unsigned char c : tails) {
                std::string in{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                bad += Mismatches(in);
                if (a >= 0xF0 && (b & 0xC0) == 0x80)
                    for (const unsigned char d : tails)
                        bad += Mismatches(in + static_cast<char>(d));
            }
    EXPECT_EQ(bad, 0);
}

// Random mixtures of ASCII, valid and invalid CP936 pairs, UTF-8 of all lengths, stray bytes and
// surrogate halves, 20,000 of them from a fixed seed.
TEST(CodepageOracle, RandomMixtures) {
    std::mt19937 rng(20261213);
    const std::string pieces[] = {"a",
                                  "\xD6\xD0",
                                  "\x80",
                                  "\xFF",
                                  "\x81\x20",
                                  "\xE4\xB8\xAD",
                                  "\xF0\x9F\x98\x80",
                                  "\xF3\xA0\x80\x81",
                                  "\xED\xA0\x80",
                                  "\xC3",
                                  "\xBF",
                                  std::string(1, '\0'),
                                  "\xFE\xFE",
                                  "\xA1\xA4"};
    int bad = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string in;
        const int len = static_cast<int>(rng() % 24);
        for (int k = 0; k < len; ++k) {
            if (rng() % 3 == 0) {
                in += static_cast<char>(rng());
            } else {
                in += pieces[rng() % std::size(pieces)];
            }
        }
        bad += Mismatches(in);
    }
    EXPECT_EQ(bad, 0);
}

// Long runs of input that cannot be converted: the result is known without the oracle, which
// takes seconds on them; a shorter run is checked against the oracle too.
TEST(Codepage, LongRunsOfBadInput) {
    constexpr size_t kRun = 1 << 20;
    // EXPECT_TRUE: a failure should not print megabytes.
    EXPECT_TRUE(Utf8ToAnsi(std::string(kRun, '\xFF')) == std::string(kRun, '?'));
    EXPECT_TRUE(Utf8ToUtf16(std::string(kRun, '\xFF')) == std::u16string(kRun, u'\xFFFD'));
    EXPECT_TRUE(AnsiToUtf16(std::string(kRun, '\xFF')) == std::u16string(kRun, u'?'));
    EXPECT_TRUE(AnsiToUtf8(std::string(kRun, '\xFF')) == std::string(kRun, '?'));
    std::u16string pairs;
    for (size_t i = 0; i < kRun / 2; ++i) pairs += u"\xD83D\xDE00";  // 😀, one "?" each
    EXPECT_TRUE(Utf16ToAnsi(pairs) == std::string(kRun / 2, '?'));
    EXPECT_TRUE(Utf16ToAnsi(std::u16string(kRun, u'\xDC00')) == std::string(kRun, '?'));
    std::string replacements;
    for (size_t i = 0; i < kRun; ++i) replacements += "\xEF\xBF\xBD";
    EXPECT_TRUE(Utf16ToUtf8(std::u16string(kRun, u'\xD800')) == replacements);
    std::string mixed;
    for (int i = 0; i < 3000; ++i) mixed += "\xFF\x81\x20\xF0\x9F\x98\x80\xC3";
    EXPECT_EQ(Mismatches(mixed), 0);
}

}  // namespace
}  // namespace xl::codepage
