// One outside service that the cloud stands in for. Each site is a folder of its own and
// registers its routes on the router of its port; sites that share a port (the program's web
// site with its menu and search pages) share that router.
#pragma once

#include <string>

#include "cloud/http/router.h"

namespace xl::cloud {

class AccountStore;
class MediaLibrary;
class StoreSource;
class TorrentShelf;
struct ServiceConfig;

// What every site may read; fixed once the service has bound its ports.
struct SiteContext {
    const ServiceConfig& config;
    const MediaLibrary& library;
    std::string data_dir;              // the service's data folder, for what a site keeps
    std::string web_base;              // "http://127.0.0.1:18600", the program's web site
    std::string vod_base;              // "http://127.0.0.1:18601", the cloud on-demand listing
    AccountStore* accounts = nullptr;  // the accounts, their sessions and play histories
    std::string movie_base;            // "http://127.0.0.1:18604", the movie site
    std::string bt_base;               // "http://127.0.0.1:18605", its BT sub-site
    const TorrentShelf* torrents = nullptr;  // the library's torrents the BT sub-site serves
    const StoreSource* stores = nullptr;     // each store's database
};

class Site {
  public:
    virtual ~Site() = default;
    // Registers the site's routes; called once, before the server listens. Handlers run on
    // several event threads at once and must not block.
    virtual void Mount(Router& router, const SiteContext& context) = 0;
};

}  // namespace xl::cloud
