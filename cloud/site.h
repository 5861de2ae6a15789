// One outside service that the cloud stands in for, listening on its own port. Each site is a
// file of its own; the service binds one HTTP server per site and mounts the site's routes.
#pragma once

#include <string>

namespace httplib {
class Server;
}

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
    // Registers the site's routes; called once, before the server listens.
    virtual void Mount(httplib::Server& server, const SiteContext& context) = 0;
};

}  // namespace xl::cloud
