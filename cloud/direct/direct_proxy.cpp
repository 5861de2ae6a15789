/*
 * Serves a direct http or https link by streaming the origin's file to the client. A request
 * passes the link checks, then takes a slot from the tally, and only then looks for the link's
 * facts in the cache. Known facts are answered at once; otherwise a separate thread probes the
 * origin, stores what it learned and answers. Both paths end in AnswerFile, which opens a
 * CurlStream for the wanted bytes and hands it the slot, so the slot counts for as long as the
 * transfer runs.
 */
#include "cloud/direct/direct_proxy.h"

#include "cloud/direct/direct_link.h"
#include "cloud/fetch/curl_stream.h"
#include "cloud/fetch/probe_answer.h"
#include "cloud/http/range_answer.h"
#include "cloud/library/media_stream.h"

namespace xl::cloud {
namespace {

constexpr const char* kWordsType = "text/plain; charset=utf-8";

// Bytes [first, first + length) of the origin's file: a Range request where the origin seeks,
// else the whole file from its start with the bytes before first dropped.
CurlFetch OriginFetch(const std::string& url, const OriginFacts& facts, std::uint64_t first,
                      std::uint64_t length, const DirectProxyLimits& limits,
                      std::shared_ptr<FetchTally::Slot> slot) {
    // A request for the whole file goes out without a Range header. For a seekable origin of 1000
    // bytes, length 1000 sends none, while first 500 with length 500 sends "500-999", as the last
    // byte is inclusive.
    const bool ask_range = facts.ranges && length < facts.size;
    CurlFetch fetch;
    // Runs later on the transfer thread, so everything is captured by value.
    fetch.open = [url, first, length, ask_range, limits] {
        CurlEasy curl = NewOriginHandle(url, limits);
        const std::string range = std::to_string(first) + "-" + std::to_string(first + length - 1);
        if (curl && ask_range) CurlSet(curl.get(), CURLOPT_RANGE, range.c_str());
        return curl;
    };
    fetch.lead = [first, max_skip = limits.max_skip](CURL* curl) {
        return BytesBeforeRange(curl, first, max_skip);
    };
    fetch.length = length;
    fetch.buffer_bytes = limits.buffer_bytes;
    fetch.stall_timeout = limits.stall_timeout;
    fetch.slot = std::move(slot);
    return fetch;
}

// The file as the request's Range asks for it: 200, 206 or 416, streamed from the origin.
void AnswerFile(const std::string& url, const OriginFacts& facts, const Request& request,
                const DirectProxyLimits& limits, const std::shared_ptr<FetchTally::Slot>& slot,
                Response& response) {
    const auto open = [&](std::uint64_t first, std::uint64_t length) -> RangeBody {
        // Without Range support the bytes before first must be fetched and dropped, so a start
        // beyond max_skip gets an empty body and leads to the 502 below.
        if (!facts.ranges && first > limits.max_skip) return {};
        return {nullptr,
                std::make_shared<CurlStream>(OriginFetch(url, facts, first, length, limits, slot))};
    };
    const std::string type = facts.type.empty() ? MediaType(HttpFileName(url)) : facts.type;
    if (!AnswerRange(request, response, {facts.size, type, kWordsType}, open))
        Refuse(response, 502,
               "the origin cannot seek (no Range support) and the range starts more than " +
                   std::to_string(limits.max_skip >> 20) + " MiB into the file");
}

}  // namespace

DirectProxy::DirectProxy(DirectProxyLimits limits)
    : limits_(limits),
      tally_(std::make_shared<FetchTally>(limits.max_fetches, limits.share_per_address)),
      facts_(std::make_shared<FactsCache>(limits.facts_ttl, limits.facts_cache_entries)) {}

DirectProxy::~DirectProxy() {
    // Fetches share the tally, so one still stopping cannot touch a freed proxy.
    (void)tally_->WaitIdle(std::chrono::seconds(2));
}

void DirectProxy::Mount(Router& router) {
    router.Get(std::string(kHttpMediaPath),
               [this](const Request& request, Response& response) { Answer(request, response); });
}

void DirectProxy::Answer(const Request& request, Response& response) {
    const std::string link = request.Param("u");
    // Measured before parsing, so an overlong link gets 414 and not the 400 that a null url gives.
    if (link.size() > limits_.max_link_bytes)
        return Refuse(
            response, 414,
            "the link is longer than " + std::to_string(limits_.max_link_bytes) + " bytes");
    auto url = HttpFetchUrl(link, limits_.max_link_bytes);
    if (!url) return Refuse(response, 400, "only http:// and https:// links play here");
    // Checked before the origin is asked, so a full proxy asks nobody.
    auto slot = tally_->Take(request.peer);
    if (!slot) {
        response.SetHeader("Retry-After", "5");
        return Refuse(response, 503, "too many streams of direct links at once; try again shortly");
    }
    // A hit skips the probe and its thread, which matters to a player that seeks often.
    if (const auto facts = facts_->Find(*url))
        return AnswerFile(*url, *facts, request, limits_, slot, response);
    // The look may outlive this call and the proxy, so it owns copies of the url, request and
    // limits and shares the cache.
    AnswerAfterLook(response, std::move(slot),
                    [url = std::move(*url), request, limits = limits_, facts = facts_](
                        const std::shared_ptr<FetchTally::Slot>& held, Response& answer) {
                        const OriginProbe probe = ProbeOrigin(url, limits);
                        // A failed probe returns before Remember, so the next request asks the
                        // origin again.
                        if (probe.status != 200) return Refuse(answer, probe.status, probe.reason);
                        facts->Remember(url, probe.facts);
                        AnswerFile(url, probe.facts, request, limits, held, answer);
                    });
}

}  // namespace xl::cloud
