// The one place where program text (CP936 bytes) meets Qt's UTF-16 strings.
#pragma once

#include <QString>
#include <string_view>

#include "platform/text.h"

namespace xl::qt {

QString ToQString(std::string_view text);
// A UTF-8 literal written in the source (a caption, a message) as a QString.
inline QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}
// Characters CP936 lacks become "?"; the result stops before any zero character.
Text ToText(const QString& text);

}  // namespace xl::qt
