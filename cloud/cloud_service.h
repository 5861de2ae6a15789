// The reference cloud service: the sites of the outside world the program talks to (its web
// site, the on-demand listings, the login service, the account site, the movie site and its BT
// sub-site), each on its own port, sharing one media library. Tests start it in-process on free
// ports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cloud/http/http_server.h"
#include "cloud/library/media_library.h"
#include "cloud/library/media_stream.h"
#include "cloud/service_config.h"

namespace xl::cloud {

class AccountStore;
class MediaEngine;
class StoreSource;
class Swarm;
class TorrentShelf;
namespace ed2k {
class Ed2kNetwork;
}

class CloudService {
  public:
    explicit CloudService(ServiceConfig config);
    ~CloudService();
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;

    // Prepares the data folder and the library, binds every site and starts serving. False,
    // with the reason in error, when a folder or a port cannot be had.
    [[nodiscard]] bool Start(std::string* error);
    // Stops every site and closes every connection; safe to call twice.
    void Stop();

    int WebPort() const;
    int VodPort() const;
    std::string WebBase() const;  // "http://127.0.0.1:PORT"
    std::string VodBase() const;
    int LoginPort() const;
    std::string LoginBase() const;
    int AccountPort() const;
    std::string AccountBase() const;
    int MoviePort() const;
    std::string MovieBase() const;  // "http://127.0.0.1:PORT", without the trailing "/"
    int BtPort() const;
    std::string BtBase() const;
    const std::string& DataDir() const { return data_dir_; }
    const MediaLibrary& Library() const { return library_; }
    // What the library scan left out, one line each.
    const std::string& LibraryLog() const { return library_log_; }
    // What the media answers of the web site read and hold open, over the service's life.
    const StreamCounters& Streams() const { return streams_; }
    // The BitTorrent client that plays torrents the library lacks.
    Swarm* SwarmClient() const { return swarm_.get(); }
    // Client connections open now, over all sites.
    int OpenConnections() const { return server_ ? server_->OpenConnections() : 0; }

  private:
    struct Listener;
    std::string BaseFor(int port) const;
    // What pages link to for the site at place (0 web … 5 BT sub-site): the front's, else own.
    std::string LinkBase(int place, int own_port) const;

    ServiceConfig config_;
    std::string data_dir_;
    MediaLibrary library_;
    std::string library_log_;
    StreamCounters streams_;                   // before the server, whose answers count into it
    std::unique_ptr<StoreSource> stores_;      // before the stores that hold its databases
    std::shared_ptr<AccountStore> accounts_;   // shared by the login service and the history
    std::shared_ptr<TorrentShelf> torrents_;   // the BT sub-site's, read by the play page too
    std::unique_ptr<Swarm> swarm_;             // outlives the answers streaming from it
    std::unique_ptr<ed2k::Ed2kNetwork> ed2k_;  // likewise, for ed2k files
    std::unique_ptr<MediaEngine> media_;       // likewise, for converted media
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::unique_ptr<HttpServer> server_;  // last: it goes first, before the routes it serves
};

}  // namespace xl::cloud
