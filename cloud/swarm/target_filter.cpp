/*
 * Keeps torrents away from non-public addresses in two stages. KeepPublicTargets strips a
 * torrent's parameters of targets that are visibly private before it is added, and
 * PublicOnlyFilter builds the address filter for a session, which also covers addresses that only
 * appear once a name is resolved. ResolveHosts turns the operator's endpoints and URLs into the
 * address list that PublicOnlyFilter takes as its exceptions.
 */
#include "cloud/swarm/target_filter.h"

#include <curl/curl.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <optional>
#include <utility>

#include "cloud/fetch/target_policy.h"

namespace xl::cloud {
namespace {

namespace ip = boost::asio::ip;

// Both ends belong to the range, as ip_filter::add_rule expects, and must be of the same address
// family.
struct Range {
    const char* first;
    const char* last;
};

// The ranges IsPublicAddress refuses, as the filter needs them: IPv4, then IPv6 (mapped and
// NAT64 forms whole: no peer is reached that way).
constexpr Range kBlocked[] = {
    {"0.0.0.0", "0.255.255.255"},
    {"10.0.0.0", "10.255.255.255"},
    {"100.64.0.0", "100.127.255.255"},
    {"127.0.0.0", "127.255.255.255"},
    {"169.254.0.0", "169.254.255.255"},
    {"172.16.0.0", "172.31.255.255"},
    {"192.0.0.0", "192.0.0.255"},
    {"192.168.0.0", "192.168.255.255"},
    {"198.18.0.0", "198.19.255.255"},
    {"224.0.0.0", "255.255.255.255"},
    {"::", "::ffff:ffff:ffff"},
    {"64:ff9b::", "64:ff9b::ffff:ffff"},
    {"fc00::", "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    {"fe80::", "feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    {"ff00::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
};

// A URL's host and port, as curl reads it (any scheme, udp:// too); the host without brackets.
std::optional<std::pair<std::string, std::string>> HostAndPort(const std::string& url) {
    // The deleter releases the handle on each early return; curl_url gives null when it runs out
    // of memory.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // curl allocates these strings, so each is copied into a std::string and then released with
    // curl_free.
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
    std::string name = host;
    curl_free(host);
    // curl returns an IPv6 host in brackets, which make_address does not accept: [::1] becomes
    // ::1.
    if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
    std::string number = "0";
    if (curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        number = port;
        curl_free(port);
    }
    return std::make_pair(name, number);
}

// A literal address in a URL's host; nothing for a name.
std::optional<lt::address> LiteralHost(const std::string& url) {
    const auto parts = HostAndPort(url);
    if (!parts) return std::nullopt;
    // With an error code, a host name is an ordinary empty result instead of an exception.
    boost::system::error_code bad;
    const auto address = ip::make_address(parts->first, bad);
    if (bad) return std::nullopt;
    return address;
}

// False for a host name as well as for a public literal, so URLs with names stay in the torrent.
bool NamesPrivate(const std::string& url) {
    const auto address = LiteralHost(url);
    return address && !IsPublicAddress(*address);
}

void Resolve(ip::tcp::resolver& resolver, std::string host, const std::string& port,
             std::vector<lt::address>& out) {
    // Operator endpoints arrive with their brackets still on, unlike hosts from HostAndPort.
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    // A failed lookup yields an empty result, so the loop adds nothing and the other hosts still
    // resolve.
    boost::system::error_code ec;
    for (const auto& found : resolver.resolve(host, port, ec))
        out.push_back(found.endpoint().address());
}

}  // namespace

lt::ip_filter PublicOnlyFilter(const std::vector<lt::address>& operator_hosts) {
    lt::ip_filter filter;
    for (const auto& r : kBlocked)
        filter.add_rule(ip::make_address(r.first), ip::make_address(r.last),
                        lt::ip_filter::blocked);
    for (const auto& host : operator_hosts) filter.add_rule(host, host, 0);
    return filter;
}

void KeepPublicTargets(lt::add_torrent_params& params) {
    std::erase_if(params.peers,
                  [](const lt::tcp::endpoint& peer) { return !IsPublicAddress(peer.address()); });
    std::erase_if(params.trackers, NamesPrivate);
    std::erase_if(params.url_seeds, NamesPrivate);
    params.dht_nodes.clear();
}

std::vector<lt::address> ResolveHosts(const std::vector<std::string>& endpoints,
                                      const std::vector<std::string>& urls) {
    std::vector<lt::address> out;
    // Only the blocking resolve is used, so the context is never run; the caller waits for each
    // lookup in turn.
    boost::asio::io_context io;
    ip::tcp::resolver resolver(io);
    for (const auto& endpoint : endpoints) {
        // The last colon separates the port, so [::1]:6881 splits into [::1] and 6881. An entry
        // without a colon is skipped.
        const auto colon = endpoint.rfind(':');
        if (colon != std::string::npos)
            Resolve(resolver, endpoint.substr(0, colon), endpoint.substr(colon + 1), out);
    }
    for (const auto& url : urls)
        if (const auto parts = HostAndPort(url))
            Resolve(resolver, parts->first, parts->second, out);
    return out;
}

}  // namespace xl::cloud
