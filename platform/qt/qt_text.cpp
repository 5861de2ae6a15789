/*
 * Converts between program text and Qt strings by way of UTF-16, leaving the character mapping to
 * the code page functions.
 */
#include "platform/qt/qt_text.h"

#include "platform/codepage.h"

namespace xl::qt {

QString ToQString(std::string_view text) {
    const std::u16string wide = codepage::AnsiToUtf16(text);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

Text ToText(const QString& text) {
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<size_t>(text.size()));
    return xl::ToText(codepage::Utf16ToAnsi(wide));
}

}  // namespace xl::qt
