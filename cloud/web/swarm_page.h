// /swarm.html for a person: every torrent of the swarm with its name, size, a progress bar,
// peers, rates and the files being watched, and the cache against its cap; the page asks
// for /swarm/page.json every two seconds and redraws itself.
#pragma once

#include <string>

namespace xl::cloud {

class Swarm;
class WatchBoard;

// {"cache_use": N, "cache_cap": N, "torrents": [{"hash", "name", "size", "files",
// "metadata", "progress", "peers", "down_rate", "up_rate", "watching": [names]}]}
std::string SwarmPageJson(Swarm& swarm, const WatchBoard& watching);
// The page's body, UTF-8 HTML with its script.
std::string SwarmPageBody();

}  // namespace xl::cloud
