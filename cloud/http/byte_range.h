// The one byte range a media answer serves, checked against the file's size.
#pragma once

#include <cstdint>
#include <string_view>

namespace xl::cloud {

struct ByteRange {
    enum Kind {
        kWhole,          // no Range header, or several ranges: the whole file, 200
        kPart,           // one satisfiable range: 206
        kUnsatisfiable,  // a malformed or unsatisfiable range: 416
    };
    Kind kind = kWhole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// header is the Range header's value (empty when absent). Understands "bytes=N-M", the open
// range "bytes=N-" and the suffix range "bytes=-N"; an end past the file is cut to the file.
ByteRange ResolveByteRange(std::string_view header, std::uint64_t size);

}  // namespace xl::cloud
