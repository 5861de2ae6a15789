#include "links/codecs.h"
#include "platform/codepage.h"

namespace xl {

Text Utf8ToAnsi(std::string_view utf8) {
    const std::u16string wide = codepage::Utf8ToUtf16(utf8);
    return ToText(codepage::Utf16ToAnsi(wide.substr(0, wide.find(u'\0'))));
}

Text WideToAnsi(std::string_view utf16le) {
    std::u16string wide;
    for (size_t i = 0; i + 1 < utf16le.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(utf16le[i]) |
                                                static_cast<unsigned char>(utf16le[i + 1]) << 8);
        if (unit == 0) break;
        wide += unit;
    }
    return ToText(codepage::Utf16ToAnsi(wide));
}

Bytes AnsiToWide(std::string_view text) {
    const std::u16string wide = codepage::AnsiToUtf16(ToText(text)) + u'\0';
    Bytes out;
    out.reserve(wide.size() * 2);
    for (const char16_t unit : wide) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

Bytes AnsiToUtf8(std::string_view text) {
    return codepage::Utf16ToUtf8(codepage::AnsiToUtf16(ToText(text)));
}

}  // namespace xl
