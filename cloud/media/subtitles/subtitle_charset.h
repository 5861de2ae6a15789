// The character set of a subtitle file found beside a Chinese video, and its text in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace xl::cloud {

enum class SubtitleCharset { kUtf8, kUtf16Le, kUtf16Be, kGb18030, kBig5 };

struct DecodedSubtitle {
    std::string utf8;  // always valid UTF-8, without a byte-order mark
    SubtitleCharset charset = SubtitleCharset::kUtf8;
};

// A byte-order mark decides first (UTF-8, UTF-16 LE or BE). Without one, valid UTF-8 stays as
// it is; anything else is decoded strictly as UTF-8, GB18030 (which covers GBK) and Big5, and the
// decoding with the most of the commonest Chinese characters, less its bad bytes and private-use
// characters, wins (hanzi_tally.h). A byte that fits no character becomes U+FFFD; nothing
// throws. Time and memory are linear in the size.
DecodedSubtitle DecodeSubtitleText(std::string_view bytes);

inline std::string SubtitleToUtf8(std::string_view bytes) {
    return DecodeSubtitleText(bytes).utf8;
}

// "UTF-8", "UTF-16LE", "UTF-16BE", "GB18030" or "Big5".
std::string_view SubtitleCharsetName(SubtitleCharset charset);

}  // namespace xl::cloud
