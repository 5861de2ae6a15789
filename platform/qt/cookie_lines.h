// Cookies between the web engine's form and the Netscape cookie-file lines of the request engine.
#pragma once

#include <QNetworkCookie>
#include <QUrl>
#include <optional>
#include <string>

namespace xl::qt {

std::string ToNetscapeLine(const QNetworkCookie& cookie);

struct EngineCookie {
    QNetworkCookie cookie;
    QUrl origin;  // the site the cookie belongs to, as the engine's store wants it
};
// Nothing for comment lines, blank lines and lines without the seven fields.
std::optional<EngineCookie> FromNetscapeLine(const std::string& line);

}  // namespace xl::qt
