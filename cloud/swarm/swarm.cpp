#include "cloud/swarm/swarm.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/session.hpp>

#include "cloud/swarm/metadata_store.h"
#include "cloud/swarm/piece_stream.h"
#include "cloud/swarm/session_settings.h"
#include "cloud/swarm/swarm_entry.h"
#include "platform/hex.h"

namespace xl::cloud {
namespace {

// Torrents the session holds at once; past it the least recently used idle one goes.
constexpr std::size_t kMaxTorrents = 64;
constexpr auto kTick = std::chrono::milliseconds(250);
constexpr std::size_t kMaxMagnetPeers = 50;

std::string HashOf(const lt::torrent_handle& handle) {
    const lt::sha1_hash v1 = handle.info_hashes().v1;
    return HexEncode(std::string_view(v1.data(), v1.size()), true);
}

// "HOST:PORT" or "[V6]:PORT", resolved once; unusable entries are left out.
std::vector<lt::tcp::endpoint> ResolvePeers(const std::vector<std::string>& peers) {
    std::vector<lt::tcp::endpoint> out;
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    for (const auto& peer : peers) {
        const auto colon = peer.rfind(':');
        if (colon == std::string::npos) continue;
        std::string host = peer.substr(0, colon);
        if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
        boost::system::error_code ec;
        const auto found = resolver.resolve(host, peer.substr(colon + 1), ec);
        if (!ec && !found.empty()) out.push_back(found.begin()->endpoint());
    }
    return out;
}

std::vector<bool> Pieces(const lt::typed_bitfield<lt::piece_index_t>& bits) {
    std::vector<bool> have(static_cast<std::size_t>(bits.size()));
    for (int i = 0; i < bits.size(); ++i)
        have[static_cast<std::size_t>(i)] = bits[lt::piece_index_t(i)];
    return have;
}

void TakeWakers(Swarm::Entry& entry, std::vector<Waker>& out) {
    for (auto& w : entry.wakers) out.push_back(std::move(w));
    entry.wakers.clear();
}

}  // namespace

Swarm::Swarm(SwarmConfig config, std::string bind_address, std::filesystem::path folder)
    : config_(std::move(config)),
      bind_address_(std::move(bind_address)),
      folder_(std::move(folder)),
      peers_(ResolvePeers(config_.peers)) {}

Swarm::~Swarm() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    if (alerts_.joinable()) alerts_.join();
    session_.reset();
}

// The session starts with the first torrent asked for: a service nobody asks costs nothing.
void Swarm::EnsureSession() {
    if (session_) return;
    session_ = std::make_unique<lt::session>(SessionParams(config_, bind_address_));
    alerts_ = std::thread([this] { AlertLoop(); });
}

std::shared_ptr<Swarm::Entry> Swarm::EntryFor(const std::string& hash) {
    const auto it = entries_.find(hash);
    if (it == entries_.end()) return nullptr;
    it->second->last_used = Clock::now();
    return it->second;
}

void Swarm::Add(const std::string& hash, const std::string& magnet) {
    lt::error_code ec;
    lt::add_torrent_params params =
        lt::parse_magnet_uri(magnet.empty() ? "magnet:?xt=urn:btih:" + hash : magnet, ec);
    if (ec || HexEncode(std::string_view(params.info_hashes.v1.data(), 20), true) != hash) {
        params = lt::parse_magnet_uri("magnet:?xt=urn:btih:" + hash, ec);
        if (ec) return;
    }
    std::lock_guard lock(mu_);
    if (stopping_) return;
    EnsureSession();
    if (const auto known = EntryFor(hash)) {
        // A magnet may name trackers and peers the torrent lacks.
        for (const auto& peer : params.peers)
            if (known->magnet_peers.size() < kMaxMagnetPeers) known->magnet_peers.push_back(peer);
        if (known->handle.is_valid()) {
            for (const auto& url : params.trackers)
                known->handle.add_tracker(lt::announce_entry(url));
            for (const auto& peer : params.peers) known->handle.connect_peer(peer);
        }
        return;
    }
    if (entries_.size() >= kMaxTorrents) Evict();
    auto entry = std::make_shared<Entry>();
    entry->hash = hash;
    entry->save_path = folder_ / "data" / hash;
    entry->last_used = Clock::now();
    entry->info = LoadMetadata(folder_ / "meta", hash);
    params.save_path = entry->save_path.string();
    if (entry->info) {
        params.ti = std::make_shared<lt::torrent_info>(*entry->info);
        params.file_priorities.assign(static_cast<std::size_t>(entry->info->num_files()),
                                      lt::dont_download);
        entry->have.assign(static_cast<std::size_t>(entry->info->num_pieces()), false);
    }
    if (params.peers.size() > kMaxMagnetPeers) params.peers.resize(kMaxMagnetPeers);
    entry->magnet_peers = params.peers;
    for (const auto& url : config_.trackers) params.trackers.push_back(url);
    for (const auto& peer : peers_) params.peers.push_back(peer);
    params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
    entries_[hash] = entry;
    session_->async_add_torrent(std::move(params));
}

std::optional<SwarmFilePage> Swarm::Files(const std::string& hash, std::uint64_t count,
                                          std::uint64_t offset) {
    std::lock_guard lock(mu_);
    const auto entry = EntryFor(hash);
    if (!entry || !entry->info) return std::nullopt;
    const lt::file_storage& fs = entry->info->files();
    SwarmFilePage page;
    page.total = static_cast<std::uint64_t>(fs.num_files());
    for (std::uint64_t i = offset; i < page.total && page.files.size() < count; ++i) {
        const lt::file_index_t f(static_cast<int>(i));
        page.files.push_back({static_cast<int>(i), fs.file_path(f, ""),
                              static_cast<std::uint64_t>(fs.file_size(f))});
    }
    return page;
}

std::optional<SwarmFile> Swarm::File(const std::string& hash, int index) {
    auto page = Files(hash, 1, static_cast<std::uint64_t>(std::max(index, 0)));
    if (index < 0 || !page || page->files.empty()) return std::nullopt;
    return page->files.front();
}

void Swarm::WakeOnChange(const std::string& hash, Waker wake) {
    std::unique_lock lock(mu_);
    const auto entry = EntryFor(hash);
    if (entry && !entry->info) return entry->wakers.push_back(std::move(wake));
    lock.unlock();
    wake();
}

void Swarm::WakeAt(Clock::time_point deadline, Waker wake) {
    std::lock_guard lock(mu_);
    timers_.emplace(deadline, std::move(wake));
}

std::shared_ptr<BodySource> Swarm::OpenStream(const std::string& hash, int index,
                                              std::uint64_t first, std::uint64_t length) {
    std::lock_guard lock(mu_);
    const auto entry = EntryFor(hash);
    if (!entry || !entry->info || index < 0 || index >= entry->info->num_files()) return nullptr;
    auto stream = std::make_shared<PieceStream>(*this, entry, index, first, length);
    // A torrent that wanted nothing has let its peers go: once its file is wanted (the stream
    // just asked for it), the known ones are asked again.
    CallPeers(*entry);
    return stream;
}

// Under mu_: the configured peers and those the torrent's magnet named.
void Swarm::CallPeers(Entry& entry) {
    if (!entry.handle.is_valid()) return;
    for (const auto& peer : peers_) entry.handle.connect_peer(peer);
    for (const auto& peer : entry.magnet_peers) entry.handle.connect_peer(peer);
}

void Swarm::HoldDeadlines(Entry& entry, int from, int to) {
    for (int p = from; p < to; ++p) {
        if (entry.deadlines[p]++ == 0 && entry.handle.is_valid() &&
            !entry.have[static_cast<std::size_t>(p)])
            // Earlier pieces first: the one under the reader now, then the window in order.
            entry.handle.set_piece_deadline(lt::piece_index_t(p), (p - from) * 100);
    }
}

void Swarm::ReleaseDeadlines(Entry& entry, int from, int to) {
    for (int p = from; p < to; ++p) {
        const auto it = entry.deadlines.find(p);
        if (it == entry.deadlines.end()) continue;
        if (--it->second > 0) continue;
        entry.deadlines.erase(it);
        if (entry.handle.is_valid()) entry.handle.reset_piece_deadline(lt::piece_index_t(p));
    }
}

std::vector<SwarmTorrentStatus> Swarm::Status() {
    std::lock_guard lock(mu_);
    std::vector<SwarmTorrentStatus> out;
    for (const auto& [hash, e] : entries_) {
        SwarmTorrentStatus s;
        s.hash = hash;
        s.name = e->info ? e->info->name() : e->status.name;
        s.has_metadata = e->info != nullptr;
        s.progress = e->status.progress;
        s.peers = e->status.num_peers;
        s.down_rate = e->status.download_payload_rate;
        s.up_rate = e->status.upload_payload_rate;
        s.done = static_cast<std::uint64_t>(std::max<std::int64_t>(e->status.total_done, 0));
        s.streams = e->streams;
        s.deadline_pieces = static_cast<int>(e->deadlines.size());
        if (e->info) {
            const auto& fs = e->info->files();
            for (int f = 0; f < fs.num_files(); ++f)
                if (!fs.pad_file_at(lt::file_index_t(f))) {
                    s.first_file = f;
                    break;
                }
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::uint64_t Swarm::CacheUse() {
    std::lock_guard lock(mu_);
    std::uint64_t use = 0;
    for (const auto& [hash, e] : entries_)
        use += static_cast<std::uint64_t>(std::max<std::int64_t>(e->status.total_done, 0));
    return use;
}

int Swarm::ListenPort() {
    std::lock_guard lock(mu_);
    return session_ ? session_->listen_port() : 0;
}

// Under mu_: idle torrents go, least recently used first, while the cache is over its cap or
// the session holds too many torrents.
void Swarm::Evict() {
    std::vector<std::shared_ptr<Entry>> idle;
    std::uint64_t use = 0;
    for (const auto& [hash, e] : entries_) {
        use += static_cast<std::uint64_t>(std::max<std::int64_t>(e->status.total_done, 0));
        if (e->streams == 0 && e->handle.is_valid()) idle.push_back(e);
    }
    std::sort(idle.begin(), idle.end(),
              [](const auto& a, const auto& b) { return a->last_used < b->last_used; });
    for (const auto& e : idle) {
        if (use <= config_.cache_cap && entries_.size() < kMaxTorrents) break;
        use -= std::min<std::uint64_t>(
            use, static_cast<std::uint64_t>(std::max<std::int64_t>(e->status.total_done, 0)));
        Forget(e);
    }
}

// Under mu_. The metadata stays in the data folder: asking again is instant.
void Swarm::Forget(std::shared_ptr<Entry> entry) {
    entry->gone = true;
    session_->remove_torrent(entry->handle, lt::session::delete_files);
    entries_.erase(entry->hash);
}

void Swarm::AlertLoop() {
    auto next_update = Clock::now();
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (stopping_) return;
        }
        session_->wait_for_alert(kTick);
        std::vector<lt::alert*> alerts;
        session_->pop_alerts(&alerts);
        std::vector<Waker> wake;
        {
            std::lock_guard lock(mu_);
            for (lt::alert* a : alerts) Handle(a, wake);
            const auto now = Clock::now();
            while (!timers_.empty() && timers_.begin()->first <= now) {
                wake.push_back(std::move(timers_.begin()->second));
                timers_.erase(timers_.begin());
            }
            if (now >= next_update) {
                next_update = now + std::chrono::seconds(1);
                session_->post_torrent_updates();
                Evict();
                for (const auto& [hash, e] : entries_)
                    if (e->streams > 0 && e->status.num_peers == 0) CallPeers(*e);
            }
        }
        for (auto& w : wake) w();
    }
}

}  // namespace xl::cloud

namespace xl::cloud {

// Under mu_: what the session reports changes the torrents' state; answers waiting on it are
// woken after the lock is let go.
void Swarm::Handle(lt::alert* alert, std::vector<Waker>& wake) {
    const auto* about = dynamic_cast<const lt::torrent_alert*>(alert);
    if (const auto* update = lt::alert_cast<lt::state_update_alert>(alert)) {
        for (const auto& st : update->status) {
            const auto it = entries_.find(HashOf(st.handle));
            if (it != entries_.end()) it->second->status = st;
        }
        return;
    }
    if (!about) return;
    const auto it = entries_.find(HashOf(about->handle));
    if (it == entries_.end()) return;
    Entry& entry = *it->second;
    if (const auto* added = lt::alert_cast<lt::add_torrent_alert>(alert)) {
        if (added->error) return;
        entry.handle = added->handle;
        // What streams asked for before the session had the torrent.
        for (const auto& [file, n] : entry.file_streams)
            entry.handle.file_priority(lt::file_index_t(file), lt::default_priority);
        for (const auto& [piece, n] : entry.deadlines)
            entry.handle.set_piece_deadline(lt::piece_index_t(piece), 0);
    } else if (lt::alert_cast<lt::metadata_received_alert>(alert)) {
        auto info = entry.handle.torrent_file();
        if (!info) return;
        // Nothing downloads until a stream asks for a file.
        entry.handle.prioritize_files(std::vector<lt::download_priority_t>(
            static_cast<std::size_t>(info->num_files()), lt::dont_download));
        entry.have.assign(static_cast<std::size_t>(info->num_pieces()), false);
        entry.info = info;
        if (!SaveMetadata(folder_ / "meta", entry.hash, *info)) {
            // Kept in memory all the same; the next start asks the swarm again.
        }
    } else if (const auto* piece = lt::alert_cast<lt::piece_finished_alert>(alert)) {
        const auto p = static_cast<std::size_t>(static_cast<int>(piece->piece_index));
        if (p < entry.have.size()) entry.have[p] = true;
    } else if (lt::alert_cast<lt::torrent_checked_alert>(alert)) {
        const auto st = entry.handle.status(lt::torrent_handle::query_pieces);
        if (!st.pieces.empty()) entry.have = Pieces(st.pieces);
    } else {
        return;
    }
    TakeWakers(entry, wake);
}

}  // namespace xl::cloud
