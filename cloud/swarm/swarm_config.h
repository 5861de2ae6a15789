// How the service's BitTorrent client is run. Everything that sends packets off the machine
// (trackers, DHT, local discovery, port mapping) is off unless the operator names it, one by one
// or all together with the public preset.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace xl::cloud {

struct SwarmConfig {
    std::vector<std::string> trackers;  // added to every torrent added from a hash or a magnet
    std::vector<std::string> peers;     // "HOST:PORT", tried for every such torrent
    bool dht = false;
    std::vector<std::string> dht_bootstrap;  // "HOST:PORT"
    bool lsd = false;
    bool upnp = false;       // UPnP and NAT-PMP port mapping
    int listen_port = 6881;  // 0 picks a free port
    std::uint64_t cache_cap = std::uint64_t{10} << 30;
    int rate_down = 0;  // bytes a second; 0 is unlimited
    int rate_up = 0;
    // How long a listing waits for a torrent's metadata; the program gives up after 18 s.
    std::chrono::milliseconds metadata_wait{14'000};
    // A torrent without metadata that nobody has asked about for this long is dropped; after
    // half of it, it stops asking its peers and trackers.
    std::chrono::milliseconds unresolved_life{60'000};
    // The metadata (info dictionaries) all torrents of the session hold together; past it,
    // torrents nobody streams go, least recently used first.
    std::uint64_t metadata_budget = std::uint64_t{32} << 20;
    // Lets magnets name loopback, private, link-local and multicast trackers and peers, and
    // peers at such addresses be called from anywhere; the operator's own are always allowed.
    bool allow_private_targets = false;
};

// "10G", "512M", "64k", "1000": a size in bytes (binary units); nothing for anything else.
[[nodiscard]] bool ParseSize(const std::string& text, std::uint64_t& out);

}  // namespace xl::cloud
