/*
 * Builds the cloud service in one pass and takes it apart again. Start prepares the data folder
 * and the library, makes the engines and the stores, fills listeners_ with the sites of six ports,
 * binds the ports, mounts the routes and then lets the server run. The port getters read
 * listeners_ by position, and LinkBase counts its places the same way, so the order of adding is
 * fixed. Sites borrow plain pointers to engines and stores owned here, which is why Stop ends the
 * server first.
 */
#include "cloud/cloud_service.h"

#include <filesystem>

#include "cloud/account_site/account_site.h"
#include "cloud/accounts/account_store.h"
#include "cloud/bt_site/bt_site.h"
#include "cloud/bt_site/torrent_shelf.h"
#include "cloud/direct/direct_proxy.h"
#include "cloud/ed2k/ed2k_network.h"
#include "cloud/ftp/ftp_proxy.h"
#include "cloud/login/login_site.h"
#include "cloud/media/media_engine.h"
#include "cloud/media/media_site.h"
#include "cloud/menu/menu_site.h"
#include "cloud/movie/movie_site.h"
#include "cloud/outside/outside_site.h"
#include "cloud/pages/html.h"
#include "cloud/search/search_site.h"
#include "cloud/site.h"
#include "cloud/store/store_source.h"
#include "cloud/swarm/swarm.h"
#include "cloud/vod/vod_site.h"
#include "cloud/web/ed2k_site.h"
#include "cloud/web/start_page.h"
#include "cloud/web/web_site.h"

namespace xl::cloud {

// One port and the sites that share it; their routes go on one router, in the order added.
struct CloudService::Listener {
    Listener(std::string listener_name, int wanted)
        : name(std::move(listener_name)), wanted_port(wanted) {}
    // Ends the sentence of a failed bind: "cannot listen on … for the movie site".
    std::string name;
    int wanted_port = 0;
    // The bound port, which may differ from the wanted one; 0 until the bind succeeds.
    int port = 0;
    std::vector<std::unique_ptr<Site>> sites;
    Router router;
};

namespace {

// While the database is away, what needs it says so and is tried again; the rest goes on.
bool AnswerStoreUnavailable(const std::exception& failure, Response& res) {
    // The cast on a pointer gives null for another kind of exception; returning false then leaves
    // res untouched.
    if (!dynamic_cast<const StoreUnavailable*>(&failure)) return false;
    res.status = 503;
    res.SetHeader("Retry-After", "5");
    res.SetHeader("Cache-Control", "no-store");
    res.SetContent(StoreUnavailablePage(), kPageType);
    return true;
}

}  // namespace

CloudService::CloudService(ServiceConfig config) : config_(std::move(config)) {}

// Goes through Stop so that the teardown order is the one written there; after an explicit Stop it
// finds nothing left to free.
CloudService::~CloudService() {
    Stop();
}

// Needs an empty listeners_, so a second Start has to follow a Stop: the listeners are appended,
// and the getters would otherwise go on reading the earlier entries.
bool CloudService::Start(std::string* error) {
    data_dir_ = config_.data_dir.empty() ? DefaultDataDir() : config_.data_dir;
    std::error_code ec;
    std::filesystem::create_directories(data_dir_, ec);
    if (!std::filesystem::is_directory(data_dir_, ec)) {
        if (error) *error = "cannot create the data folder " + data_dir_;
        return false;
    }
    // It holds password digests and session tokens: its owner's alone.
    std::filesystem::permissions(data_dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    const std::string library_dir =
        config_.library_dir.empty() ? DefaultLibraryDir() : config_.library_dir;
    // The torrents folder named here is the one TorrentShelf::Load reads further down, so the two
    // paths must stay equal and the library must be loaded first.
    library_ = MediaLibrary::Load(library_dir, std::filesystem::path(data_dir_) / "torrents",
                                  &library_log_);

    // Works on a copy, since config_ is read again later. The single allow_private_targets switch
    // of the service replaces the swarm's own, and likewise those of the ed2k, FTP and direct-link
    // parts below.
    SwarmConfig swarm = config_.swarm;
    swarm.allow_private_targets = config_.allow_private_targets;
    swarm_ = std::make_unique<Swarm>(std::move(swarm), config_.bind_address,
                                     std::filesystem::path(data_dir_) / "swarm");
    ed2k::Ed2kConfig ed2k = config_.ed2k;
    ed2k.dir = (std::filesystem::path(data_dir_) / "ed2k").string();
    // Read from config_ because the local swarm copy has been moved from by now; ed2k takes the
    // same cap figure as the swarm, whatever its own settings say.
    ed2k.cache_cap = config_.swarm.cache_cap;
    ed2k.allow_private_targets = config_.allow_private_targets;
    ed2k_ = std::make_unique<ed2k::Ed2kNetwork>(std::move(ed2k));
    // Conversions read the web site's own media answers: its address is known once it listens.
    MediaConfig media;
    media.dir = (std::filesystem::path(data_dir_) / "media").string();
    media.max_conversions = config_.max_transcodes;
    media.cache_bytes = config_.transcode_cache;
    media_ = std::make_unique<MediaEngine>(media);
    // The reference is to the Listener itself, not to its slot in the vector, so it stays valid
    // when later listeners make the vector grow.
    auto& web =
        *listeners_.emplace_back(std::make_unique<Listener>("program web site", config_.web_port));
    web.sites.push_back(std::make_unique<WebSite>(streams_, swarm_.get(), ed2k_.get()));
    web.sites.push_back(std::make_unique<Ed2kSite>(*ed2k_, streams_));
    web.sites.push_back(std::make_unique<MenuSite>());
    web.sites.push_back(std::make_unique<SearchSite>());
    web.sites.push_back(std::make_unique<OutsideSitesSite>());
    FtpProxyLimits ftp;
    ftp.allow_private_targets = config_.allow_private_targets;
    web.sites.push_back(std::make_unique<FtpSite>(ftp));
    DirectProxyLimits direct;
    direct.allow_private_targets = config_.allow_private_targets;
    web.sites.push_back(std::make_unique<DirectSite>(direct));
    web.sites.push_back(std::make_unique<MediaSite>(*media_, swarm_.get(), XL_CLOUD_ASSETS));
    auto& vod = *listeners_.emplace_back(
        std::make_unique<Listener>("cloud on-demand service", config_.vod_port));
    vod.sites.push_back(std::make_unique<VodSite>(swarm_.get()));
    std::string why;
    stores_ = OpenStores(config_.store, data_dir_, &why);
    if (stores_) accounts_ = std::make_shared<AccountStore>(stores_->Open("accounts", &why));
    if (!accounts_ || !accounts_->Ok()) {
        // The message is put together before Stop, which lets go of accounts_ and with it the text
        // of its error.
        if (error)
            *error = "cannot open the account store: " + (why.empty() ? accounts_->Error() : why);
        Stop();
        return false;
    }
    auto& login =
        *listeners_.emplace_back(std::make_unique<Listener>("login service", config_.login_port));
    login.sites.push_back(std::make_unique<LoginSite>(accounts_));
    auto& account =
        *listeners_.emplace_back(std::make_unique<Listener>("account site", config_.account_port));
    account.sites.push_back(std::make_unique<AccountSite>());
    torrents_ = std::make_shared<TorrentShelf>(
        TorrentShelf::Load(library_, std::filesystem::path(data_dir_) / "torrents", &library_log_));
    auto& movie =
        *listeners_.emplace_back(std::make_unique<Listener>("movie site", config_.movie_port));
    movie.sites.push_back(std::make_unique<MovieSite>());
    auto& bt = *listeners_.emplace_back(std::make_unique<Listener>("BT sub-site", config_.bt_port));
    bt.sites.push_back(std::make_unique<BtSite>());

    // Also a copy, so config_ keeps its thread count. Only a count of 0 is replaced: with
    // PostgreSQL and a pool of 8 the server gets 8 threads, while a configured 4 stays 4.
    HttpLimits http = config_.http;
    // A request waits for PostgreSQL on its event thread: as many threads as pooled connections
    // keep one slow commit from holding every other request of the node.
    if (http.threads == 0 && stores_->Kind() == Engine::kPostgres)
        http.threads = config_.store.pool;
    server_ = std::make_unique<HttpServer>(http);
    for (auto& l : listeners_) {
        std::string reason;
        l->port = server_->Listen(config_.bind_address, l->wanted_port, l->router, &reason);
        // Port 0 means the bind failed. One failure gives up the whole service, including the
        // ports already bound.
        if (l->port == 0) {
            if (error) *error = "cannot listen on " + reason + " for the " + l->name;
            Stop();
            return false;
        }
    }
    // Uses the service's own address and not the front's, so conversions read straight from this
    // process even when front_host is set.
    media_->SetSelfBase(WebBase());
    // Routes are mounted once every port is known: pages name the other sites' addresses.
    torrents_->SetBase(LinkBase(5, BtPort()));
    // Lives only until Start returns: a site that needs a value later must keep its own copy in
    // Mount. The pointers in it are borrowed from the members.
    const SiteContext context{config_,
                              library_,
                              data_dir_,
                              LinkBase(0, WebPort()),
                              LinkBase(1, VodPort()),
                              accounts_.get(),
                              LinkBase(4, MoviePort()),
                              LinkBase(5, BtPort()),
                              torrents_.get(),
                              stores_.get()};
    // Each router gets its own 404 page and failure handler, as a request reaches only the router
    // of its port.
    for (auto& l : listeners_) {
        for (auto& site : l->sites) site->Mount(l->router, context);
        l->router.SetFallback([](const Request&, Response& res) {
            res.status = 404;
            res.SetContent(NotFoundPage(), kPageType);
        });
        l->router.SetFailure(AnswerStoreUnavailable);
    }
    // Comes last, so that requests meet routers that are completely filled.
    server_->Start();
    return true;
}

// The server goes first, so no answer is running while the rest is freed. The sites go before the
// swarm and the ed2k network they point to, and the accounts before the stores they were opened
// from. Resetting an empty pointer does nothing, which covers a second call and a Start that
// failed halfway. Afterwards the port getters give 0.
void CloudService::Stop() {
    server_.reset();
    media_.reset();
    listeners_.clear();
    swarm_.reset();
    ed2k_.reset();
    accounts_.reset();
    stores_.reset();
}

// This getter and the five below rely on the order in Start: web, on-demand, login, account,
// movie, BT. Each checks the size first, so a listener not yet added gives 0.
int CloudService::WebPort() const {
    return listeners_.empty() ? 0 : listeners_[0]->port;
}
int CloudService::VodPort() const {
    return listeners_.size() < 2 ? 0 : listeners_[1]->port;
}

int CloudService::LoginPort() const {
    return listeners_.size() < 3 ? 0 : listeners_[2]->port;
}

int CloudService::AccountPort() const {
    return listeners_.size() < 4 ? 0 : listeners_[3]->port;
}

int CloudService::MoviePort() const {
    return listeners_.size() < 5 ? 0 : listeners_[4]->port;
}

int CloudService::BtPort() const {
    return listeners_.size() < 6 ? 0 : listeners_[5]->port;
}

// Wildcard binds are reached through loopback.
std::string CloudService::BaseFor(int port) const {
    std::string host = config_.bind_address;
    if (host == "0.0.0.0" || host.empty()) host = "127.0.0.1";
    if (host == "::") host = "::1";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(port);
}

// A front has to offer the sites on consecutive ports in place order: with front_port 9000 the
// movie site, place 4, is linked as 9004. The port bound here matters only without a front.
std::string CloudService::LinkBase(int place, int own_port) const {
    if (config_.front_host.empty()) return BaseFor(own_port);
    std::string base = "http://" + config_.front_host + ":";
    return base.append(std::to_string(config_.front_port + place));
}

// Like the other Base getters below, gives the address bound here and ignores the front.
std::string CloudService::WebBase() const {
    return BaseFor(WebPort());
}
std::string CloudService::VodBase() const {
    return BaseFor(VodPort());
}
std::string CloudService::LoginBase() const {
    return BaseFor(LoginPort());
}
std::string CloudService::AccountBase() const {
    return BaseFor(AccountPort());
}
std::string CloudService::MovieBase() const {
    return BaseFor(MoviePort());
}
std::string CloudService::BtBase() const {
    return BaseFor(BtPort());
}

}  // namespace xl::cloud
