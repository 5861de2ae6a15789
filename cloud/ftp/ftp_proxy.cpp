#include "cloud/ftp/ftp_proxy.h"

#include "cloud/fetch/curl_stream.h"
#include "cloud/fetch/probe_answer.h"
#include "cloud/ftp/ftp_curl.h"
#include "cloud/ftp/ftp_link.h"
#include "cloud/http/range_answer.h"
#include "cloud/library/media_stream.h"

namespace xl::cloud {
namespace {

constexpr const char* kWordsType = "text/plain; charset=utf-8";

// The range of the file curl fetches: REST to the first byte; curl ends the data connection
// after the last.
CurlFetch FtpFetch(const std::string& url, std::uint64_t first, std::uint64_t length,
                   const FtpProxyLimits& limits, std::shared_ptr<FetchTally::Slot> slot) {
    CurlFetch fetch;
    fetch.open = [url, first, length, limits] {
        CurlEasy curl = NewFtpHandle(url, limits);
        const std::string range = std::to_string(first) + "-" + std::to_string(first + length - 1);
        if (curl) CurlSet(curl.get(), CURLOPT_RANGE, range.c_str());
        return curl;
    };
    fetch.length = length;
    fetch.buffer_bytes = limits.buffer_bytes;
    fetch.slot = std::move(slot);
    return fetch;
}

// The file of size as the request's Range asks for it: 200, 206 or 416, streamed from the
// server.
void AnswerFile(const std::string& url, std::uint64_t size, const Request& request,
                const FtpProxyLimits& limits, const std::shared_ptr<FetchTally::Slot>& slot,
                Response& response) {
    const auto open = [&](std::uint64_t first, std::uint64_t length) {
        return RangeBody{nullptr,
                         std::make_shared<CurlStream>(FtpFetch(url, first, length, limits, slot))};
    };
    // A stream always opens: its transfer starts with the first read.
    (void)AnswerRange(request, response, {size, MediaType(FtpFileName(url)), kWordsType}, open);
}

}  // namespace

FtpProxy::FtpProxy(FtpProxyLimits limits)
    : limits_(limits),
      tally_(std::make_shared<FetchTally>(limits.max_transfers, limits.share_per_address,
                                          StallRule{64 * 1024, limits.stall_window})),
      sizes_(std::make_shared<SizeCache>(limits.size_ttl, limits.size_cache_entries)) {}

FtpProxy::~FtpProxy() {
    // Transfers share the tally, so one still stopping cannot touch a freed proxy.
    (void)tally_->WaitIdle(std::chrono::seconds(2));
}

void FtpProxy::Mount(Router& router) {
    router.Get(std::string(kFtpMediaPath),
               [this](const Request& request, Response& response) { Answer(request, response); });
}

void FtpProxy::Answer(const Request& request, Response& response) {
    const std::string link = request.Param("u");
    if (link.size() > limits_.max_link_bytes) {
        std::string reason = "the ftp link is longer than ";
        reason += std::to_string(limits_.max_link_bytes);
        reason += " bytes";
        return Refuse(response, 414, std::move(reason));
    }
    auto url = FtpFetchUrl(link, limits_.max_link_bytes);
    if (!url) return Refuse(response, 400, "only ftp:// and ftps:// links to a file play here");
    // Checked before the size query, so a full proxy asks the server nothing.
    auto slot = tally_->Take(request.peer);
    if (!slot) {
        response.SetHeader("Retry-After", "5");
        return Refuse(response, 503, "too many ftp streams at once; try again shortly");
    }
    if (const auto size = sizes_->Find(*url))
        return AnswerFile(*url, *size, request, limits_, slot, response);
    AnswerAfterLook(response, std::move(slot),
                    [url = std::move(*url), request, limits = limits_, sizes = sizes_](
                        const std::shared_ptr<FetchTally::Slot>& held, Response& answer) {
                        const FtpProbe probe = ProbeFtpSize(url, limits);
                        if (probe.status != 200) return Refuse(answer, probe.status, probe.reason);
                        sizes->Remember(url, probe.size);
                        AnswerFile(url, probe.size, request, limits, held, answer);
                    });
}

}  // namespace xl::cloud
