// The direct-link proxy's talk with the origin server: a handle for http and https only, the
// first look at a file (its size, whether it seeks, its type), and what a stream's answer
// must look like.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/direct/direct_limits.h"
#include "cloud/fetch/curl_easy.h"

namespace xl::cloud {

struct OriginFacts {
    std::uint64_t size = 0;
    bool ranges = false;  // the origin answers a Range with 206
    std::string type;     // the origin's Content-Type when it is audio or video, else empty
};

struct OriginProbe {
    int status = 200;  // 200 with facts, else the HTTP status to answer with
    OriginFacts facts;
    std::string reason;  // one line for the error answer
};

// A handle for url that speaks http and https only, follows at most limits.max_redirects
// redirects (to http and https only) and gives up on an origin not reached in time.
CurlEasy NewOriginHandle(const std::string& url, const DirectProxyLimits& limits);

// Asks the origin for the file's first byte (a ranged GET, within limits.probe_timeout): a 206
// tells the size and that ranges work, a 200 the size from Content-Length and that they do not.
[[nodiscard]] OriginProbe ProbeOrigin(const std::string& url, const DirectProxyLimits& limits);

// Once a stream's answer from the origin has begun: how many body bytes come before first (0
// for the 206 asked for, first for a 200 of the whole file when at most max_skip), or nothing
// when the answer cannot give the range.
std::optional<std::uint64_t> BytesBeforeRange(CURL* curl, std::uint64_t first,
                                              std::uint64_t max_skip);

}  // namespace xl::cloud
