/*
 * Checks how raw link text is cleaned, sorted into a kind and, for magnets and bare hashes,
 * reduced to an upper-case hash. Each row of a table goes through one parameterised test that
 * compares all three results of ClassifyLink. A separate test builds a hash from double-byte
 * characters. Texts are bytes in the ANSI code page, so lengths count bytes, not characters.
 */
#include "links/link_classifier.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace xl {
namespace {

// This is 40 hexadecimal digits, the length at which text without a prefix counts as a hash;
// kUpper is the form expected back.
const Text kHash = "0123456789abcdef0123456789abcdef01234567";
const Text kUpper = "0123456789ABCDEF0123456789ABCDEF01234567";
// Each character takes two bytes after the conversion, giving exactly 40. Left in UTF-8, the text
// would have 60 bytes and miss the length under test.
const Text kGbk40 =
    codepage::Utf8ToAnsi("二十个汉字的文本正好是四十个字节长度呀啊");  // 20 characters

// The hash is empty for the kinds Plain and TorrentUrl. The name becomes part of the test's name,
// so it must be unique and use only letters, digits and underscores.
struct Case {
    const char* name;
    Text raw;
    LinkKind kind;
    Text text;  // the cleaned text
    Text hash;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Case. Failures
// then show the row's name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ClassifyTable : public ::testing::TestWithParam<Case> {};

// The checks do not stop at the first mismatch, so a failing row shows every field that differs.
TEST_P(ClassifyTable, CleansAndClassifies) {
    const Case& c = GetParam();
    const ClassifiedLink link = ClassifyLink(c.raw);
    EXPECT_EQ(link.kind, c.kind);
    EXPECT_EQ(link.text, c.text);
    EXPECT_EQ(link.hash, c.hash);
}

const Text kMagnet = "magnet:?xt=urn:btih:";

// The hash is the 40 bytes after the last prefix: the short one has 32 characters, so the 8 of
// "&dn=movi" complete it. A .torrent name outranks the magnet prefix and leaves no hash. An
// encoded scheme is decoded only with capital hex digits, and "%2520" needs two rounds, first to
// "%20", then to a space. Without a prefix, 40 bytes of any text make a hash unless there is a
// slash among them.
INSTANTIATE_TEST_SUITE_P(
    Links, ClassifyTable,
    ::testing::Values(
        Case{"magnet", kMagnet + kHash, LinkKind::Magnet, kMagnet + kHash, kUpper},
        Case{"magnet_prefix_in_capitals", "MAGNET:?XT=URN:BTIH:" + kHash + "&dn=x",
             LinkKind::Magnet, "MAGNET:?XT=URN:BTIH:" + kHash + "&dn=x", kUpper},
        Case{"magnet_prefix_partly_capitals", "Magnet:?xt=URN:btih:" + kHash, LinkKind::Magnet,
             "Magnet:?xt=URN:btih:" + kHash, kUpper},
        // A 32-character base-32 hash takes the start of the next parameter with it.
        Case{"magnet_short_hash", kMagnet + "abcdefghijklmnopqrstuvwxyz234567&dn=movie",
             LinkKind::Magnet, kMagnet + "abcdefghijklmnopqrstuvwxyz234567&dn=movie",
             "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567&DN=MOVI"},
        Case{"magnet_prefix_twice", kMagnet + "MAGNET:?xt=urn:BTIH:" + kHash, LinkKind::Magnet,
             kMagnet + "MAGNET:?xt=urn:BTIH:" + kHash, kUpper},
        Case{"magnet_with_file_index", kMagnet + kHash + "/3", LinkKind::Magnet,
             kMagnet + kHash + "/3", kUpper},
        Case{"magnet_naming_a_torrent", kMagnet + kHash + "&dn=a.Torrent", LinkKind::TorrentUrl,
             kMagnet + kHash + "&dn=a.Torrent", ""},
        Case{"torrent_in_capitals", "HTTP://h/A.TORRENT", LinkKind::TorrentUrl,
             "HTTP://h/A.TORRENT", ""},
        Case{"encoded_scheme", "http%3A%2F%2Fh%2Fa.mkv", LinkKind::Plain, "http://h/a.mkv", ""},
        Case{"encoded_scheme_lower_hex", "http%3a%2f%2fh%2fa.mkv", LinkKind::Plain,
             "http%3a%2f%2fh%2fa.mkv", ""},
        Case{"ed2k_with_percent", "ed2k://|file|a%20b.avi|1|H|/", LinkKind::Plain,
             "ed2k://|file|a b.avi|1|H|/", ""},
        Case{"ed2k_without_percent", "ed2k://|file|ab.avi|1|H|/", LinkKind::Plain,
             "ed2k://|file|ab.avi|1|H|/", ""},
        Case{"decoded_twice", "ed2k%3A%2F%2F%7Cfile%7Ca%2520b", LinkKind::Plain, "ed2k://|file|a b",
             ""},
        Case{"forty_bytes_of_anything", "hello world, hello world, hello world!!!",
             LinkKind::InfoHash, "hello world, hello world, hello world!!!",
             "HELLO WORLD, HELLO WORLD, HELLO WORLD!!!"},
        Case{"forty_bytes_double_byte", kGbk40, LinkKind::InfoHash, kGbk40, kGbk40},
        Case{"forty_bytes_with_slash", "http://example.com/0123456789abcdefghijk", LinkKind::Plain,
             "http://example.com/0123456789abcdefghijk", ""},
        Case{"empty", "", LinkKind::Plain, "", ""},
        Case{"spaces_tabs_full_width_trimmed", " \t\xA1\xA1http://h/a b\xA1\xA1\t ",
             LinkKind::Plain, "http://h/a b", ""},
        // A1 A1 after a double-byte character is its second byte plus one more: not a space.
        Case{"no_trim_inside_character", "ab\xB0\xA1\xA1", LinkKind::Plain, "ab\xB0\xA1\xA1", ""},
        Case{"blanks_around_line_breaks", " \r\n " + kHash + " \r\n", LinkKind::InfoHash, kHash,
             kUpper},
        // Every line break goes: CR LF, and the lone LF of Linux text (or a lone CR) too.
        Case{"hash_copied_with_lf", kHash + "\n", LinkKind::InfoHash, kHash, kUpper},
        Case{"hash_copied_with_cr", kHash + "\r", LinkKind::InfoHash, kHash, kUpper},
        Case{"hash_copied_with_crlf", kHash + "\r\n", LinkKind::InfoHash, kHash, kUpper},
        Case{"blanks_around_lone_lf", " \n " + kHash + " \n", LinkKind::InfoHash, kHash, kUpper},
        Case{"breaks_inside_removed", "http://h/\r\na\nb\rc\n\rd", LinkKind::Plain, "http://h/abcd",
             ""},
        Case{"magnet_over_two_lines", kMagnet + "\n" + kHash + "\n", LinkKind::Magnet,
             kMagnet + kHash, kUpper},
        Case{"only_line_breaks", "\n\r\n\r", LinkKind::Plain, "", ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The second byte of each character is a lower-case letter: upper-casing it would change the
// character.
TEST(ClassifyLink, KeepsSecondBytesOfCharactersWhenUpperCasingAHash) {
    Text hash;
    // Twenty pairs of bytes give the 40 that a hash needs. The literal is split because "a" is a
    // hex digit and would otherwise be read as part of the \x81 escape.
    for (int i = 0; i < 20; ++i)
        hash +=
            "\x81"
            "a";
    const ClassifiedLink link = ClassifyLink(hash);
    EXPECT_EQ(link.kind, LinkKind::InfoHash);
    // Changing case byte by byte would turn each 0x61 into 0x41. The result must equal the input,
    // so the second bytes were left alone.
    EXPECT_EQ(link.hash, hash);
}

}  // namespace
}  // namespace xl
