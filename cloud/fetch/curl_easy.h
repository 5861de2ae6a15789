// The service's own small use of libcurl for media it fetches from other servers (ftp and
// http origins): one easy handle per request, confined to the protocols asked for.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

namespace xl::cloud {

struct CurlEasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// Options that a curl build lacks only cost what they would have bounded.
template <typename T>
void CurlSet(CURL* curl, CURLoption option, T value) {
    (void)curl_easy_setopt(curl, option, value);
}

// A handle for url that speaks nothing but protocols (curl's list: "ftp,ftps"), never raises
// signals and gives up on a server not reached within connect_timeout; null when curl cannot
// make one.
CurlEasy NewCurlHandle(const std::string& url, const char* protocols,
                       std::chrono::milliseconds connect_timeout);

}  // namespace xl::cloud
