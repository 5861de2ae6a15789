// One torrent of the swarm as the service tracks it. Every field is guarded by the swarm's
// mutex: only the swarm's functions that require it reach an Entry (the analysis cannot tie
// another object's fields to that mutex). The handle's own calls are asynchronous and never
// wait for the session.
#pragma once

#include <filesystem>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cloud/swarm/piece_plan.h"
#include "cloud/swarm/swarm.h"

namespace xl::cloud {

struct Swarm::Entry {
    std::string hash;
    std::filesystem::path save_path;               // this torrent's own folder in the cache
    lt::torrent_handle handle;                     // invalid until the session has added it
    std::shared_ptr<const lt::torrent_info> info;  // once the metadata is known
    std::vector<bool> have;                        // verified pieces
    std::vector<Waker> wakers;                     // answers waiting for a piece
    PiecePlan plan;                                // deadlines of streams, the far piece
    std::set<int> wanted_files;                    // files a stream asked for; they download
    std::vector<lt::tcp::endpoint> magnet_peers;   // x.pe of the magnets it came from
    std::vector<std::string> trackers;             // tr= of the magnets it came from
    std::vector<std::string> url_seeds;            // ws= of the magnets it came from
    // Added to the session (the handle comes with the alert). Without metadata a torrent is
    // there only during its turn to resolve.
    bool in_session = false;
    Clock::time_point turn_began;
    int streams = 0;
    Clock::time_point last_used;
    Clock::time_point peers_called;  // when CallPeers last asked
    Clock::time_point restarted;     // when Restart last cleared an error
    Clock::time_point last_payload;  // when payload last arrived, or a stream began
    Clock::time_point kicked;        // when BreakStall last dropped the connections
    lt::torrent_status status;
    bool gone = false;  // evicted: streams still holding it end
};

}  // namespace xl::cloud
