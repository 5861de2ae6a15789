// One torrent of the swarm as the service tracks it. Every field is guarded by the swarm's
// mutex; the handle's own calls are asynchronous and never wait for the session.
#pragma once

#include <filesystem>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/swarm/swarm.h"

namespace xl::cloud {

struct Swarm::Entry {
    std::string hash;
    std::filesystem::path save_path;               // this torrent's own folder in the cache
    lt::torrent_handle handle;                     // invalid until the session has added it
    std::shared_ptr<const lt::torrent_info> info;  // once the metadata is known
    std::vector<bool> have;                        // verified pieces
    std::vector<Waker> wakers;                     // answers waiting for metadata or a piece
    std::map<int, int> deadlines;                  // piece -> streams holding a deadline on it
    std::map<int, int> file_streams;               // file -> open streams
    std::vector<lt::tcp::endpoint> magnet_peers;   // x.pe of the magnets it came from
    int streams = 0;
    Clock::time_point last_used;
    lt::torrent_status status;
    bool gone = false;  // evicted: streams still holding it end
};

}  // namespace xl::cloud
