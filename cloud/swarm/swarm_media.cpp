/*
 * Looks a torrent's file up for its size and name, then answers the request's range from a swarm
 * stream.
 */
#include "cloud/swarm/swarm_media.h"

#include "cloud/http/range_answer.h"
#include "cloud/library/media_stream.h"
#include "cloud/swarm/swarm.h"

namespace xl::cloud {
namespace {

void NoSuchMedia(Response& response) {
    response.status = 404;
    response.SetContent("no such media\n", "text/plain");
}

}  // namespace

void ServeSwarmMedia(Swarm& swarm, const std::string& hash, int index, const Request& request,
                     Response& response) {
    const auto file = swarm.File(hash, index);
    if (!file) return NoSuchMedia(response);
    const auto open = [&](std::uint64_t first, std::uint64_t length) {
        return RangeBody{nullptr, swarm.OpenStream(hash, index, first, length)};
    };
    // The swarm's lock is not held between File and OpenStream, so the torrent can go in between;
    // a false result ends in the same 404.
    if (!AnswerRange(request, response, {file->size, MediaType(file->name)}, open))
        NoSuchMedia(response);
}

}  // namespace xl::cloud
