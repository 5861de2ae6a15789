// How the service's ed2k client is run. Like the swarm, it reaches nothing but what the
// operator names (servers, Kad nodes) and the sources inside the links it plays, unless the
// operator asks for the public networks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace xl::cloud::ed2k {

struct Ed2kConfig {
    bool public_network = false;             // Kad and the named servers, as aMule's users do
    std::vector<std::string> servers;        // "HOST:PORT" ed2k servers
    std::vector<std::string> kad_bootstrap;  // "HOST:PORT" Kad nodes to start from
    int max_downloads = 4;                   // active at once
    int tcp_port = 4662;                     // aMule's own; its UDP port is this + 10
    int ec_port = 0;                         // aMule's EC port, on loopback; 0 picks free
    std::uint64_t cache_cap = std::uint64_t{10} << 30;
    bool allow_private_targets = false;
    std::string dir;  // the folder aMule's configuration, temp and incoming files live in
    std::string program = "amuled";  // looked up on PATH
    // A download nobody reads for this long is paused; for the longer one, removed.
    std::chrono::seconds idle_pause{10 * 60};
    std::chrono::seconds idle_remove{24 * 60 * 60};
    // A read of missing bytes waits this long for them before its answer is given up.
    std::chrono::seconds read_wait{120};
    // A download with no source for this long is said to have none.
    std::chrono::seconds no_source_notice{60};
};

}  // namespace xl::cloud::ed2k
