#include "cloud/swarm/swarm_media.h"

#include "cloud/http/byte_range.h"
#include "cloud/library/media_stream.h"
#include "cloud/swarm/swarm.h"

namespace xl::cloud {

void ServeSwarmMedia(Swarm& swarm, const std::string& hash, int index, const Request& request,
                     Response& response) {
    auto file = swarm.File(hash, index);
    if (!file) {
        // Not in the session (a link kept from before a restart, say): metadata kept on disk
        // makes it known at once; otherwise resolving starts and a later request finds it.
        swarm.Add(hash);
        file = swarm.File(hash, index);
    }
    if (!file) {
        response.status = 404;
        response.SetContent("no such media\n", "text/plain");
        return;
    }
    const ByteRange range = ResolveByteRange(request.Header("Range"), file->size);
    response.SetHeader("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::kUnsatisfiable) {
        response.status = 416;
        response.SetHeader("Content-Range", "bytes */" + std::to_string(file->size));
        response.SetContent("range not satisfiable\n", "text/plain");
        return;
    }
    const std::uint64_t first = range.kind == ByteRange::kPart ? range.first : 0;
    const std::uint64_t length = range.kind == ByteRange::kPart ? range.length : file->size;
    response.SetHeader("Content-Type", MediaType(file->name));
    if (range.kind == ByteRange::kPart) {
        response.status = 206;
        response.SetHeader("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(first + length - 1) + "/" +
                                                std::to_string(file->size));
    }
    if (length == 0) return;  // an empty file: an empty body
    response.stream = swarm.OpenStream(hash, index, first, length);
    if (!response.stream) {
        response.status = 404;
        response.headers.clear();
        response.SetContent("no such media\n", "text/plain");
        return;
    }
    response.stream_length = length;
}

}  // namespace xl::cloud
