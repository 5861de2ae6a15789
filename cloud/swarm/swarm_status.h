// What the swarm is doing, for people and for the play page: a page listing the active
// torrents and the cache, and the same as JSON that the play page polls while it buffers.
#pragma once

#include <string>

namespace xl::cloud {

class Swarm;

// {"cache_use": N, "cache_cap": N, "torrents": [{...}, ...]}; only_hash, when not empty,
// keeps that torrent alone.
std::string SwarmStatusJson(Swarm& swarm, const std::string& only_hash = {});
// The status page's body, UTF-8 HTML.
std::string SwarmStatusBody(Swarm& swarm);

}  // namespace xl::cloud
