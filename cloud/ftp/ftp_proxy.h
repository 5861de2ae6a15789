// Plays ftp and ftps links through the service: GET /ftp-media?u=<escaped link> answers the
// file with Range support, fetched from the ftp server as the client reads it.
#pragma once

#include <cstdint>
#include <memory>

#include "cloud/fetch/fetch_tally.h"
#include "cloud/fetch/timed_cache.h"
#include "cloud/ftp/ftp_limits.h"
#include "cloud/http/router.h"
#include "cloud/site.h"

namespace xl::cloud {

class FtpProxy {
  public:
    explicit FtpProxy(FtpProxyLimits limits = {});
    // Waits a moment for transfers whose answers are gone to stop.
    ~FtpProxy();
    FtpProxy(const FtpProxy&) = delete;
    FtpProxy& operator=(const FtpProxy&) = delete;

    // Registers GET kFtpMediaPath; the proxy must outlive the server the router serves on.
    void Mount(Router& router);
    // 200 or 206 streamed; 400 or 414 for a link it does not take, 416 for a bad range, 503
    // at the transfer cap, and 404, 403, 502 or 504 when the ftp server says no or nothing.
    // Asks the server for the size first (at most limits.probe_timeout) on a thread of its own;
    // the answer follows as a LaterAnswer.
    void Answer(const Request& request, Response& response);

    // Transfers whose threads still run.
    int ActiveTransfers() const { return tally_->Active(); }
    const FtpProxyLimits& Limits() const { return limits_; }

  private:
    using SizeCache = TimedCache<std::uint64_t>;

    const FtpProxyLimits limits_;
    std::shared_ptr<FetchTally> tally_;
    // Shared with size queries still running when the proxy goes.
    std::shared_ptr<SizeCache> sizes_;
};

// The proxy as a site of the program's web site port.
class FtpSite : public Site {
  public:
    explicit FtpSite(FtpProxyLimits limits = {}) : proxy_(limits) {}
    void Mount(Router& router, const SiteContext&) override { proxy_.Mount(router); }

  private:
    FtpProxy proxy_;
};

}  // namespace xl::cloud
