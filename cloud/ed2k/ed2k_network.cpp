#include "cloud/ed2k/ed2k_network.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cloud/ed2k/amule_config.h"
#include "cloud/ed2k/amule_daemon.h"
#include "cloud/ed2k/ec_client.h"
#include "cloud/ed2k/part_met.h"
#include "cloud/process/child_process.h"

namespace xl::cloud::ed2k {
namespace {

namespace fs = std::filesystem;

// As many new links as a viewer opens in a sitting, then one every few seconds: as for torrents.
constexpr int kNewLinkBurst = 10;
constexpr auto kNewLinkEvery = std::chrono::seconds(6);
// How often the thread looks at aMule's queue while nothing asks it to.
constexpr auto kLook = std::chrono::milliseconds(500);
// Waiting reads are woken this often even when nothing arrived, to see their own deadline.
constexpr auto kWakeAll = std::chrono::seconds(5);
// One Kad packet keeps aMule "connected" for about 20 minutes; it is sent again well before.
constexpr auto kBootstrapEvery = std::chrono::minutes(5);
// ...and sooner while it does not count as connected.
constexpr auto kBootstrapAgain = std::chrono::seconds(10);
// How long links wait for aMule to count as connected before they are handed over anyway
// (with no server or Kad node named, only a link's own sources can be had).
constexpr auto kConnectWait = std::chrono::seconds(8);
// A link's source that answered "no such file" (a seed still hashing it, say) is dropped by
// aMule; it is named again this often while there is none.
constexpr auto kSourcesAgain = std::chrono::seconds(10);
constexpr std::size_t kMaxLinkNodes = 8;
// A read shorter ago than this is a viewer still watching: its download is not paused for another.
constexpr auto kWatching = std::chrono::seconds(30);
constexpr std::size_t kMaxWaiters = 1024;
constexpr std::size_t kMaxSpansShown = 256;
constexpr auto kEcTimeout = std::chrono::milliseconds(5000);
constexpr std::string_view kNotInstalled =
    "本云端没有装好电驴（ed2k）客户端：请在运行服务的机器上安装 aMule 的后台程序"
    "（sudo apt install amule-daemon），然后重试。";

std::vector<ByteRange> Present(const PartMet& met) {
    std::vector<ByteRange> there;
    std::uint64_t at = 0;
    for (const auto& gap : met.gaps) {
        if (gap.first > at) there.push_back({at, gap.first});
        at = std::max(at, gap.end);
    }
    if (at < met.size) there.push_back({at, met.size});
    // A page shows a bar, not a list: neighbours merge until few enough remain.
    while (there.size() > kMaxSpansShown) {
        std::vector<ByteRange> merged;
        for (std::size_t i = 0; i < there.size(); i += 2)
            merged.push_back(
                {there[i].first, i + 1 < there.size() ? there[i + 1].end : there[i].end});
        there = std::move(merged);
    }
    return there;
}

ino_t InodeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Where aMule put a finished file: it renames the part file, so the inode tells; a file of the
// link's name and size is taken when the inode is not known (a download of an earlier run).
std::optional<fs::path> FindFinished(const fs::path& incoming, ino_t inode, const Ed2kLink& link) {
    std::error_code ec;
    const fs::path named = incoming / link.name;
    if (fs::is_regular_file(named, ec) && fs::file_size(named, ec) == link.size &&
        (inode == 0 || InodeOf(named) == inode))
        return named;
    if (inode == 0) return std::nullopt;
    for (fs::directory_iterator it(incoming, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && InodeOf(it->path()) == inode) return it->path();
    return std::nullopt;
}

// "HOST:PORT" as the options checked it; a name is looked up here, on the ed2k thread, since
// aMule is told addresses only.
std::pair<std::string, int> SplitEndpoint(const std::string& text) {
    const auto colon = text.rfind(':');
    std::string host = text.substr(0, colon);
    const int port = std::atoi(text.c_str() + colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
        char text_ip[INET_ADDRSTRLEN] = {};
        const auto* ip = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        if (::inet_ntop(AF_INET, &ip->sin_addr, text_ip, sizeof text_ip)) host = text_ip;
        ::freeaddrinfo(found);
    }
    return {host, port};
}

// A port nothing listens on now, of the socket type given: for aMule's own sockets when the
// operator leaves the choice to us, and always for EC, which only we use.
int FreePort(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

fs::path PartPath(const fs::path& temp, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d.part", number);
    return temp / name;
}

}  // namespace

struct Ed2kNetwork::Download {
    enum class State { kAdding, kDownloading, kPaused, kComplete, kFailed };
    Ed2kLink link;
    State state = State::kAdding;
    std::string why;
    bool added = false;  // aMule has been given the link
    Clock::time_point added_at{};
    bool want_pause = false, want_resume = false, want_cancel = false;
    EcDownload last;
    PartMet met;  // what is missing on disk, as the last good .part.met said
    fs::path part_path;
    ino_t inode = 0;
    fs::path complete_path;
    Clock::time_point last_read{}, last_source{};
    std::vector<Waker> waiters;

    bool Active() const { return state == State::kAdding || state == State::kDownloading; }
    void WakeAll() {
        auto wake = std::move(waiters);
        waiters.clear();
        for (auto& w : wake) w();
    }
};

struct Ed2kNetwork::Commands {
    std::vector<std::string> add;  // canonical links
    std::vector<std::string> pause, resume, cancel;
};

Ed2kNetwork::Ed2kNetwork(Ed2kConfig config)
    : config_(std::move(config)),
      temp_dir_(fs::path(config_.dir) / "Temp"),
      incoming_dir_(fs::path(config_.dir) / "Incoming"),
      new_links_(kNewLinkBurst, kNewLinkEvery) {
    thread_ = std::thread([this] { Run(); });
}

Ed2kNetwork::~Ed2kNetwork() {
    {
        std::lock_guard lock(poke_mu_);
        stopping_ = true;
    }
    poked_.notify_all();
    thread_.join();
}

void Ed2kNetwork::Poke() {
    {
        std::lock_guard lock(poke_mu_);
        poke_ = true;
    }
    poked_.notify_all();
}

std::string Ed2kNetwork::Want(const Ed2kLink& link, const std::string& client) {
    const auto now = Clock::now();
    // Looked up on each new play: an operator who installs it needs no restart.
    if (FindProgram(config_.program).empty()) return std::string(kNotInstalled);
    {
        MutexLock lock(mu_);
        if (const auto it = downloads_.find(link.hash); it != downloads_.end()) {
            Download& d = it->second;
            d.last_read = now;
            if (d.state == Download::State::kPaused) d.want_resume = true;
            // Sources a new link names are handed to aMule too; the same link is not handed
            // over again: aMule 2.3.3 then takes a source it is downloading from as a second
            // one, and what that sends is thrown away.
            if (d.state != Download::State::kComplete && !link.sources.empty() &&
                link.sources != d.link.sources) {
                d.link.sources = link.sources;
                d.added = false;
            }
            Poke();
            return {};
        }
    }
    if (!client.empty() && !new_links_.Allow(client)) {
        const auto wait =
            std::chrono::ceil<std::chrono::seconds>(new_links_.Wait(client, Clock::now()));
        return "短时间内打开了太多新的电驴链接，请 " +
               std::to_string(std::max<std::int64_t>(wait.count(), 1)) + " 秒后再试。";
    }
    MutexLock lock(mu_);
    int active = 0;
    Download* idlest = nullptr;
    for (auto& [hash, d] : downloads_) {
        if (!d.Active()) continue;
        ++active;
        if (now - d.last_read > kWatching && (!idlest || d.last_read < idlest->last_read))
            idlest = &d;
    }
    if (active >= config_.max_downloads) {
        if (!idlest)
            return "同时进行的电驴下载已达上限（" + std::to_string(config_.max_downloads) +
                   " 个），请稍后再试。";
        // The download nobody watches makes room; it goes on once someone reads it again.
        idlest->want_pause = true;
    }
    Download d;
    d.link = link;
    d.met.size = link.size;
    d.met.gaps = {{0, link.size}};
    d.last_read = d.last_source = now;
    if (const auto done = FindFinished(incoming_dir_, 0, link)) {
        d.state = Download::State::kComplete;
        d.complete_path = *done;
        d.met.gaps.clear();
    }
    downloads_.emplace(link.hash, std::move(d));
    Poke();
    return {};
}

Ed2kReach Ed2kNetwork::Reach(const std::string& hash, std::uint64_t offset, const Waker& wake) {
    MutexLock lock(mu_);
    const auto it = downloads_.find(hash);
    if (it == downloads_.end())
        return {Ed2kReach::kGone, 0, {}, "这个电驴下载已被移除，请重新打开链接。"};
    Download& d = it->second;
    d.last_read = Clock::now();
    switch (d.state) {
        case Download::State::kComplete:
            return {Ed2kReach::kReady,
                    offset < d.link.size ? d.link.size - offset : 0,
                    d.complete_path,
                    {}};
        case Download::State::kFailed:
            return {Ed2kReach::kGone, 0, {}, d.why};
        case Download::State::kPaused:
            if (!d.want_resume) {
                d.want_resume = true;
                Poke();
            }
            break;
        default:
            break;
    }
    const std::uint64_t ready = ReadyFrom(d.met, offset);
    if (ready > 0 && !d.part_path.empty()) return {Ed2kReach::kReady, ready, d.part_path, {}};
    if (d.waiters.size() >= kMaxWaiters) d.WakeAll();  // a spurious wake costs a look, no more
    d.waiters.push_back(wake);
    return {Ed2kReach::kWait, 0, {}, {}};
}

void Ed2kNetwork::WakeLater(const std::string& hash, const Waker& wake) {
    MutexLock lock(mu_);
    const auto it = downloads_.find(hash);
    if (it == downloads_.end()) return wake();
    if (it->second.waiters.size() >= kMaxWaiters) it->second.WakeAll();
    it->second.waiters.push_back(wake);
}

std::optional<fs::path> Ed2kNetwork::CompletePath(const std::string& hash) const {
    MutexLock lock(mu_);
    const auto it = downloads_.find(hash);
    if (it == downloads_.end() || it->second.state != Download::State::kComplete)
        return std::nullopt;
    return it->second.complete_path;
}

Ed2kView Ed2kNetwork::ViewOf(const Download& d) {
    Ed2kView view;
    view.link = d.link;
    view.why = d.why;
    view.rate = d.last.rate;
    view.sources = d.last.sources;
    view.transferring = d.last.transferring;
    view.present = Present(d.met);
    for (const auto& span : view.present) view.done += span.end - span.first;
    static constexpr const char* kStates[] = {"connecting", "downloading", "paused", "complete",
                                              "failed"};
    view.state = kStates[static_cast<int>(d.state)];
    return view;
}

std::optional<Ed2kView> Ed2kNetwork::View(const std::string& hash) const {
    MutexLock lock(mu_);
    const auto it = downloads_.find(hash);
    if (it == downloads_.end()) return std::nullopt;
    return ViewOf(it->second);
}

std::vector<Ed2kView> Ed2kNetwork::Views() const {
    MutexLock lock(mu_);
    std::vector<Ed2kView> views;
    for (const auto& [hash, d] : downloads_) views.push_back(ViewOf(d));
    return views;
}

// ---- the thread --------------------------------------------------------------------------

void Ed2kNetwork::Run() {
    auto last_wake = Clock::now();
    while (true) {
        Step();
        const auto now = Clock::now();
        if (now - last_wake >= kWakeAll) {
            last_wake = now;
            MutexLock lock(mu_);
            for (auto& [hash, d] : downloads_) d.WakeAll();
        }
        std::unique_lock lock(poke_mu_);
        poked_.wait_for(lock, kLook, [this] { return poke_ || stopping_; });
        poke_ = false;
        if (stopping_) break;
    }
    client_.reset();
    // Stopped here, by the thread that started it: see StartDaemon.
    daemon_.reset();
    MutexLock lock(mu_);
    for (auto& [hash, d] : downloads_) d.WakeAll();
}

bool Ed2kNetwork::Wanted() const {
    MutexLock lock(mu_);
    return !downloads_.empty();
}

// Nothing runs before the first link: most services never see one, and an idle aMule still
// holds ports and memory.
bool Ed2kNetwork::StartDaemon() {
    if (!daemon_ && !MakeDaemon()) return false;
    // Started by ticks, never by a blocking wait, so that the service's stop is not held up.
    daemon_->Tick();
    if (daemon_->Ready()) return true;
    const AmuleStatus status = daemon_->Status();
    if (!status.running && FindProgram(config_.program).empty()) {
        FailAll(std::string(kNotInstalled));
        return false;
    }
    NoteAll(status.restarts == 0 && status.running
                ? "正在启动电驴（ed2k）客户端……"
                : "电驴（ed2k）客户端没有响应，正在重新启动它……");
    return false;
}

bool Ed2kNetwork::MakeDaemon() {
    std::string error;
    const auto password = LoadOrMakeEcPassword(fs::path(config_.dir) / "ec-password", &error);
    if (!password) {
        FailAll("电驴（ed2k）客户端无法启动：" + error);
        return false;
    }
    password_ = *password;
    AmuleSettings settings;
    settings.config_dir = config_.dir;
    settings.tcp_port = config_.tcp_port ? config_.tcp_port : FreePort(SOCK_STREAM);
    settings.udp_port = config_.tcp_port ? config_.tcp_port + 10 : FreePort(SOCK_DGRAM);
    settings.ec_port = config_.ec_port ? config_.ec_port : FreePort(SOCK_STREAM);
    settings.ec_password = password_;
    settings.kad = true;  // with no nodes known it reaches nobody until bootstrapped
    settings.ed2k_servers = !config_.servers.empty();
    settings.filter_lan_ips = !config_.allow_private_targets;
    // The daemon is started, restarted and stopped from this thread alone: its parent-death
    // signal is tied to the thread that forked it.
    AmuleDaemonOptions options;
    options.program = config_.program;
    daemon_ = std::make_unique<AmuleDaemon>(std::move(settings), std::move(options));
    return true;
}

void Ed2kNetwork::FailAll(const std::string& why) {
    MutexLock lock(mu_);
    for (auto& [hash, d] : downloads_) {
        if (d.state == Download::State::kComplete) continue;
        d.state = Download::State::kFailed;
        d.why = why;
        d.WakeAll();
    }
}

void Ed2kNetwork::NoteAll(const std::string& why) {
    MutexLock lock(mu_);
    for (auto& [hash, d] : downloads_)
        if (d.Active()) d.why = why;
}

void Ed2kNetwork::Step() {
    if (!Wanted() || !StartDaemon()) return;
    if (!client_ && !EnsureClient()) return;
    const auto now = Clock::now();
    const auto status = client_->Status();
    if (!status) return Broken();
    // aMule drops a link's sources while it does not count as connected, and stops counting
    // so when its client ID falls to 0: it is bootstrapped again soon, and links are handed
    // over only once it is connected (or has had its chance).
    const bool connected = status->kad_connected || status->ed2k_id != 0;
    if (now - bootstrapped_ >= (connected ? kBootstrapEvery : kBootstrapAgain)) Bootstrap();
    if (!connected && connecting_since_ == Clock::time_point{}) connecting_since_ = now;
    if (connected) connecting_since_ = {};
    const bool may_add = connected || now - connecting_since_ > kConnectWait;
    if (client_) Apply(TakeCommands(may_add, now));
    if (client_) Refresh();
    Enforce(now);
}

bool Ed2kNetwork::EnsureClient() {
    std::string error;
    client_ =
        EcClient::Connect("127.0.0.1", daemon_->settings().ec_port, password_, kEcTimeout, &error);
    if (!client_) return false;
    bootstrapped_ = {};
    // A daemon started again has lost the sources it was told and, if it had not saved them,
    // the downloads too: every link is handed to it again. One that merely lost our
    // connection is not: a link handed over twice spoils the transfer that goes on.
    if (daemon_->Pid() == links_given_to_) return true;
    links_given_to_ = daemon_->Pid();
    MutexLock lock(mu_);
    for (auto& [hash, d] : downloads_) d.added = false;
    return true;
}

// Each named Kad node and server is told again every few minutes: one packet keeps aMule
// counting as connected, and it asks for sources only then.
void Ed2kNetwork::Bootstrap() {
    bootstrapped_ = Clock::now();
    for (const auto& node : config_.kad_bootstrap) {
        const auto [host, port] = SplitEndpoint(node);
        if (!client_ || !Done(client_->KadBootstrap(host, port))) return;
    }
    // The sources a link names run Kad too, on aMule's usual UDP port (TCP + 10): they are
    // the nodes to start from when the operator named none. They obey the same policy as the
    // link's sources themselves, which they are.
    for (const auto& [ip, port] : LinkNodes()) {
        if (!client_ || !Done(client_->KadBootstrap(ip, port))) return;
    }
    if (config_.public_network && (!client_ || !Done(client_->ConnectKad()))) return;
    for (const auto& server : config_.servers) {
        const auto [host, port] = SplitEndpoint(server);
        if (!client_ || !Done(client_->AddServer(host, port))) return;
    }
}

std::vector<std::pair<std::string, int>> Ed2kNetwork::LinkNodes() const {
    std::vector<std::pair<std::string, int>> nodes;
    MutexLock lock(mu_);
    for (const auto& [hash, d] : downloads_) {
        if (!d.Active() || d.link.sources.empty() || nodes.size() >= kMaxLinkNodes) continue;
        const auto& source = d.link.sources.front();
        if (source.port + 10 <= 65535) nodes.emplace_back(source.ip, source.port + 10);
    }
    return nodes;
}

void Ed2kNetwork::Broken() {
    client_.reset();
}

Ed2kNetwork::Commands Ed2kNetwork::TakeCommands(bool may_add, Clock::time_point now) {
    Commands commands;
    MutexLock lock(mu_);
    for (auto& [hash, d] : downloads_) {
        if (d.want_cancel) {
            commands.cancel.push_back(hash);
            continue;
        }
        // A link's sources are handed over again while aMule has none: it forgets those it
        // could not reach, and they may have come up since.
        if (d.added && d.Active() && d.last.sources == 0 && !d.link.sources.empty() &&
            now - d.added_at > kSourcesAgain)
            d.added = false;
        if (!d.added && d.Active() && may_add) {
            commands.add.push_back(d.link.Canonical());
            d.added = true;
            d.added_at = now;
        }
        if (d.want_pause) commands.pause.push_back(hash);
        if (d.want_resume) commands.resume.push_back(hash);
        d.want_pause = d.want_resume = false;
        if (std::find(commands.pause.begin(), commands.pause.end(), hash) != commands.pause.end())
            d.state = Download::State::kPaused;
        else if (d.state == Download::State::kPaused &&
                 std::find(commands.resume.begin(), commands.resume.end(), hash) !=
                     commands.resume.end())
            d.state = Download::State::kDownloading;
    }
    return commands;
}

// False when the connection broke; a refusal in form (a link aMule already has, a hash it no
// longer has) is no failure of the connection.
bool Ed2kNetwork::Done(bool ok) {
    if (ok || !client_->Broken()) return true;
    Broken();
    return false;
}

void Ed2kNetwork::Apply(const Commands& commands) {
    for (const auto& link : commands.add)
        if (!client_ || !Done(client_->AddLink(link))) return;
    for (const auto& hash : commands.pause)
        if (!client_ || !Done(client_->Pause(hash))) return;
    for (const auto& hash : commands.resume)
        if (!client_ || !Done(client_->Resume(hash))) return;
    for (const auto& hash : commands.cancel) {
        if (!client_ || !Done(client_->Cancel(hash))) return;
        MutexLock lock(mu_);
        const auto it = downloads_.find(hash);
        if (it == downloads_.end()) continue;
        std::error_code ec;
        if (!it->second.complete_path.empty()) fs::remove(it->second.complete_path, ec);
        it->second.WakeAll();
        downloads_.erase(it);
    }
}

// What aMule's queue says of each download, and what its .part.met says is on disk.
void Ed2kNetwork::Refresh() {
    const auto queue = client_->Downloads();
    if (!queue) return Broken();
    std::map<std::string, EcDownload> listed;
    for (const auto& d : *queue) listed.emplace(d.hash, d);
    std::vector<std::pair<std::string, fs::path>> parts;
    {
        MutexLock lock(mu_);
        for (auto& [hash, d] : downloads_) {
            const auto it = listed.find(hash);
            if (it == listed.end() || it->second.part_number < 0) continue;
            d.last = it->second;
            d.part_path = PartPath(temp_dir_, it->second.part_number);
            parts.emplace_back(hash, d.part_path);
        }
    }
    std::map<std::string, std::vector<ByteRange>> gaps;
    std::map<std::string, ino_t> inodes;
    for (const auto& [hash, path] : parts) {
        // A .part.met caught half-written is refused: the last good gap list stays.
        if (const auto met = ReadPartMet(path.string() + ".met")) gaps.emplace(hash, met->gaps);
        inodes.emplace(hash, InodeOf(path));
    }
    const auto now = Clock::now();
    MutexLock lock(mu_);
    for (auto& [hash, d] : downloads_) {
        if (d.state == Download::State::kComplete || d.state == Download::State::kFailed) continue;
        if (const auto it = inodes.find(hash); it != inodes.end() && it->second)
            d.inode = it->second;
        if (const auto it = gaps.find(hash); it != gaps.end() && it->second != d.met.gaps) {
            d.met.gaps = it->second;
            d.WakeAll();
        }
        if (listed.contains(hash)) {
            if (d.last.sources > 0) d.last_source = now;
            d.why = now - d.last_source > config_.no_source_notice
                        ? "已经 " + std::to_string(config_.no_source_notice.count()) +
                              " 秒没有找到这个文件的下载来源（可能没有人分享它，或者链接中的"
                              "大小、hash 与来源的文件不符）。"
                        : std::string();
            if (d.state == Download::State::kAdding) d.state = Download::State::kDownloading;
            continue;
        }
        if (!d.added || d.state == Download::State::kAdding) continue;
        // Gone from the queue: finished and moved to Incoming, or removed behind our back.
        if (const auto done = FindFinished(incoming_dir_, d.inode, d.link)) {
            d.state = Download::State::kComplete;
            d.complete_path = *done;
            d.met.gaps.clear();
            d.why.clear();
        } else {
            d.added = false;  // handed to aMule again on the next step
        }
        d.WakeAll();
    }
}

// Downloads nobody reads are paused, then removed; the files within the cache cap, least
// recently read first, but never one somebody reads now.
void Ed2kNetwork::Enforce(Clock::time_point now) {
    MutexLock lock(mu_);
    std::uint64_t held = 0;
    std::vector<std::pair<Clock::time_point, std::string>> by_age;
    for (auto& [hash, d] : downloads_) {
        const auto idle = now - d.last_read;
        if (idle > config_.idle_remove)
            d.want_cancel = true;
        else if (idle > config_.idle_pause && d.Active())
            d.want_pause = true;
        held += d.state == Download::State::kComplete ? d.link.size : d.last.done;
        if (now - d.last_read > kWatching && !d.want_cancel) by_age.emplace_back(d.last_read, hash);
    }
    std::sort(by_age.begin(), by_age.end());
    for (const auto& [read, hash] : by_age) {
        if (held <= config_.cache_cap) break;
        Download& d = downloads_.at(hash);
        d.want_cancel = true;
        held -= std::min(held, d.state == Download::State::kComplete ? d.link.size : d.last.done);
    }
}

}  // namespace xl::cloud::ed2k
