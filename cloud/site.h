// One outside service that the cloud stands in for, listening on its own port. Each site is a
// folder of its own; the service gives each a router on the shared HTTP layer.
#pragma once

#include <string>

#include "cloud/http/router.h"

namespace xl::cloud {

class MediaLibrary;
struct ServiceConfig;

// What every site may read; fixed once the service has bound its ports.
struct SiteContext {
    const ServiceConfig& config;
    const MediaLibrary& library;
    std::string web_base;  // "http://127.0.0.1:18600", the program's web site
    std::string vod_base;  // "http://127.0.0.1:18601", the cloud on-demand listing
};

class Site {
  public:
    virtual ~Site() = default;
    // A short name for the start-up lines ("web site").
    virtual std::string Name() const = 0;
    // Registers the site's routes; called once, before the server listens. Handlers run on
    // several event threads at once and must not block.
    virtual void Mount(Router& router, const SiteContext& context) = 0;
};

}  // namespace xl::cloud
