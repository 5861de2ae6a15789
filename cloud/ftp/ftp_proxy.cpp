#include "cloud/ftp/ftp_proxy.h"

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

}  // namespace

FtpProxy::FtpProxy(FtpProxyLimits limits)
    : limits_(limits),
      tally_(std::make_shared<FtpTally>(limits.max_transfers)),
      sizes_(limits.size_ttl, limits.size_cache_entries) {}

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
    const auto url = FtpFetchUrl(link, limits_.max_link_bytes);
    if (!url) return Refuse(response, 400, "only ftp:// and ftps:// links to a file play here");
    // Checked before the size query, so a full proxy asks the server nothing.
    auto slot = tally_->Take();
    if (!slot) {
        response.SetHeader("Retry-After", "5");
        return Refuse(response, 503, "too many ftp streams at once; try again shortly");
    }
    auto size = sizes_.Find(*url);
    if (!size) {
        const FtpProbe probe = ProbeFtpSize(*url, limits_);
        if (probe.status != 200) return Refuse(response, probe.status, probe.reason);
        sizes_.Remember(*url, probe.size);
        size = probe.size;
    }
    const ByteRange range = ResolveByteRange(request.Header("Range"), *size);
    response.SetHeader("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::kUnsatisfiable) {
        std::string unsatisfied = "bytes */";
        unsatisfied += std::to_string(*size);
        response.SetHeader("Content-Range", std::move(unsatisfied));
        return Refuse(response, 416, "range not satisfiable");
    }
    response.SetHeader("Content-Type", MediaType(FtpFileName(*url)));
    const bool part = range.kind == ByteRange::kPart;
    const std::uint64_t first = part ? range.first : 0;
    const std::uint64_t length = part ? range.length : *size;
    if (part) {
        response.status = 206;
        response.SetHeader("Content-Range", ContentRange(range, *size));
    }
    if (length == 0) return;  // an empty file: nothing to fetch
    response.stream = std::make_shared<FtpStream>(*url, first, length, limits_, std::move(slot));
    response.stream_length = length;
}

}  // namespace xl::cloud
