#include "cloud/pages/form_text.h"

#include "cloud/http/http_message.h"
#include "cloud/pages/html.h"
#include "platform/codepage.h"
#include "platform/text_util.h"

namespace xl::cloud {

std::string ReadableText(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : codepage::AnsiToUtf8(bytes);
}

std::string FormText(std::string_view bytes, std::string_view charset) {
    if (charset.empty()) return ReadableText(bytes);
    if (EqualsNoCase(charset, "utf-8")) return codepage::Utf16ToUtf8(codepage::Utf8ToUtf16(bytes));
    return codepage::AnsiToUtf8(bytes);
}

std::optional<std::string> ExactFormText(std::string_view bytes, std::string_view charset) {
    const bool utf8 = EqualsNoCase(charset, "utf-8") || (charset.empty() && IsValidUtf8(bytes));
    if (utf8) return IsValidUtf8(bytes) ? std::optional<std::string>(bytes) : std::nullopt;
    // CP936 replaces what it cannot read with "?", which then does not give the bytes back.
    std::string text = codepage::AnsiToUtf8(bytes);
    if (codepage::Utf8ToAnsi(text) != bytes) return std::nullopt;
    return text;
}

std::size_t CharCount(std::string_view utf8) {
    return codepage::Utf8ToUtf16(utf8).size();
}

std::string CutChars(std::string_view utf8, std::size_t max) {
    std::u16string wide = codepage::Utf8ToUtf16(utf8);
    if (wide.size() <= max) return codepage::Utf16ToUtf8(wide);
    wide.resize(max);
    if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
    return codepage::Utf16ToUtf8(wide);
}

std::string BodyField(std::string_view body, std::string_view name) {
    // A form-urlencoded body has the form of a query; the request's own reader takes it apart.
    Request form;
    form.query = std::string(body);
    return form.Param(name);
}

}  // namespace xl::cloud
