/*
 * Converts a cookie between Qt's object and one tab-separated line of seven fields: domain,
 * sub-domain flag, path, secure flag, expiry in seconds, name and value. The flag after the domain
 * mirrors the domain's leading dot, and the http-only mark goes in front of the line because no
 * field holds it. Reading also builds an origin URL from the host and the secure flag, which names
 * the site for cookies that carry no domain.
 */
#include "platform/qt/cookie_lines.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace xl::qt {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

}  // namespace

std::string ToNetscapeLine(const QNetworkCookie& cookie) {
    // A leading dot means the cookie also holds for sub-domains.
    const QByteArray domain = cookie.domain().toUtf8();
    const bool tail_match = domain.startsWith('.');
    const qint64 expires =
        cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    std::string line;
    if (cookie.isHttpOnly()) line += kHttpOnlyPrefix;
    line += domain.toStdString();
    line += tail_match ? "\tTRUE\t" : "\tFALSE\t";
    line += cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    line += cookie.isSecure() ? "\tTRUE\t" : "\tFALSE\t";
    // 0 stands for a session cookie; the reader sets no expiry date for it.
    line += std::to_string(expires > 0 ? expires : 0);
    line += '\t' + cookie.name().toStdString() + '\t' + cookie.value().toStdString();
    return line;
}

std::optional<EngineCookie> FromNetscapeLine(const std::string& text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    bool http_only = false;
    // Must come before the comment test below, since the prefix itself starts with '#':
    // "#HttpOnly_.a.com" goes on as ".a.com".
    if (line.rfind(kHttpOnlyPrefix, 0) == 0) {
        http_only = true;
        line.erase(0, kHttpOnlyPrefix.size());
    }
    if (line.empty() || line[0] == '#') return std::nullopt;
    const QList<QByteArray> f = QByteArray::fromStdString(line).split('\t');
    if (f.size() < 7) return std::nullopt;
    QByteArray host = f[0];
    // The origin needs the bare host; the dot is put back below only when the flag is TRUE.
    if (host.startsWith('.')) host.remove(0, 1);
    if (host.isEmpty()) return std::nullopt;

    EngineCookie out;
    QNetworkCookie& c = out.cookie;
    c.setName(f[5]);
    c.setValue(f[6]);
    c.setPath(QString::fromUtf8(f[2]));
    c.setSecure(f[3] == "TRUE");
    c.setHttpOnly(http_only);
    // Without a domain the engine makes a host-only cookie for the origin's host.
    if (f[1] == "TRUE") c.setDomain(QString::fromUtf8("." + host));
    bool ok = false;
    const qint64 expires = f[4].toLongLong(&ok);
    // A field that is not a number leaves ok false, and the cookie stays a session cookie.
    if (ok && expires > 0) c.setExpirationDate(QDateTime::fromSecsSinceEpoch(expires));
    const QByteArray scheme = c.isSecure() ? "https://" : "http://";
    out.origin = QUrl(QString::fromUtf8(scheme + host + "/"));
    return out;
}

}  // namespace xl::qt
