/*
 * Turns UTF-8 text into markup that survives the change to CP936, and wraps a body into a whole
 * page in that code page. HtmlEscape writes each character that CP936 lacks as a numeric
 * reference, so RenderPage can convert the finished page in one go at the end.
 */
#include "cloud/pages/html.h"

#include "platform/codepage.h"

namespace xl::cloud {
namespace {

// Tries the conversion: an empty result or "?" means there is no such character. A real question
// mark would pass this test too, but HtmlEscape handles ASCII before it gets here.
bool InCp936(char32_t c) {
    std::u16string one;
    if (c > 0xFFFF) return false;  // CP936 has nothing beyond the basic plane
    one += static_cast<char16_t>(c);
    const std::string ansi = codepage::Utf16ToAnsi(one);
    return !ansi.empty() && ansi != "?";
}

void AppendAscii(std::string& out, char c) {
    switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // Tab and newline become a space, so words stay apart; other control characters,
            // carriage return and DEL among them, are dropped.
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                out += c;
            else if (c == '\t' || c == '\n')
                out += ' ';
    }
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    // Malformed bytes do not survive the way to UTF-16 and back, so the result differs from the
    // input. Empty text counts as valid.
    return codepage::Utf16ToUtf8(codepage::Utf8ToUtf16(bytes)) == bytes;
}

std::string HtmlEscape(std::string_view utf8) {
    const std::u16string wide =
        IsValidUtf8(utf8) ? codepage::Utf8ToUtf16(utf8) : codepage::AnsiToUtf16(utf8);
    std::string out;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600, written as "&#128512;".
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        }
        if (c < 0x80) {
            AppendAscii(out, static_cast<char>(c));
        } else if (InCp936(c)) {
            out += codepage::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(c)));
        } else {
            out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
        }
    }
    return out;
}

std::string RenderPage(std::string_view title, std::string_view body) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"gbk\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += HtmlEscape(title);
    page +=
        "</title>\n<style>\n"
        "body{font-family:sans-serif;margin:0;padding:12px 18px;background:#10141c;color:#e8e8e8}\n"
        "a{color:#7cc4ff}code,input.link{font-family:monospace;color:#ffd479;word-break:break-all}"
        "\n"
        "input.link{width:100%;background:#1c2230;border:1px solid #334;padding:4px}\n"
        "video{width:100%;max-height:80vh;background:#000}\n"
        ".item{border-bottom:1px solid #2a3040;padding:8px 0}.error{color:#ff8a80}\n"
        "</style>\n</head>\n<body>\n";
    // Goes in unescaped, so a character written here without HtmlEscape must be one CP936 has.
    page += body;
    page += "</body>\n</html>\n";
    // Every character left is one CP936 has (HtmlEscape wrote the others as references).
    return codepage::Utf8ToAnsi(page);
}

}  // namespace xl::cloud
