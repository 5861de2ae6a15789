// Plays direct http and https links through the service: GET /http-media?u=<escaped link>
// answers the file with Range support, fetched from the origin as the client reads it, so the
// service's own converter can read any direct link from loopback.
#pragma once

#include <memory>

#include "cloud/direct/direct_limits.h"
#include "cloud/direct/direct_origin.h"
#include "cloud/fetch/fetch_tally.h"
#include "cloud/fetch/timed_cache.h"
#include "cloud/http/router.h"
#include "cloud/site.h"

namespace xl::cloud {

class DirectProxy {
  public:
    explicit DirectProxy(DirectProxyLimits limits = {});
    // Waits a moment for fetches whose answers are gone to stop.
    ~DirectProxy();
    DirectProxy(const DirectProxy&) = delete;
    DirectProxy& operator=(const DirectProxy&) = delete;

    // Registers GET kHttpMediaPath; the proxy must outlive the server the router serves on.
    void Mount(Router& router);
    // 200 or 206 streamed; 400 or 414 for a link it does not take, 416 for a bad range, 503 at
    // the fetch cap or the client's share of it, 404 or 403 as the origin says, 502 for an
    // origin that cannot be reached or read (or cannot seek that far), 504 for one that does
    // not answer. Asks the origin first (at most limits.probe_timeout) on a thread of its own;
    // the answer follows as a LaterAnswer.
    void Answer(const Request& request, Response& response);

    // Fetches whose threads still run, size queries included.
    int ActiveFetches() const { return tally_->Active(); }
    const DirectProxyLimits& Limits() const { return limits_; }

  private:
    using FactsCache = TimedCache<OriginFacts>;

    const DirectProxyLimits limits_;
    std::shared_ptr<FetchTally> tally_;
    // Shared with probes still running when the proxy goes.
    std::shared_ptr<FactsCache> facts_;
};

// The proxy as a site of the program's web site port.
class DirectSite : public Site {
  public:
    explicit DirectSite(DirectProxyLimits limits = {}) : proxy_(limits) {}
    void Mount(Router& router, const SiteContext&) override { proxy_.Mount(router); }

  private:
    DirectProxy proxy_;
};

}  // namespace xl::cloud
