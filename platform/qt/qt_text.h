// The one place where program text (CP936 bytes) meets Qt's UTF-16 strings.
#pragma once

#include <QString>
#include <string_view>

#include "platform/text.h"

namespace xl::qt {

QString ToQString(std::string_view text);
// Characters CP936 lacks become "?"; the result stops before any zero character.
Text ToText(const QString& text);

}  // namespace xl::qt
