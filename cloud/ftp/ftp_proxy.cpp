#include "cloud/ftp/ftp_proxy.h"

#include <thread>

#include "cloud/ftp/ftp_curl.h"
#include "cloud/ftp/ftp_link.h"
#include "cloud/ftp/ftp_stream.h"
#include "cloud/http/byte_range.h"
#include "cloud/library/media_stream.h"

namespace xl::cloud {
namespace {

void Refuse(Response& response, int status, std::string reason) {
    response.status = status;
    reason += '\n';
    response.SetContent(std::move(reason), "text/plain; charset=utf-8");
}

std::string ContentRange(const ByteRange& range, std::uint64_t size) {
    std::string value = "bytes ";
    value += std::to_string(range.first);
    value += '-';
    value += std::to_string(range.first + range.length - 1);
    value += '/';
    value += std::to_string(size);
    return value;
}

// The file of size as the Range header asks for it: 200, 206 or 416, streamed from the server.
void AnswerFile(const std::string& url, std::uint64_t size, const std::string& range_header,
                const FtpProxyLimits& limits, std::shared_ptr<FtpTally::Slot> slot,
                Response& response) {
    const ByteRange range = ResolveByteRange(range_header, size);
    response.SetHeader("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::kUnsatisfiable) {
        std::string unsatisfied = "bytes */";
        unsatisfied += std::to_string(size);
        response.SetHeader("Content-Range", std::move(unsatisfied));
        return Refuse(response, 416, "range not satisfiable");
    }
    response.SetHeader("Content-Type", MediaType(FtpFileName(url)));
    const bool part = range.kind == ByteRange::kPart;
    const std::uint64_t first = part ? range.first : 0;
    const std::uint64_t length = part ? range.length : size;
    if (part) {
        response.status = 206;
        response.SetHeader("Content-Range", ContentRange(range, size));
    }
    if (length == 0) return;  // an empty file: nothing to fetch
    response.stream = std::make_shared<FtpStream>(url, first, length, limits, std::move(slot));
    response.stream_length = length;
}

}  // namespace

FtpProxy::FtpProxy(FtpProxyLimits limits)
    : limits_(limits),
      tally_(std::make_shared<FtpTally>(limits.max_transfers)),
      sizes_(std::make_shared<FtpSizeCache>(limits.size_ttl, limits.size_cache_entries)) {}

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
    auto slot = tally_->Take();
    if (!slot) {
        response.SetHeader("Retry-After", "5");
        return Refuse(response, 503, "too many ftp streams at once; try again shortly");
    }
    std::string range = request.Header("Range");
    if (const auto size = sizes_->Find(*url))
        return AnswerFile(*url, *size, range, limits_, std::move(slot), response);
    // The size query waits on the ftp server: it runs on a thread of its own and the answer
    // follows, so the event thread serves other requests meanwhile.
    auto later = std::make_shared<LaterAnswer>();
    response.later = later;
    std::thread([url = std::move(*url), range = std::move(range), limits = limits_, sizes = sizes_,
                 slot = std::move(slot), later]() mutable {
        Response answer;
        const FtpProbe probe = ProbeFtpSize(url, limits);
        if (probe.status != 200) {
            slot.reset();  // free before the client hears of it
            Refuse(answer, probe.status, probe.reason);
        } else {
            sizes->Remember(url, probe.size);
            AnswerFile(url, probe.size, range, limits, std::move(slot), answer);
        }
        later->Give(std::move(answer));
    }).detach();
}

}  // namespace xl::cloud
