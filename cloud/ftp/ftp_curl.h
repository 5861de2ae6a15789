// The ftp side of the proxy's use of libcurl: handles for ftp and ftps only, the size query.
#pragma once

#include <cstdint>
#include <string>

#include "cloud/fetch/curl_easy.h"
#include "cloud/ftp/ftp_limits.h"

namespace xl::cloud {

// A handle for url that speaks nothing but ftp and ftps, never raises signals and gives up
// on a server that does not answer; null when curl cannot make one.
CurlEasy NewFtpHandle(const std::string& url, const FtpProxyLimits& limits);

// What the ftp server says about a file before it is streamed.
struct FtpProbe {
    int status = 200;        // 200 with the size, else the HTTP status to answer with
    std::uint64_t size = 0;  // from SIZE
    std::string reason;      // one line for the error answer
};

// Asks the server for the file's size (SIZE, no transfer), within limits.probe_timeout.
[[nodiscard]] FtpProbe ProbeFtpSize(const std::string& url, const FtpProxyLimits& limits);

// The HTTP status and words for a failed ftp request.
FtpProbe FtpFailure(CURLcode code);

}  // namespace xl::cloud
