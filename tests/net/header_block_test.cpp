/*
 * Checks the header text that goes out with a request, together with the recognition of POST and
 * the splitting of header text into lines. Blocks are compared whole, so the order of lines, their
 * letter case and their line ends all count. One parameterised test runs through a table of cases,
 * each with the caller's extra lines, the method, the body and the expected block, with the same
 * address throughout.
 */
#include <gtest/gtest.h>

#include "net/header_block.h"

namespace xl {
namespace {

const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
const std::string kLanguage = "Accept-Language: zh-cn\r\n";
const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

struct BlockCase {
    std::string name;
    // Must bring its own line ends, since the expected blocks continue straight after it.
    std::string extra;
    bool post;
    std::string body;
    std::string block;
};

// Makes a failed case appear under its name instead of as a dump of its fields.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class HeaderBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(HeaderBlock, IsBuiltInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(HttpHeaderBlock("http://h/a", c.extra, c.post, c.body), c.block);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderBlock,
    testing::Values(
        BlockCase{"Plain", "", false, "", kAccept + "Referer: http://h/a\r\n" + kLanguage},
        // A body without POST is not sent, so it adds nothing.
        BlockCase{"BodyWithoutPost", "", false, "abc",
                  kAccept + "Referer: http://h/a\r\n" + kLanguage},
        BlockCase{"ExtraFirst", "X: 1\r\n", false, "",
                  "X: 1\r\n" + kAccept + "Referer: http://h/a\r\n" + kLanguage},
        // The caller's own lines stand in for the defaults, whatever their letter case.
        BlockCase{"OwnLinesInAnyCase", "aCCEPT: text/html\r\nREFERER: r\r\naccept-language: en\r\n",
                  false, "", "aCCEPT: text/html\r\nREFERER: r\r\naccept-language: en\r\n"},
        // The search looks anywhere in the block, even inside another header's name.
        BlockCase{"FoundInsideAnotherName", "X-Accept: 1\r\n", false, "",
                  "X-Accept: 1\r\nReferer: http://h/a\r\n" + kLanguage},
        BlockCase{
            "PostWithBody", "", true, "abc",
            kAccept + "Referer: http://h/a\r\n" + kLanguage + kForm + "Content-Length: 3\r\n"},
        BlockCase{"PostWithoutBody", "", true, "", kAccept + "Referer: http://h/a\r\n" + kLanguage},
        // A length of the caller's own would contradict the real one.
        BlockCase{"OwnLengthDropped", "Content-Length: 99\r\nX: 1\r\n", true, "abcd",
                  "X: 1\r\n" + kAccept + "Referer: http://h/a\r\n" + kLanguage + kForm +
                      "Content-Length: 4\r\n"}));

TEST(PostMethod, OnlyPostInAnyCase) {
    for (const char* post : {"POST", "post", "pOsT"}) EXPECT_TRUE(IsPostMethod(post)) << post;
    // The last two show that the whole text has to match: nothing may follow the word and a
    // leading blank is not trimmed.
    for (const char* other : {"", "GET", "PUT", "POSTX", " POST"}) {
        EXPECT_FALSE(IsPostMethod(other)) << other;
    }
}

TEST(HeaderLines, SplitsAtLineEndsAndDropsNonHeaders) {
    // A lone LF ends a line just as CRLF does. The line without a colon and the empty one are
    // dropped, while "C:3" counts without a blank after the colon or a line end.
    EXPECT_EQ(HeaderLines("A: 1\r\nB: 2\nnot a header\r\n\r\nC:3"),
              (std::vector<std::string>{"A: 1", "B: 2", "C:3"}));
}

}  // namespace
}  // namespace xl
