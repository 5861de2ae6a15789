// The /media answer for a file of a swarm torrent: like a library file, with Range, but its
// bytes arrive as the swarm delivers them.
#pragma once

#include <string>

#include "cloud/http/http_message.h"

namespace xl::cloud {

class Swarm;

// 404 when the torrent's metadata is not known (yet) or it has no such file. Starts nothing:
// whoever routes the request decides whether the torrent is started (Swarm::Start).
void ServeSwarmMedia(Swarm& swarm, const std::string& hash, int index, const Request& request,
                     Response& response);

}  // namespace xl::cloud
