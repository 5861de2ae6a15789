#include "cloud/http/trusted_front.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "platform/text_util.h"

namespace xl::cloud {
namespace {

constexpr std::size_t kMaxFronts = 64;
constexpr std::size_t kMaxLiteral = 64;  // longer than any IPv6 text with a zone

// An IP literal in its usual spelling; an IPv4 address mapped into IPv6 is the IPv4 address,
// so that a dual-stack listener matches the same fronts.
std::optional<std::string> Canonical(std::string_view text) {
    text = Trim(text);
    if (text.empty() || text.size() > kMaxLiteral) return std::nullopt;
    boost::system::error_code ec;
    const auto ip = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    if (ip.is_v6() && ip.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ip.to_v6()).to_string();
    return ip.to_string();
}

}  // namespace

bool AddTrustedFronts(const std::string& list, std::vector<std::string>& fronts) {
    std::vector<std::string> added;
    std::string_view rest = list;
    while (true) {
        const auto comma = rest.find(',');
        const auto ip = Canonical(rest.substr(0, comma));
        if (!ip || fronts.size() + added.size() >= kMaxFronts) return false;
        added.push_back(*ip);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    fronts.insert(fronts.end(), added.begin(), added.end());
    return true;
}

std::string RealPeer(const std::string& tcp_peer, const HeaderList& headers,
                     const std::vector<std::string>& fronts) {
    if (fronts.empty()) return tcp_peer;
    const auto peer = Canonical(tcp_peer);
    if (!peer || std::find(fronts.begin(), fronts.end(), *peer) == fronts.end()) return tcp_peer;
    const std::string* named = nullptr;
    for (const auto& [name, value] : headers) {
        if (!EqualsNoCase(name, "X-Real-IP")) continue;
        if (named) return tcp_peer;  // two claims: neither is the front's own
        named = &value;
    }
    if (!named) return tcp_peer;
    return Canonical(*named).value_or(tcp_peer);
}

}  // namespace xl::cloud
