#include "cloud/ftp/ftp_curl.h"

namespace xl::cloud {
namespace {

// A size query for ftp hands curl's header lines to the body writer; none is wanted.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

}  // namespace

CurlEasy NewFtpHandle(const std::string& url, const FtpProxyLimits& limits) {
    CurlEasy curl = NewCurlHandle(url, "ftp,ftps", limits.connect_timeout);
    if (curl)
        CurlSet(curl.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT,
                static_cast<long>(limits.reply_timeout.count() / 1000));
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
    CurlSet(curl.get(), CURLOPT_NOBODY, 1L);
    CurlSet(curl.get(), CURLOPT_WRITEFUNCTION, Discard);
    CurlSet(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limits.probe_timeout.count()));
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) return FtpFailure(code);
    curl_off_t size = -1;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK ||
        size < 0)
        return {502, 0, "the ftp server did not tell the file's size"};
    return {200, static_cast<std::uint64_t>(size), {}};
}

}  // namespace xl::cloud
