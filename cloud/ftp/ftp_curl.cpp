#include "cloud/ftp/ftp_curl.h"

#include <thread>

#include "cloud/fetch/target_policy.h"

namespace xl::cloud {
namespace {

// One answer for every server that could not be reached, refused, timed out or spoke no
// ftp: which of these it was would tell a stranger which hosts and ports exist.
constexpr const char* kUnreachable = "the ftp server could not be reached or read";

// A size query for ftp hands curl's header lines to the body writer; none is wanted.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

}  // namespace

CurlEasy NewFtpHandle(const std::string& url, const FtpProxyLimits& limits) {
    CurlEasy curl = NewCurlHandle(url, "ftp,ftps", limits.connect_timeout);
    if (!curl) return curl;
    CurlSet(curl.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT,
            static_cast<long>(limits.reply_timeout.count() / 1000));
    RestrictCurlTargets(curl.get(), limits.allow_private_targets);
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
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            probe.status = 400;
            probe.reason = "not a usable ftp link";
            break;
        default:
            probe.status = 502;
            probe.reason = kUnreachable;
    }
    return probe;
}

FtpProbe ProbeFtpSize(const std::string& url, const FtpProxyLimits& limits) {
    const CurlEasy curl = NewFtpHandle(url, limits);
    if (!curl) return {503, 0, "no transfer can be started now"};
    CurlSet(curl.get(), CURLOPT_NOBODY, 1L);
    CurlSet(curl.get(), CURLOPT_WRITEFUNCTION, Discard);
    CurlSet(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limits.probe_timeout.count()));
    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        FtpProbe failure = FtpFailure(code);
        // ... nor at which pace it failed: a closed port fails at once, a silent one late.
        if (failure.reason == kUnreachable)
            std::this_thread::sleep_until(start + limits.probe_timeout);
        return failure;
    }
    curl_off_t size = -1;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK ||
        size < 0)
        return {502, 0, "the ftp server did not tell the file's size"};
    return {200, static_cast<std::uint64_t>(size), {}};
}

}  // namespace xl::cloud
