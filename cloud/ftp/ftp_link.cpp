#include "cloud/ftp/ftp_link.h"

#include "cloud/fetch/fetch_link.h"
#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

std::string_view AfterScheme(std::string_view link) {
    if (StartsWithNoCase(link, "ftp://")) return link.substr(6);
    if (StartsWithNoCase(link, "ftps://")) return link.substr(7);
    return {};
}

// An ftp path has no query or fragment: "?" and "#" there are part of a file name.
bool StaysInFtpUrl(unsigned char b) {
    return StaysInUrl(b) && b != '?' && b != '#';
}

}  // namespace

std::optional<std::string> FtpFetchUrl(std::string_view link, std::size_t max_bytes) {
    // No escaped control bytes either: a line break in a path would end an ftp command early.
    auto url = EscapedLink(link, max_bytes, StaysInFtpUrl);
    if (!url) return std::nullopt;
    const std::string_view rest = AfterScheme(*url);
    const auto slash = rest.find('/');
    // A host, and a path that names a file rather than a folder.
    if (slash == 0 || slash == std::string_view::npos || rest.ends_with('/')) return std::nullopt;
    return url;
}

std::string FtpMediaAddress(std::string_view link, std::size_t max_bytes) {
    const auto url = FtpFetchUrl(link, max_bytes);
    if (!url) return {};
    std::string address(kFtpMediaPath);
    address += "?u=";
    address += PercentEscape(*url, IsUnreserved);
    return address;
}

std::string FtpFileName(std::string_view url) {
    return std::string(url.substr(url.rfind('/') + 1));
}

}  // namespace xl::cloud
