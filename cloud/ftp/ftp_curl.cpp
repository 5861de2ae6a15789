#include "cloud/ftp/ftp_curl.h"

#include <mutex>

namespace xl::cloud {
namespace {

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

template <typename T>
void Set(CURL* curl, CURLoption option, T value) {
    // Options that a curl build lacks only cost what they would have bounded.
    (void)curl_easy_setopt(curl, option, value);
}

// A size query for ftp hands curl's header lines to the body writer; none is wanted.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

}  // namespace

CurlEasy NewFtpHandle(const std::string& url, const FtpProxyLimits& limits) {
    InitCurlOnce();
    CurlEasy curl(curl_easy_init());
    if (!curl) return curl;
    CURL* c = curl.get();
    Set(c, CURLOPT_URL, url.c_str());
    Set(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    Set(c, CURLOPT_NOSIGNAL, 1L);
    Set(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    Set(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(limits.reply_timeout.count() / 1000));
    return curl;
}

FtpProbe FtpFailure(CURLcode code) {
    FtpProbe probe;
    switch (code) {
        case CURLE_REMOTE_FILE_NOT_FOUND:
            probe.status = 404;
            probe.reason = "the ftp server has no such file";
            break;
        case CURLE_LOGIN_DENIED:
        case CURLE_REMOTE_ACCESS_DENIED:
            probe.status = 403;
            probe.reason = "the ftp server refused access";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            probe.status = 504;
            probe.reason = "the ftp server did not answer in time";
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            probe.status = 400;
            probe.reason = "not a usable ftp link";
            break;
        default:
            probe.status = 502;
            probe.reason =
                std::string("the ftp server could not be read: ") + curl_easy_strerror(code);
    }
    return probe;
}

FtpProbe ProbeFtpSize(const std::string& url, const FtpProxyLimits& limits) {
    const CurlEasy curl = NewFtpHandle(url, limits);
    if (!curl) return {503, 0, "no transfer can be started now"};
    Set(curl.get(), CURLOPT_NOBODY, 1L);
    Set(curl.get(), CURLOPT_WRITEFUNCTION, Discard);
    Set(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limits.probe_timeout.count()));
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) return FtpFailure(code);
    curl_off_t size = -1;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK ||
        size < 0)
        return {502, 0, "the ftp server did not tell the file's size"};
    return {200, static_cast<std::uint64_t>(size), {}};
}

}  // namespace xl::cloud
