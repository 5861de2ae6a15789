/*
 * Asks an origin server about a file through libcurl and judges its answers. ProbeOrigin sends a
 * one-byte range request on a handle from NewOriginHandle, then turns a transfer error into a
 * status through Failure, or the answer's head into facts through FromAnswer. BytesBeforeRange
 * later checks a stream's answer on its own handle, reading Content-Range with the same parser.
 */
#include "cloud/direct/direct_origin.h"

#include <charconv>
#include <string_view>

#include "cloud/fetch/target_policy.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// The probe wants the head of the answer only: the first body bytes end the transfer.
std::size_t StopAtBody(char*, std::size_t, std::size_t, void*) {
    // Taking fewer bytes than offered makes curl end with CURLE_WRITE_ERROR, which ProbeOrigin
    // therefore counts as success.
    return 0;
}

std::optional<std::uint64_t> Number(std::string_view s) {
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

// The final answer's header of that name (after redirects); empty when absent.
std::string_view Header(CURL* curl, const char* name) {
    curl_header* header = nullptr;
    // The -1 picks the last request of a redirect chain. The view returned points into memory of
    // the curl handle, so use it before asking the handle for another header.
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header)
        return {};
    return Trim(header->value);
}

// "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL": FIRST (or nothing for "*") and TOTAL.
struct ContentRange {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> total;
};

ContentRange ParseContentRange(std::string_view value) {
    ContentRange range;
    if (!StartsWithNoCase(value, "bytes ")) return range;
    value = Trim(value.substr(6));
    const auto slash = value.find('/');
    if (slash == std::string_view::npos) return range;
    // An unknown total, written "*", is no number and leaves total empty.
    range.total = Number(Trim(value.substr(slash + 1)));
    const std::string_view span = value.substr(0, slash);
    // "0-0" gives 0. For "*" there is no dash, the whole text is tried as a number, and first
    // stays empty.
    range.first = Number(Trim(span.substr(0, span.find('-'))));
    return range;
}

long ResponseCode(CURL* curl) {
    long code = 0;
    (void)curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// "video/mp4" of "video/mp4; codecs=...", when it is audio or video; else empty.
std::string MediaTypeOf(CURL* curl) {
    const char* given = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &given) != CURLE_OK || !given) return {};
    std::string_view type = given;
    type = Trim(type.substr(0, type.find(';')));
    constexpr std::size_t kMaxTypeBytes = 100;
    // A type with inner blanks or quotes is dropped, not repaired; the caller then sees an empty
    // type, as for an origin that sent none.
    if (type.size() > kMaxTypeBytes || type.find_first_of(" \t\"") != std::string_view::npos)
        return {};
    if (!StartsWithNoCase(type, "video/") && !StartsWithNoCase(type, "audio/")) return {};
    return ToLowerAscii(type);
}

OriginProbe Failure(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return {504, {}, "the origin did not answer in time"};
        case CURLE_TOO_MANY_REDIRECTS:
            return {502, {}, "the origin redirects too often"};
        case CURLE_UNSUPPORTED_PROTOCOL:
            return {502, {}, "the origin redirects to a link that is not http or https"};
        case CURLE_URL_MALFORMAT:
            return {400, {}, "not a usable http or https link"};
        default:
            return {
                502, {}, std::string("the origin could not be read: ") + curl_easy_strerror(code)};
    }
}

OriginProbe FromAnswer(CURL* curl) {
    const long code = ResponseCode(curl);
    OriginProbe probe;
    probe.facts.type = MediaTypeOf(curl);
    if (code == 206 || code == 416) {
        const ContentRange range = ParseContentRange(Header(curl, "Content-Range"));
        if (!range.total) return {502, {}, "the origin did not tell the file's size"};
        probe.facts.size = *range.total;
        probe.facts.ranges = true;
        return probe;
    }
    if (code == 200) {
        curl_off_t length = -1;
        // curl reports -1 when the answer had no Content-Length, as with a chunked one.
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
            length < 0)
            return {502, {}, "the origin did not tell the file's size"};
        probe.facts.size = static_cast<std::uint64_t>(length);
        return probe;
    }
    if (code == 404 || code == 410) return {404, {}, "the origin has no such file"};
    if (code == 401 || code == 403) return {403, {}, "the origin refused access"};
    return {502, {}, "the origin answered " + std::to_string(code)};
}

}  // namespace

CurlEasy NewOriginHandle(const std::string& url, const DirectProxyLimits& limits) {
    CurlEasy curl = NewCurlHandle(url, "http,https", limits.connect_timeout);
    if (!curl) return curl;
    CURL* c = curl.get();
    CurlSet(c, CURLOPT_FOLLOWLOCATION, 1L);
    CurlSet(c, CURLOPT_MAXREDIRS, limits.max_redirects);
    // Set apart from the protocols of the first URL, so that a redirect cannot lead to another
    // scheme.
    CurlSet(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    CurlSet(c, CURLOPT_USERAGENT, "xinglan-cloud");
    RestrictCurlTargets(c, limits.allow_private_targets);
    return curl;
}

OriginProbe ProbeOrigin(const std::string& url, const DirectProxyLimits& limits) {
    const CurlEasy curl = NewOriginHandle(url, limits);
    if (!curl) return {503, {}, "no fetch can be started now"};
    CURL* c = curl.get();
    CurlSet(c, CURLOPT_RANGE, "0-0");
    CurlSet(c, CURLOPT_WRITEFUNCTION, StopAtBody);
    // Limits the whole transfer, connecting and redirects included, not each request.
    CurlSet(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.probe_timeout.count()));
    const CURLcode code = curl_easy_perform(c);
    // CURLE_OK occurs when the answer had no body, so StopAtBody was never called.
    if (code != CURLE_OK && code != CURLE_WRITE_ERROR) return Failure(code);
    return FromAnswer(c);
}

std::optional<std::uint64_t> BytesBeforeRange(CURL* curl, std::uint64_t first,
                                              std::uint64_t max_skip) {
    const long code = ResponseCode(curl);
    // The origin ignored the range and sends from byte 0: for first 1000 the caller has 1000 bytes
    // to drop. Beyond max_skip the next line refuses.
    if (code == 200 && first <= max_skip) return first;
    if (code != 206) return std::nullopt;
    // A 206 that starts elsewhere, or names no start, would put wrong bytes at this position; an
    // empty optional differs from any number, so both cases are refused.
    if (ParseContentRange(Header(curl, "Content-Range")).first != first) return std::nullopt;
    return 0;
}

}  // namespace xl::cloud
