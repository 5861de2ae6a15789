#include "net/address.h"

#include <algorithm>
#include <string_view>

#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl {
namespace {

constexpr std::string_view kScheme = "http://";
constexpr long kNoPort = 80;
constexpr long kMaxPort = 65535;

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
    const char lower = LowerAscii(c);
    return (lower >= 'a' && lower <= 'z') || IsDigit(c) || c == '-' || c == '.' || c == '_';
}

bool HasControlChar(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

}  // namespace

Text AddressHost(const Text& address) {
    const auto part = HostPart(address);
    return ToLowerAscii(part.substr(0, part.find(':')));
}

long AddressPort(const Text& address) {
    const auto part = HostPart(address);
    const auto colon = part.find(':');
    if (colon == std::string_view::npos) return kNoPort;
    // Saturated just past the largest port, so an overlong number stays invalid.
    return static_cast<long>(LeadingDigits(part.substr(colon + 1), kMaxPort + 1));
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
    // Built by appending: g++ 12 at -O3 takes "literal + string" for an overlapping copy.
    std::string url(kScheme);
    url.append(host);
    if (port != 0) url.append(":").append(std::to_string(port));
    url.append(PercentEscape(AddressPath(address), StaysInUrl));
    return url;
}

}  // namespace xl
