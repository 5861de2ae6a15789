#include "cloud/media/subtitles/subtitle_charset.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <utility>

#include "cloud/media/subtitles/hanzi_tally.h"
#include "platform/codepage.h"

namespace xl::cloud {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Decoding {
    std::string utf8;
    size_t bad = 0;  // bytes that started no character
};

// bytes from charset to UTF-8 with glibc iconv, strictly: each byte iconv refuses becomes one
// U+FFFD and decoding goes on after it. platform/codepage is no help here: its CP936 replaces
// bad input without telling, and it knows neither GB18030's four-byte forms nor Big5. iconv stops
// at each bad byte without converting anything again, so time stays linear in the input.
Decoding DecodeStrictly(std::string_view bytes, const char* charset) {
    Decoding d;
    const iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        d.bad = bytes.size();
        for (size_t i = 0; i < bytes.size(); ++i) d.utf8 += kReplacement;
        return d;
    }
    d.utf8.reserve(bytes.size() + bytes.size() / 2);
    std::array<char, 16384> buf;
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    while (in_left > 0) {
        char* out = buf.data();
        size_t out_left = buf.size();
        const bool failed = iconv(cd, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1);
        const int error = failed ? errno : 0;
        d.utf8.append(buf.data(), static_cast<size_t>(out - buf.data()));
        if (!failed || error == E2BIG) continue;
        // EILSEQ or EINVAL (cut off at the end): the byte is no character; go on after it.
        d.utf8 += kReplacement;
        ++d.bad;
        ++in;
        --in_left;
    }
    iconv_close(cd);
    return d;
}

// UTF-16 after its byte-order mark; an odd last byte is no character.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first);
    }
    std::string utf8 = codepage::Utf16ToUtf8(units);  // a lone surrogate becomes U+FFFD
    if (bytes.size() % 2 != 0) utf8 += kReplacement;
    return utf8;
}

// A correct decoding is rich in common characters and has (next to) no bad bytes; a wrong one
// yields rare characters, private-use ones and often bad bytes.
long long Score(size_t bad, std::string_view utf8) {
    const HanziTally tally = TallyHanzi(utf8);
    return static_cast<long long>(tally.common) -
           2 * static_cast<long long>(bad + tally.private_use);
}

}  // namespace

DecodedSubtitle DecodeSubtitleText(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return {DecodeStrictly(bytes.substr(3), "UTF-8").utf8, SubtitleCharset::kUtf8};
    if (bytes.starts_with("\xFF\xFE"))
        return {Utf16ToUtf8(bytes.substr(2), false), SubtitleCharset::kUtf16Le};
    if (bytes.starts_with("\xFE\xFF"))
        return {Utf16ToUtf8(bytes.substr(2), true), SubtitleCharset::kUtf16Be};

    Decoding utf8 = DecodeStrictly(bytes, "UTF-8");
    if (utf8.bad == 0) return {std::move(utf8.utf8), SubtitleCharset::kUtf8};
    // Only the best decoding so far is kept. On a tie GB18030, the commonest, wins, then Big5.
    DecodedSubtitle best{std::move(utf8.utf8), SubtitleCharset::kUtf8};
    long long best_score = Score(utf8.bad, best.utf8);
    // CP950 is Big5 as Windows writes it, with the euro and the ETEN additions.
    for (const auto& [iconv_name, charset] : {std::pair{"CP950", SubtitleCharset::kBig5},
                                              std::pair{"GB18030", SubtitleCharset::kGb18030}}) {
        Decoding d = DecodeStrictly(bytes, iconv_name);
        if (const long long score = Score(d.bad, d.utf8); score >= best_score) {
            best = {std::move(d.utf8), charset};
            best_score = score;
        }
    }
    return best;
}

std::string_view SubtitleCharsetName(SubtitleCharset charset) {
    switch (charset) {
        case SubtitleCharset::kUtf8:
            return "UTF-8";
        case SubtitleCharset::kUtf16Le:
            return "UTF-16LE";
        case SubtitleCharset::kUtf16Be:
            return "UTF-16BE";
        case SubtitleCharset::kGb18030:
            return "GB18030";
        case SubtitleCharset::kBig5:
            return "Big5";
    }
    return "UTF-8";
}

}  // namespace xl::cloud
