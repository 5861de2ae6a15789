// The sub-file listing of a torrent the library does not hold. When the swarm already knows
// its metadata the answer is immediate; otherwise the answer waits for it, suspended without a
// thread, and gives up in time for the program, which stops waiting after 18 s.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/http/http_message.h"

namespace xl::cloud {

class Swarm;

// A waiting answer's length is announced before its content is known: it is this long, the
// listing padded with blanks after the JSON (which JSON allows), with as many files as fit.
inline constexpr std::size_t kWaitingListingBytes = 256 * 1024;

// Starts resolving hash (40 upper-case hex digits) in the swarm and fills response.
void AnswerSwarmListing(Swarm& swarm, const std::string& hash, std::uint64_t count,
                        std::uint64_t offset, Response& response);

// The listing of what the swarm knows now, at most max_bytes long; nothing while the metadata
// is unknown.
std::optional<std::string> SwarmListingNow(Swarm& swarm, const std::string& hash,
                                           std::uint64_t count, std::uint64_t offset,
                                           std::size_t max_bytes);

}  // namespace xl::cloud
