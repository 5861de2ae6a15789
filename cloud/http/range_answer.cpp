/*
 * Turns a media source's size and type into the headers, status and body of a ranged answer.
 * AnswerRange settles a 416 first and touches the source only once there are bytes to send.
 */
#include "cloud/http/range_answer.h"

#include "cloud/http/byte_range.h"

namespace xl::cloud {
namespace {

std::string ContentRange(const ByteRange& range, std::uint64_t size) {
    // The last position is inclusive: first 0 and length 500 of 1000 bytes give "bytes
    // 0-499/1000".
    return "bytes " + std::to_string(range.first) + "-" +
           std::to_string(range.first + range.length - 1) + "/" + std::to_string(size);
}

}  // namespace

bool AnswerRange(const Request& request, Response& response, const MediaFacts& media,
                 const OpenRange& open) {
    const ByteRange range = ResolveByteRange(request.Header("Range"), media.size);
    response.SetHeader("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::kUnsatisfiable) {
        response.status = 416;
        response.SetHeader("Content-Range", "bytes */" + std::to_string(media.size));
        response.SetContent("range not satisfiable\n", media.words_type);
        return true;
    }
    response.SetHeader("Content-Type", media.type);
    const bool part = range.kind == ByteRange::kPart;
    const std::uint64_t first = part ? range.first : 0;
    const std::uint64_t length = part ? range.length : media.size;
    if (part) {
        response.status = 206;
        response.SetHeader("Content-Range", ContentRange(range, media.size));
    }
    if (length == 0) return true;
    RangeBody body = open(first, length);
    if (!body.file && !body.stream) {
        // The type, and for a part the 206 and its range, are already set here; clearing them
        // keeps the caller's failure answer from carrying them.
        response = Response{};
        return false;
    }
    response.file = std::move(body.file);
    response.stream = std::move(body.stream);
    if (response.stream) response.stream_length = length;
    return true;
}

}  // namespace xl::cloud
