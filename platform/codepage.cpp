#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace xl::codepage {
namespace {

// One iconv descriptor per direction and thread: descriptors carry state and are not
// thread-safe, and opening one per call would dominate short conversions.
bool InRange(char c, unsigned lo, unsigned hi) {
    const auto b = static_cast<unsigned char>(c);
    return b >= lo && b <= hi;
}

// One character's worth of input: a UTF-16LE surrogate pair is one character, not two.
size_t UnitsToSkip(const char* src, size_t left, size_t unit) {
    if (unit == 2 && left >= 4 && InRange(src[1], 0xD8, 0xDB) && InRange(src[3], 0xDC, 0xDF))
        return 4;
    return unit;
}

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts in, replacing each input unit (unit bytes) that cannot be converted by
    // replacement, which is already in the target encoding.
    std::string Run(std::string_view in, size_t unit, std::string_view replacement) {
        std::string out;
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 4 + 16);
        char* src = const_cast<char*>(in.data());
        size_t src_left = in.size();
        size_t done = 0;
        while (src_left > 0) {
            char* dst = out.data() + done;
            size_t dst_left = out.size() - done;
            const size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
            done = out.size() - dst_left;
            if (r != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL (a sequence cut off at the end): replace one unit and go on.
            const size_t skip = std::min(UnitsToSkip(src, src_left, unit), src_left);
            src += skip;
            src_left -= skip;
            if (out.size() - done < replacement.size()) out.resize(out.size() * 2 + 16);
            std::memcpy(out.data() + done, replacement.data(), replacement.size());
            done += replacement.size();
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(done);
        return out;
    }

  private:
    iconv_t cd_;
};

std::u16string FromUtf16Le(const std::string& bytes) {
    std::u16string wide(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        wide[i] = static_cast<char16_t>(lo | (hi << 8));
    }
    return wide;
}

std::string ToUtf16Le(std::u16string_view wide) {
    std::string bytes(wide.size() * 2, '\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        bytes[2 * i] = static_cast<char>(wide[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(wide[i] >> 8);
    }
    return bytes;
}

constexpr std::string_view kQuestionUtf16{"?\0", 2};
constexpr std::string_view kReplacementUtf16{"\xFD\xFF", 2};
constexpr std::string_view kReplacementUtf8{"\xEF\xBF\xBD", 3};

}  // namespace

std::u16string AnsiToUtf16(std::string_view ansi) {
    thread_local Converter conv("UTF-16LE", "CP936");
    return FromUtf16Le(conv.Run(ansi, 1, kQuestionUtf16));
}

std::string Utf16ToAnsi(std::u16string_view wide) {
    thread_local Converter conv("CP936", "UTF-16LE");
    return conv.Run(ToUtf16Le(wide), 2, "?");
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    thread_local Converter conv("UTF-16LE", "UTF-8");
    return FromUtf16Le(conv.Run(utf8, 1, kReplacementUtf16));
}

std::string Utf16ToUtf8(std::u16string_view wide) {
    thread_local Converter conv("UTF-8", "UTF-16LE");
    return conv.Run(ToUtf16Le(wide), 2, kReplacementUtf8);
}

}  // namespace xl::codepage
