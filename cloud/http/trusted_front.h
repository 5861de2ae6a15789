// The client's own address when the service sits behind a reverse proxy it trusts: such a
// front names the client in X-Real-IP, and every per-client limit must see that client, not
// the front. From any other peer the header is a stranger's claim and is ignored.
#pragma once

#include <string>
#include <vector>

#include "cloud/http/http_message.h"

namespace xl::cloud {

// Adds the IP literals of a comma-separated list ("127.0.0.1,::1") to fronts, in their usual
// spelling. False, with fronts unchanged, when an entry is no IP literal or the list is too long.
[[nodiscard]] bool AddTrustedFronts(const std::string& list, std::vector<std::string>& fronts);

// The address the request's limits should count: the one X-Real-IP names when tcp_peer is one
// of fronts and the request carries exactly one such header holding an IP literal, else
// tcp_peer.
std::string RealPeer(const std::string& tcp_peer, const HeaderList& headers,
                     const std::vector<std::string>& fronts);

}  // namespace xl::cloud
