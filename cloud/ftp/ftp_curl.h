// The proxy's own small use of libcurl: one easy handle per ftp request, ftp and ftps only.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "cloud/ftp/ftp_limits.h"

namespace xl::cloud {

struct CurlEasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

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
