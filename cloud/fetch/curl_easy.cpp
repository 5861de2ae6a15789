/*
 * Makes curl handles, running libcurl's global setup once before the first, even when several
 * threads ask together.
 */
#include "cloud/fetch/curl_easy.h"

#include <mutex>

namespace xl::cloud {

CurlEasy NewCurlHandle(const std::string& url, const char* protocols,
                       std::chrono::milliseconds connect_timeout) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlEasy curl(curl_easy_init());
    if (!curl) return curl;
    CURL* c = curl.get();
    CurlSet(c, CURLOPT_URL, url.c_str());
    CurlSet(c, CURLOPT_PROTOCOLS_STR, protocols);
    // Transfers run on threads of their own, where curl's signal-based timeouts would be unsound.
    CurlSet(c, CURLOPT_NOSIGNAL, 1L);
    CurlSet(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
    return curl;
}

}  // namespace xl::cloud
