/*
 * Decides which addresses curl may connect to. RestrictCurlTargets installs a callback that curl
 * calls for each socket it is about to open; the callback converts the socket address, asks
 * IsPublicAddress and either opens the socket or refuses it. IPv6 forms that carry an IPv4 address
 * are judged by the IPv4 rules.
 */
#include "cloud/fetch/target_policy.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "cloud/fetch/curl_easy.h"

namespace xl::cloud {
namespace {

bool InV4(std::uint32_t ip, std::uint32_t net, int bits) {
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (ip & mask) == net;
}

bool IsPublicV4(const boost::asio::ip::address_v4& a) {
    const std::uint32_t ip = a.to_uint();
    static constexpr struct {
        std::uint32_t net;
        int bits;
    } kBlocked[] = {
        {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},
        {0xA9FE0000, 16}, {0xAC100000, 12}, {0xC0000000, 24}, {0xC0A80000, 16},
        {0xC6120000, 15}, {0xE0000000, 4},  {0xF0000000, 4},
    };
    for (const auto& b : kBlocked)
        if (InV4(ip, b.net, b.bits)) return false;
    return true;
}

bool IsPublicV6(const boost::asio::ip::address_v6& a) {
    if (a.is_v4_mapped())
        return IsPublicV4(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a));
    const auto b = a.to_bytes();
    // 64:ff9b::/96 carries an IPv4 address to a NAT64 gateway.
    static constexpr std::array<unsigned char, 12> kNat64 = {0, 0x64, 0xff, 0x9b};
    // The last four bytes are the IPv4 target: 64:ff9b::7f00:1 is judged as 127.0.0.1.
    if (std::equal(kNat64.begin(), kNat64.end(), b.begin()))
        return IsPublicV4(boost::asio::ip::address_v4({b[12], b[13], b[14], b[15]}));
    // ::/96 holds ::, ::1 and the old IPv4-compatible form.
    if (std::all_of(b.begin(), b.begin() + 12, [](unsigned char c) { return c == 0; }))
        return false;
    if (a.is_link_local() || a.is_multicast() || a.is_site_local()) return false;
    // The mask ignores the lowest bit, so first bytes 0xfc and 0xfd are both refused.
    return (b[0] & 0xfe) != 0xfc;  // fc00::/7, unique local
}

curl_socket_t OpenPublicOnly(void*, curlsocktype purpose, curl_sockaddr* address) {
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    boost::asio::ip::address ip;
    if (address->family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
        // The socket address is in network byte order, while address_v4 takes host order.
        ip = boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
    } else if (address->family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
        boost::asio::ip::address_v6::bytes_type bytes;
        std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr),
                  bytes.begin());
        ip = boost::asio::ip::address_v6(bytes);
    } else {
        return CURL_SOCKET_BAD;
    }
    // Judging the address curl is about to use, not the name, leaves no second lookup that could
    // give another result.
    if (!IsPublicAddress(ip)) return CURL_SOCKET_BAD;
    // SOCK_CLOEXEC keeps the socket from passing to a program the process executes.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

bool IsPublicAddress(const boost::asio::ip::address& address) {
    return address.is_v4() ? IsPublicV4(address.to_v4()) : IsPublicV6(address.to_v6());
}

void RestrictCurlTargets(CURL* curl, bool allow_private_targets) {
    if (allow_private_targets) return;
    CurlSet(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenPublicOnly);
    CurlSet(curl, CURLOPT_OPENSOCKETDATA, static_cast<void*>(nullptr));
    // Proxies from the environment would connect on the link's behalf, unchecked.
    CurlSet(curl, CURLOPT_PROXY, "");
}

}  // namespace xl::cloud
