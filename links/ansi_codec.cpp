#include "links/codecs.h"
#include "platform/codepage.h"

namespace xl {

// A zero byte in UTF-8 is always U+0000 (no sequence holds one), so the text ends where the
// input's first zero byte stands.
Text Utf8ToAnsi(std::string_view utf8) {
    return codepage::Utf8ToAnsi(utf8.substr(0, utf8.find('\0')));
}

Text WideToAnsi(std::string_view utf16le) {
    size_t units = 0;
    while (units * 2 + 1 < utf16le.size() &&
           (utf16le[units * 2] != 0 || utf16le[units * 2 + 1] != 0))
        ++units;
    std::u16string wide(units, u'\0');
    for (size_t i = 0; i < units; ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16le[2 * i]) |
                                        static_cast<unsigned char>(utf16le[2 * i + 1]) << 8);
    return ToText(codepage::Utf16ToAnsi(wide));
}

Bytes AnsiToWide(std::string_view text) {
    const std::u16string wide = codepage::AnsiToUtf16(text.substr(0, text.find('\0')));
    Bytes out((wide.size() + 1) * 2, '\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        out[2 * i] = static_cast<char>(wide[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(wide[i] >> 8);
    }
    return out;
}

Bytes AnsiToUtf8(std::string_view text) {
    return codepage::AnsiToUtf8(text.substr(0, text.find('\0')));
}

}  // namespace xl
