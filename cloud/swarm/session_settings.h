// The session's settings: only what the operator switched on reaches off the machine, and
// memory stays bounded whatever the torrents hold.
#pragma once

#include <libtorrent/session_params.hpp>
#include <string>
#include <vector>

#include "cloud/swarm/swarm_config.h"

namespace xl::cloud {

// Connections to peers, all torrents together.
inline constexpr int kMaxPeerConnections = 200;
// Send buffer of one peer connection, and bytes queued for the disk in all.
inline constexpr int kSendBufferBytes = 256 * 1024;
inline constexpr int kQueuedDiskBytes = 4 << 20;

// operator_hosts: the addresses of the operator's peers, trackers and DHT nodes, reached even
// when private targets are not allowed.
lt::session_params SessionParams(const SwarmConfig& config, const std::string& bind_address,
                                 const std::vector<lt::address>& operator_hosts);

}  // namespace xl::cloud
