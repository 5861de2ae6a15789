#include "cloud/cloud_service.h"

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cloud/html.h"
#include "cloud/media_stream.h"
#include "cloud/site.h"
#include "cloud/start_page.h"
#include "cloud/vod_site.h"
#include "cloud/web_site.h"

namespace xl::cloud {
namespace {

// Requests and bodies beyond these are refused; nothing the sites serve needs more.
constexpr size_t kMaxBody = 64 * 1024;
// Worker threads per site: a playing video holds one for as long as it streams.
constexpr size_t kThreadsPerSite = 32;

}  // namespace

struct CloudService::Listener {
    std::unique_ptr<Site> site;
    int wanted_port = 0;
    int port = 0;
    httplib::Server server;
    std::thread thread;
};

CloudService::CloudService(ServiceConfig config) : config_(std::move(config)) {}

CloudService::~CloudService() {
    Stop();
}

bool CloudService::Start(std::string* error) {
    data_dir_ = config_.data_dir.empty() ? DefaultDataDir() : config_.data_dir;
    std::error_code ec;
    std::filesystem::create_directories(data_dir_, ec);
    if (!std::filesystem::is_directory(data_dir_, ec)) {
        if (error) *error = "cannot create the data folder " + data_dir_;
        return false;
    }
    const std::string library_dir =
        config_.library_dir.empty() ? DefaultLibraryDir() : config_.library_dir;
    library_ = MediaLibrary::Load(library_dir, std::filesystem::path(data_dir_) / "torrents",
                                  &library_log_);

    listeners_.push_back(std::make_unique<Listener>());
    listeners_.back()->site = std::make_unique<WebSite>(streams_);
    listeners_.back()->wanted_port = config_.web_port;
    listeners_.push_back(std::make_unique<Listener>());
    listeners_.back()->site = std::make_unique<VodSite>();
    listeners_.back()->wanted_port = config_.vod_port;

    for (auto& l : listeners_) {
        l->port =
            l->wanted_port == 0
                ? l->server.bind_to_any_port(config_.bind_address)
                : (l->server.bind_to_port(config_.bind_address, l->wanted_port) ? l->wanted_port
                                                                                : -1);
        if (l->port <= 0) {
            if (error)
                *error = "cannot listen on " + config_.bind_address + ":" +
                         std::to_string(l->wanted_port) + " for the " + l->site->Name();
            listeners_.clear();
            return false;
        }
    }
    const SiteContext context{config_, library_, WebBase(), VodBase()};
    for (auto& l : listeners_) {
        l->server.new_task_queue = [] { return new httplib::ThreadPool(kThreadsPerSite); };
        l->server.set_payload_max_length(kMaxBody);
        l->site->Mount(l->server, context);
        // Last, so it answers only what no route of the site took.
        l->server.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
            IgnoreRange(req);
            res.status = 404;
            res.set_content(NotFoundPage(), kPageType);
        });
        l->thread = std::thread([server = &l->server] { server->listen_after_bind(); });
    }
    // stop() only reaches a server whose accept loop runs; wait for each to come up. The
    // sockets listen already, so a client that connects meanwhile just waits in the backlog.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (auto& l : listeners_)
        while (!l->server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void CloudService::Stop() {
    for (auto& l : listeners_) l->server.stop();
    for (auto& l : listeners_)
        if (l->thread.joinable()) l->thread.join();
    listeners_.clear();
}

int CloudService::WebPort() const {
    return listeners_.empty() ? 0 : listeners_[0]->port;
}
int CloudService::VodPort() const {
    return listeners_.size() < 2 ? 0 : listeners_[1]->port;
}

// Wildcard binds are reached through loopback.
std::string CloudService::BaseFor(int port) const {
    std::string host = config_.bind_address;
    if (host == "0.0.0.0" || host.empty()) host = "127.0.0.1";
    if (host == "::") host = "::1";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(port);
}

std::string CloudService::WebBase() const {
    return BaseFor(WebPort());
}
std::string CloudService::VodBase() const {
    return BaseFor(VodPort());
}

}  // namespace xl::cloud
