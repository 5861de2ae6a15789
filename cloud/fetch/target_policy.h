// Which hosts a request may steer the service at. A stranger's link must not make the service
// reach into the network it runs in (its own loopback ports, the LAN, cloud metadata
// addresses) nor scan it; only the operator may allow that.
#pragma once

#include <curl/curl.h>

#include <boost/asio/ip/address.hpp>

namespace xl::cloud {

// False for loopback, private, shared (CGNAT), link-local, multicast, unspecified and
// reserved addresses, also inside IPv4-mapped and NAT64 IPv6 forms.
bool IsPublicAddress(const boost::asio::ip::address& address);

// Makes the handle refuse to connect to anything but public addresses, checked on each
// address curl resolved, so a name that resolves to a private host is refused too. Nothing
// changes when private targets are allowed.
void RestrictCurlTargets(CURL* curl, bool allow_private_targets);

}  // namespace xl::cloud
