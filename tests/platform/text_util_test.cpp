// Replacing every occurrence, as the history and episode readers use it.
#include "platform/text_util.h"

#include <gtest/gtest.h>

namespace xl {
namespace {

TEST(ReplaceAll, EveryOccurrenceLeftToRightOnce) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    const Case cases[] = {
        {"{a}{b}", "{", "\r\n", "\r\na}\r\nb}"},
        {"bt://X bt://Y", "bt://",
         "magnet:?xt=urn:btih:", "magnet:?xt=urn:btih:X magnet:?xt=urn:btih:Y"},
        {"aaa", "aa", "a", "aa"},    // non-overlapping, not repeated on its own output
        {"abc", "b", "bb", "abbc"},  // the replacement is never searched again
        {"123&mc=456", "&mc=", "/", "123/456"},
        {"", "x", "y", ""},
        {"abc", "", "y", "abc"},
        {"xyz", "q", "r", "xyz"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected) << c.text;
}

}  // namespace
}  // namespace xl
