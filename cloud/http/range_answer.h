// The one answer every media source gives: the Range header resolved against the media's
// size, then 416, or 200 or 206 with the body of the range taken from the source. A source
// says only how big its media is, what type, and how to open a range of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cloud/http/http_message.h"

namespace xl::cloud {

struct MediaFacts {
    std::uint64_t size = 0;
    std::string type;  // the media's Content-Type
    // The Content-Type of the 416 answer's one line of words.
    std::string words_type = "text/plain";
};

// The body of one range: a file range sent with sendfile, or a source that streams it. Neither
// when the source cannot give the range.
struct RangeBody {
    std::shared_ptr<FileBody> file;
    std::shared_ptr<BodySource> stream;
};

// Opens bytes [first, first + length) of the media; length is never 0.
using OpenRange = std::function<RangeBody(std::uint64_t first, std::uint64_t length)>;

// Answers request: 416 with "Content-Range: bytes */SIZE" for a bad range; else 200, or 206
// with Content-Range, each with Accept-Ranges and the media's type, and the range's body (an
// empty one for empty media, which opens nothing). False when open gave no body: response is
// then left empty for the caller's own failure answer.
[[nodiscard]] bool AnswerRange(const Request& request, Response& response, const MediaFacts& media,
                               const OpenRange& open);

}  // namespace xl::cloud
