// Which hosts a torrent from a request may make the session reach. A stranger's magnet must not
// point the service's trackers and peer connections into the network it runs in; only the
// operator's own peers, trackers and DHT nodes may be there.
#pragma once

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/ip_filter.hpp>
#include <string>
#include <vector>

namespace xl::cloud {

// Blocks every address IsPublicAddress refuses, except the operator's hosts.
lt::ip_filter PublicOnlyFilter(const std::vector<lt::address>& operator_hosts);

// Drops a magnet's peers, trackers and web seeds that name a non-public address, and its DHT
// nodes; names are left to the session's filter, which checks what they resolve to.
void KeepPublicTargets(lt::add_torrent_params& params);

// The addresses "HOST:PORT" entries and tracker URLs resolve to now; unusable ones are left out.
std::vector<lt::address> ResolveHosts(const std::vector<std::string>& endpoints,
                                      const std::vector<std::string>& urls);

}  // namespace xl::cloud
