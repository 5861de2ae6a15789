/*
 * Converts between code page 936, UTF-16 and UTF-8 and compares the exact bytes, in both
 * directions. Input that cannot be converted has to come out with a replacement character, and
 * long input or parallel calls must not change a result.
 */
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
    // C3 opens a two-byte sequence that "(" cannot continue, so only C3 is replaced and "("
    // survives.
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
    // bad is read only after every worker has ended.
    for (auto& w : workers) w.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace xl::codepage
