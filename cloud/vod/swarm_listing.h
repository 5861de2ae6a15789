// The sub-file listing of a torrent the library does not hold. When the swarm already knows
// its metadata the answer is immediate; otherwise it is given later, once the metadata comes,
// without holding a thread, and gives up in time for the program, which stops waiting after
// 18 s.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/http/http_message.h"

namespace xl::cloud {

class Swarm;

// Starts resolving hash (40 upper-case hex digits) in the swarm and fills response. A client
// (an address) past its budget of new torrents gets the file-less answer at once, status 429.
void AnswerSwarmListing(Swarm& swarm, const std::string& hash, std::uint64_t count,
                        std::uint64_t offset, const std::string& client, Response& response);

// The listing of what the swarm knows now; nothing while the metadata is unknown.
std::optional<std::string> SwarmListingNow(Swarm& swarm, const std::string& hash,
                                           std::uint64_t count, std::uint64_t offset);

}  // namespace xl::cloud
