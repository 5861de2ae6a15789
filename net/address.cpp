#include "net/address.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace xl {
namespace {

constexpr std::string_view kScheme = "http://";
constexpr long kNoPort = 80;
constexpr long kMaxPort = 65535;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string_view AfterScheme(std::string_view address) {
    return StartsWithNoCase(address, kScheme) ? address.substr(kScheme.size()) : address;
}

// Host name and optional ":port". A query written straight after the host ends it too: it names
// no host, and leaving it in would make the address unusable.
std::string_view HostPart(std::string_view address) {
    const auto rest = AfterScheme(address);
    const auto part = rest.substr(0, rest.find('/'));
    return part.substr(0, part.find('?'));
}

bool IsHostChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '-' || c == '.' || c == '_';
}

bool HasControlChar(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// Bytes a URL cannot carry as they are: blanks and everything outside ASCII (CP936 text).
bool NeedsEscape(unsigned char u) {
    return u <= 0x20 || u >= 0x7F || u == '"' || u == '<' || u == '>' || u == '\\' || u == '^' ||
           u == '`' || u == '{' || u == '|' || u == '}';
}

std::string EscapePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (!NeedsEscape(u)) {
            out += c;
            continue;
        }
        out += '%';
        out += kHex[u >> 4];
        out += kHex[u & 0x0F];
    }
    return out;
}

}  // namespace

Text AddressHost(const Text& address) {
    const auto part = HostPart(address);
    Text host(part.substr(0, part.find(':')));
    std::transform(host.begin(), host.end(), host.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return host;
}

long AddressPort(const Text& address) {
    const auto part = HostPart(address);
    const auto colon = part.find(':');
    if (colon == std::string_view::npos) return kNoPort;
    // Leading digits count; the value saturates just past the largest port so it stays invalid.
    long port = 0;
    for (const char c : part.substr(colon + 1)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        port = std::min(port * 10 + (c - '0'), kMaxPort + 1);
    }
    return port;
}

Text AddressPath(const Text& address) {
    const auto rest = AfterScheme(address);
    const auto slash = rest.find('/');
    return slash == std::string_view::npos ? Text("/") : Text(rest.substr(slash));
}

std::string RequestUrl(const Text& address) {
    const Text host = AddressHost(address);
    const long port = AddressPort(address);
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return {};
    if (port > kMaxPort || HasControlChar(address)) return {};
    std::string url = std::string(kScheme) + host;
    if (port != 0) url += ":" + std::to_string(port);
    return url + EscapePath(AddressPath(address));
}

}  // namespace xl
