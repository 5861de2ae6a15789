// The codecs against the implementations they replaced (legacy_codecs.h) on random inputs from a
// fixed seed, so that "outputs unchanged" is checked, not assumed.
#include <gtest/gtest.h>

#include <random>

#include "codecs/legacy_codecs.h"
#include "links/codecs.h"

namespace xl {
namespace {

// Failure messages show at most the first 64 bytes, as 128 digits, with "..." marking a longer
// input. Inputs here can run to hundreds of kilobytes and hold unprintable bytes.
std::string Hex(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s.substr(0, 64)) {
        // The cast keeps the index in 0 to 15: where char is signed, a byte such as 0xFF would
        // shift to a negative index.
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 15];
    }
    return s.size() > 64 ? out + "..." : out;
}

// Texts as the codecs meet them, and worse: ASCII, GBK characters, escapes of every kind, Base64
// characters, blanks and line breaks, bytes of every value including zero.
class Inputs {
  public:
    // std::mt19937 gives the same numbers for a seed on every platform, so a failing input can be
    // produced again.
    explicit Inputs(uint32_t seed) : rng_(seed) {}

    // Pieces are added whole until the length reaches len, so the result may pass max_len. The
    // longest piece has 12 bytes, so the default of 40 can give up to 51. A len of 0 gives the
    // empty string.
    std::string Next(size_t max_len = 40) {
        std::string s;
        const size_t len = rng_() % (max_len + 1);
        while (s.size() < len) {
            switch (rng_() % 10) {
                case 0:
                    s += static_cast<char>(rng_());
                    break;
                case 1:
                    s += static_cast<char>(0x20 + rng_() % 0x5F);
                    break;
                case 2:
                    // A lead byte of 0xB0 to 0xD6 and a trail byte of 0xA1 to 0xFE.
                    s += static_cast<char>(0xB0 + rng_() % 0x27),
                        s += static_cast<char>(0xA1 + rng_() % 0x5E);
                    break;
                case 3:
                    // Any high byte followed by any byte at all, so many of these pairs are
                    // malformed.
                    s += static_cast<char>(0x80 + rng_() % 0x80), s += static_cast<char>(rng_());
                    break;
                case 4:
                    // The comma operator fixes the order of the two draws; joining them in one
                    // expression with + would leave it to the compiler and change the inputs.
                    s += '%', s += Hex1(), s += Hex1();
                    break;
                case 5:
                    s += "%E4%B8%AD";
                    break;
                case 6:
                    s += "%F0%9F%98%80";
                    break;
                case 7:
                    s += kB64[rng_() % 64];
                    break;
                case 8:
                    // Indexes a literal of four characters: space, CR, LF and "=".
                    s += " \r\n="[rng_() % 4];
                    break;
                default:
                    // A bare "%" may end the text or take the next piece's first characters as its
                    // digits.
                    s += "%";
                    break;
            }
        }
        return s;
    }

  private:
    // Two of the 24 choices, "G" and "%", are no hex digits, so some escapes are malformed.
    char Hex1() { return "0123456789abcdefABCDEFG%"[rng_() % 24]; }
    static constexpr char kB64[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // The state runs on from one Next() to the next, so an added or removed draw changes the
    // inputs that follow.
    std::mt19937 rng_;
};

// Counts every difference but reports only the first three, so a broad failure doesn't flood the
// log. The increment stands after &&, so equal results leave the count alone.
template <class F, class G>
int Compare(const char* name, const std::vector<std::string>& inputs, F ours, G oracle) {
    int bad = 0;
    for (const std::string& in : inputs) {
        if (ours(in) != oracle(in) && ++bad < 4) ADD_FAILURE() << name << " differs on " << Hex(in);
    }
    return bad;
}

TEST(CodecsDifferential, SixtyThousandRandomInputs) {
    Inputs gen(20261213);
    std::vector<std::string> inputs;
    for (int i = 0; i < 60000; ++i) inputs.push_back(gen.Next());
    int bad = 0;
    bad += Compare(
        "UrlEncode", inputs, [](auto& s) { return UrlEncode(s); },
        [](auto& s) { return legacy::UrlEncode(s); });
    bad += Compare(
        "UrlEncodeAnsi", inputs, [](auto& s) { return UrlEncodeAnsi(s); },
        [](auto& s) { return legacy::UrlEncodeAnsi(s); });
    bad += Compare(
        "UrlDecode", inputs, [](auto& s) { return UrlDecode(s); },
        [](auto& s) { return legacy::UrlDecode(s); });
    bad += Compare(
        "UrlDecodeUtf8", inputs, [](auto& s) { return UrlDecodeUtf8(s); },
        [](auto& s) { return legacy::UrlDecodeUtf8(s); });
    bad += Compare(
        "Base64Decode", inputs, [](auto& s) { return Base64Decode(s); },
        [](auto& s) { return legacy::Base64Decode(s); });
    bad += Compare(
        "Utf8ToAnsi", inputs, [](auto& s) { return Utf8ToAnsi(s); },
        [](auto& s) { return legacy::Utf8ToAnsi(s); });
    // The same bytes are read as UTF-16LE here, which brings in odd lengths and unpaired
    // surrogates.
    bad += Compare(
        "WideToAnsi", inputs, [](auto& s) { return WideToAnsi(s); },
        [](auto& s) { return legacy::WideToAnsi(s); });
    bad += Compare(
        "AnsiToWide", inputs, [](auto& s) { return AnsiToWide(s); },
        [](auto& s) { return legacy::AnsiToWide(s); });
    bad += Compare(
        "AnsiToUtf8", inputs, [](auto& s) { return AnsiToUtf8(s); },
        [](auto& s) { return legacy::AnsiToUtf8(s); });
    EXPECT_EQ(bad, 0);
}

// Inputs long enough to cross the decoder's pump chunks and the encoder's buffer growth.
TEST(CodecsDifferential, LongInputs) {
    Inputs gen(936);
    std::vector<std::string> inputs;
    for (int i = 0; i < 12; ++i) {
        std::string s;
        while (s.size() < 300000) s += gen.Next(200);
        inputs.push_back(s);
    }
    // Valid Base64 with blanks and line breaks scattered through it.
    std::mt19937 rng(64);
    for (int i = 0; i < 4; ++i) {
        // The length varies from 200000 to 200006, so the encoded text can end in no, one or two
        // "=".
        std::string raw(200000 + rng() % 7, '\0');
        for (char& c : raw) c = static_cast<char>(rng());
        std::string text;
        for (const char c : Base64Encode(raw)) {
            text += c;
            if (rng() % 50 == 0) text += rng() % 2 ? " " : "\r\n";
        }
        inputs.push_back(text);
    }
    // Many GBK characters: the encoder writes 4.5 bytes for each input byte; euro signs, 9.
    inputs.push_back(std::string(300000, '\xD6'));
    // The odd length leaves one byte after the last pair, which the oracle encodes on its own.
    inputs.push_back(std::string(300001, '\x80'));
    int bad = 0;
    bad += Compare(
        "UrlEncode", inputs, [](auto& s) { return UrlEncode(s); },
        [](auto& s) { return legacy::UrlEncode(s); });
    bad += Compare(
        "UrlDecode", inputs, [](auto& s) { return UrlDecode(s); },
        [](auto& s) { return legacy::UrlDecode(s); });
    // Passes a pump that does nothing, so that decoding with a callback is compared with an oracle
    // that has none.
    bad += Compare(
        "Base64Decode", inputs, [](auto& s) { return Base64Decode(s, [] {}); },
        [](auto& s) { return legacy::Base64Decode(s); });
    EXPECT_EQ(bad, 0);
}

// Long runs of bytes that cannot be converted; the oracle takes seconds on them, the results are
// known.
TEST(CodecsDifferential, LongRunsOfBadInput) {
    std::string ffs;
    for (int i = 0; i < (1 << 18); ++i) ffs += "%FF";
    // EXPECT_TRUE on the comparison keeps a failure from printing both strings, as EXPECT_EQ
    // would. The same holds for the other long results below.
    EXPECT_TRUE(UrlDecodeUtf8(ffs) == std::string(1 << 18, '?'));
    EXPECT_TRUE(UrlEncode(std::string(1 << 20, '\xFF')) == [] {
        std::string s;
        for (int i = 0; i < (1 << 19); ++i) s += "%3F%3F";  // "\xFF\xFF": "?" and a lone "\xFF"
        return s;
    }());
    std::string emoji;
    for (int i = 0; i < (1 << 18); ++i) emoji += "\xF0\x9F\x98\x80";
    // Each emoji has four bytes in UTF-8 and two units in UTF-16, yet must give a single "?".
    EXPECT_TRUE(Utf8ToAnsi(emoji) == std::string(1 << 18, '?'));
    std::string short_run;
    // One round holds a stray 0xFF, a lead byte cut off by the next character, a whole emoji and a
    // three-byte character lacking its last byte. 2000 rounds are few enough to run the oracle on.
    for (int i = 0; i < 2000; ++i) short_run += "%FF%C3%F0%9F%98%80%E4%B8";
    EXPECT_EQ(UrlDecodeUtf8(short_run), legacy::UrlDecodeUtf8(short_run));
    // The decoded UTF-8 bytes are read as code page text here, so the encoder pairs them as FF C3,
    // F0 9F, 98 80 and E4 B8.
    EXPECT_EQ(UrlEncode(UrlDecode(short_run)), legacy::UrlEncode(legacy::UrlDecode(short_run)));
}

}  // namespace
}  // namespace xl
