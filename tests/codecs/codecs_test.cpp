#include <gtest/gtest.h>

#include "links/codecs.h"
#include "platform/ansi_literal.h"

namespace xl {
namespace {

const Text kZhong = "\xD6\xD0";  // 中 in GBK

struct Case {
    std::string in;
    std::string out;
};

TEST(UrlEncode, EscapesPunctuationAndUtf8OfDoubleByteCharacters) {
    const Case cases[] = {
        {"a b", "a b"},
        {"a:b/c?d=1", "a%3Ab%2Fc%3Fd%3D1"},
        {"\t\n\r", "%09%0A%0D"},
        {kZhong, "%E4%B8%AD"},
        {"\x7F\x01\x1B", "\x7F\x01\x1B"},  // DEL and other controls stay
        {"!~[]{}@`", "%21%7E%5B%5D%7B%7D%40%60"},
        {"AZaz09", "AZaz09"},
        {"x\xD6", "x%3F"},  // a lead byte with nothing after it
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

TEST(UrlEncodeAnsi, EscapesEveryByteButLettersAndDigits) {
    const Case cases[] = {
        {"a b+" + kZhong, "a%20b%2B%D6%D0"},
        {"\n", "%0A"},
        {"\x01", "%01"},
        {"Az9-_.~", "Az9%2D%5F%2E%7E"},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlEncodeAnsi(c.in), c.out) << c.in;
}

TEST(UrlDecode, DecodesEscapesWithoutValidation) {
    const Case cases[] = {
        {"%e4%b8%ad", "\xE4\xB8\xAD"},
        {"a+b", "a+b"},
        {"%41%42", "AB"},
        {"%00x", "x"},    // a zero byte is dropped
        {"%G1", "\xF1"},  // G counts as -1: (16 * -1 + 1) mod 256
        {"%%41",
         "\xF4"
         "1"},             // "%" counts as -1 too, then "1" stays
        {"ab%4", "ab%4"},  // fewer than two bytes after "%": kept as it is
        {"ab%", "ab%"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

TEST(UrlDecodeUtf8, GivesLocalCodePage) {
    EXPECT_EQ(UrlDecodeUtf8("%e4%b8%ad"), kZhong);
    EXPECT_EQ(UrlDecodeUtf8("%E7%AC%AC1%E9%9B%86.webm"), Ansi("第1集.webm"));
    EXPECT_EQ(UrlDecodeUtf8("%F0%9F%98%80"), "?");  // no such character in GBK
    EXPECT_EQ(UrlDecodeUtf8("a%C3"), "a?");         // broken UTF-8
}

TEST(Base64, EncodesStandardAlphabetWithPadding) {
    const Case cases[] = {{"abc", "YWJj"},
                          {"a", "YQ=="},
                          {"ab", "YWI="},
                          {"", ""},
                          {std::string("\0\xFF\xFE", 3), "AP/+"}};
    for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.in), c.out);
}

TEST(Base64, DecodesWithBlanksShortGroupsAndForeignBytes) {
    const Case cases[] = {
        {"YW Jj\r\n", "abc"},
        {"YQ==", "a"},
        {"YQ", "a"},
        {"YWI", "ab"},
        {"Y", ""},  // one character completes no byte
        {"AP/+", std::string("\0\xFF\xFE", 3)},
        {"AP_-", std::string("\0\xFF\xFE", 3)},  // URL-safe alphabet
        {"YW\nJj", "abc"},                       // a lone LF is skipped
        {"YQ==YWJj", "a"},                       // "=" ends the input
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.in), c.out) << c.in;
}

TEST(Base64, PumpRunsAtABoundedRate) {
    const std::string big = Base64Encode(std::string(1 << 20, 'x'));
    int calls = 0;
    const Bytes out = Base64Decode(big, [&] { ++calls; });
    EXPECT_EQ(out, std::string(1 << 20, 'x'));
    EXPECT_GT(calls, 0);
    EXPECT_LT(calls, 100);
}

TEST(TextBetween, CutsBetweenFirstStartAndNextEnd) {
    struct {
        std::string text, start, end, out;
    } cases[] = {
        {"x((abc))y", "((", "))", "abc"},  {"x((abc))y", "[[", "))", ""},
        {"x))((abc", "((", "))", ""},      {"(())", "((", "))", ""},
        {"a((b))c((d))", "((", "))", "b"}, {"ABC", "a", "c", ""},  // letter case counts
    };
    for (const auto& c : cases) EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.out) << c.text;
}

TEST(AnsiConversions, RoundTripAndTerminators) {
    EXPECT_EQ(AnsiToWide(""), std::string("\0\0", 2));
    EXPECT_EQ(AnsiToWide("A" + kZhong), std::string("A\0\x2D\x4E\0\0", 6));
    EXPECT_EQ(WideToAnsi(std::string("A\0\x2D\x4E\0\0B\0", 8)), "A" + kZhong);  // stops at zero
    EXPECT_EQ(AnsiToUtf8(kZhong), "\xE4\xB8\xAD");
    EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC"), "\x80");  // the euro sign of code page 936
    EXPECT_EQ(Utf8ToAnsi("ab\0cd"), "ab");
    EXPECT_EQ(WideToAnsi(std::string("\x3D\xD8\x00\xDE", 4)), "?");  // emoji: not in GBK
}

}  // namespace
}  // namespace xl
