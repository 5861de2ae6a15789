#include "cloud/swarm/swarm.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/session.hpp>

#include "cloud/swarm/metadata_store.h"
#include "cloud/swarm/session_settings.h"
#include "cloud/swarm/swarm_entry.h"
#include "cloud/swarm/target_filter.h"
#include "platform/hex.h"

namespace xl::cloud {
namespace {

// Torrents the session holds at once; past it the least recently used idle one goes.
constexpr std::size_t kMaxTorrents = 64;
constexpr auto kTick = std::chrono::milliseconds(250);
constexpr std::size_t kMaxMagnetPeers = 50;
constexpr std::size_t kMaxMagnetTrackers = 20;
// A waiting stream with no payload arriving for this long has its torrent's peers called anew.
constexpr auto kStallLimit = std::chrono::seconds(4);
constexpr auto kKickInterval = std::chrono::seconds(15);
// A torrent paused by a disk error is started again at most this often.
constexpr auto kRestartEvery = std::chrono::seconds(5);
// A torrent's peers and trackers are called again at most this often.
constexpr auto kCallPeersEvery = std::chrono::seconds(5);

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

// A torrent's verified bytes on disk, as the session last reported them.
std::uint64_t DoneBytes(const Swarm::Entry& entry) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(entry.status.total_done, 0));
}

// What a torrent's metadata costs while the session holds it: the info dictionary, mostly
// piece hashes, which libtorrent keeps whole.
std::uint64_t MetadataBytes(const Swarm::Entry& entry) {
    return entry.info ? static_cast<std::uint64_t>(entry.info->info_section().size()) : 0;
}

void TakeWakers(Swarm::Entry& entry, std::vector<Waker>& out) {
    for (auto& w : entry.wakers) out.push_back(std::move(w));
    entry.wakers.clear();
}

// A stored path that could lead out of the torrent's folder is never handed out, as its
// streams never open one (swarm_streams.cpp).
bool StaysInCache(const std::filesystem::path& relative) {
    if (relative.empty() || relative.is_absolute()) return false;
    for (const auto& part : relative)
        if (part == ".." || part == "." || part.empty()) return false;
    return true;
}

}  // namespace

Swarm::Swarm(SwarmConfig config, std::string bind_address, std::filesystem::path folder)
    : config_(std::move(config)),
      bind_address_(std::move(bind_address)),
      folder_(std::move(folder)),
      peers_(ResolvePeers(config_.peers)),
      operator_hosts_(ResolveHosts(config_.peers, config_.trackers)) {
    const auto dht = ResolveHosts(config_.dht_bootstrap, {});
    operator_hosts_.insert(operator_hosts_.end(), dht.begin(), dht.end());
}

Swarm::~Swarm() {
    {
        MutexLock lock(mu_);
        stopping_ = true;
    }
    if (alerts_.joinable()) alerts_.join();
    session_.reset();
}

// The session starts with the first torrent asked for: a service nobody asks costs nothing.
void Swarm::EnsureSession() {
    if (session_) return;
    session_ =
        std::make_unique<lt::session>(SessionParams(config_, bind_address_, operator_hosts_));
    alerts_ = std::thread([this, session = session_.get()] { AlertLoop(*session); });
}

std::shared_ptr<Swarm::Entry> Swarm::EntryFor(const std::string& hash, bool asked) {
    const auto it = entries_.find(hash);
    if (it == entries_.end()) return nullptr;
    if (asked) it->second->last_used = Clock::now();
    return it->second;
}

void Swarm::Start(const std::string& hash, const std::string& magnet) {
    lt::error_code ec;
    lt::add_torrent_params params =
        lt::parse_magnet_uri(magnet.empty() ? "magnet:?xt=urn:btih:" + hash : magnet, ec);
    if (ec || HexEncode(std::string_view(params.info_hashes.v1.data(), 20), true) != hash) {
        params = lt::parse_magnet_uri("magnet:?xt=urn:btih:" + hash, ec);
        if (ec) return;
    }
    if (!config_.allow_private_targets) KeepPublicTargets(params);
    MutexLock lock(mu_);
    if (stopping_) return;
    EnsureSession();
    auto entry = EntryFor(hash, true);
    const bool known = entry != nullptr;
    if (!known) {
        if (entries_.size() >= kMaxTorrents) Evict();
        entry = std::make_shared<Entry>();
        entry->hash = hash;
        entry->save_path = folder_ / "data" / hash;
        entry->last_used = Clock::now();
        entry->info = LoadMetadata(folder_ / "meta", hash);
    }
    // A magnet may name trackers, peers and web seeds the torrent lacks.
    for (const auto& peer : params.peers)
        if (entry->magnet_peers.size() < kMaxMagnetPeers) entry->magnet_peers.push_back(peer);
    for (const auto& url : params.trackers)
        if (entry->trackers.size() < kMaxMagnetTrackers) entry->trackers.push_back(url);
    for (const auto& url : params.url_seeds)
        if (entry->url_seeds.size() < kMaxMagnetTrackers) entry->url_seeds.push_back(url);
    if (known) {
        if (entry->handle.is_valid()) {
            for (const auto& url : params.trackers)
                entry->handle.add_tracker(lt::announce_entry(url));
            for (const auto& peer : params.peers) entry->handle.connect_peer(peer);
        }
        return;
    }
    entries_[hash] = entry;
    if (entry->info) {
        AddToSession(*entry);
        Evict();  // its metadata may take the session over its budget
    } else {
        ScheduleResolving();
    }
}

std::optional<SwarmFilePage> Swarm::Files(const std::string& hash, std::uint64_t count,
                                          std::uint64_t offset) {
    MutexLock lock(mu_);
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

std::optional<std::filesystem::path> Swarm::CompleteFilePath(const std::string& hash, int index) {
    MutexLock lock(mu_);
    const auto entry = EntryFor(hash);
    if (!entry || entry->gone || !entry->info || index < 0 || index >= entry->info->num_files())
        return std::nullopt;
    const lt::file_storage& fs = entry->info->files();
    const lt::file_index_t f(index);
    if (fs.pad_file_at(f)) return std::nullopt;
    const PieceRange pieces = FilePieces(fs.file_offset(f), fs.file_size(f), fs.piece_length());
    for (int p = pieces.first; p < pieces.end; ++p)
        if (static_cast<std::size_t>(p) >= entry->have.size() ||
            !entry->have[static_cast<std::size_t>(p)])
            return std::nullopt;
    const std::filesystem::path relative = fs.file_path(f, "");
    if (!StaysInCache(relative)) return std::nullopt;
    return entry->save_path / relative;
}

void Swarm::WakeAt(Clock::time_point deadline, Waker wake) {
    MutexLock lock(mu_);
    timers_.emplace(deadline, std::move(wake));
}

// libtorrent pauses a torrent on a disk error (a full disk, say); it is started again every few
// seconds, so streams go on once the cause is gone.
void Swarm::Restart(Entry& entry) {
    const auto now = Clock::now();
    if (!entry.handle.is_valid() || !entry.status.errc) return;
    if (now - entry.restarted < kRestartEvery) return;
    entry.restarted = now;
    entry.handle.clear_error();
    entry.handle.resume();
}

// A peer that ignores cancelled requests (transmission does, now and then) leaves them in
// libtorrent's queue for good, and nothing more is asked of it: a stream that has waited for a
// while with nothing arriving drops every connection and calls the peers anew.
void Swarm::BreakStall(Entry& entry) {
    const auto now = Clock::now();
    const bool waiting = entry.streams > 0 && !entry.wakers.empty();
    // A peer called again unchokes on its own schedule (transmission: every 10 s).
    if (!waiting || !entry.handle.is_valid() || now - entry.last_payload < kStallLimit ||
        now - entry.kicked < kKickInterval)
        return;
    // Waiting for an unchoke is no stall: only requests out to a peer that lets us ask and has
    // been silent since. The torrent's payload time lags by up to a second, so a peer that has
    // just unchoked us and begun to send is told apart by its own last activity.
    std::vector<lt::peer_info> peers;
    entry.handle.get_peer_info(peers);
    const bool stuck = std::any_of(peers.begin(), peers.end(), [](const lt::peer_info& p) {
        return !(p.flags & lt::peer_info::remote_choked) && p.download_queue_length > 0 &&
               p.last_active >= kStallLimit;
    });
    if (!stuck) return;
    entry.kicked = now;
    entry.handle.pause();
    entry.handle.resume();
    for (const int piece : entry.plan.HeldPieces())
        if (!entry.have[static_cast<std::size_t>(piece)])
            entry.handle.set_piece_deadline(lt::piece_index_t(piece), 0);
    entry.plan.ForgetFarPiece();
    KeepFarPiece(entry);
    entry.peers_called = {};
    CallPeers(entry);
}

// The configured peers, those the torrent's magnet named, and its trackers again. Seeds hang up on
// a torrent that wants nothing, and libtorrent does not call them back by itself once it wants
// something again.
void Swarm::CallPeers(Entry& entry) {
    const auto now = Clock::now();
    if (!entry.handle.is_valid() || now - entry.peers_called < kCallPeersEvery) return;
    entry.peers_called = now;
    entry.handle.force_reannounce(0, -1, lt::torrent_handle::ignore_min_interval);
    if (config_.dht) entry.handle.force_dht_announce();
    for (const auto& peer : peers_) entry.handle.connect_peer(peer);
    for (const auto& peer : entry.magnet_peers) entry.handle.connect_peer(peer);
}

std::vector<SwarmTorrentStatus> Swarm::Status() {
    MutexLock lock(mu_);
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
        s.done = DoneBytes(*e);
        s.streams = e->streams;
        s.deadline_pieces = static_cast<int>(e->plan.HeldCount());
        s.resolving = !e->info && e->in_session;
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

void Swarm::Touch(const std::string& hash) {
    MutexLock lock(mu_);
    EntryFor(hash, true);
}

std::uint64_t Swarm::CacheUse() {
    MutexLock lock(mu_);
    std::uint64_t use = 0;
    for (const auto& [hash, e] : entries_) use += DoneBytes(*e);
    return use;
}

int Swarm::ListenPort() {
    MutexLock lock(mu_);
    return session_ ? session_->listen_port() : 0;
}

// Idle torrents go, least recently used first, while the cache is over its cap, the metadata over
// its budget or the session holds too many torrents. Only a torrent whose going helps is dropped;
// for the count, those without metadata go first.
void Swarm::Evict() {
    std::vector<std::shared_ptr<Entry>> idle;
    std::uint64_t use = 0;
    std::uint64_t metadata = 0;
    for (const auto& [hash, e] : entries_) {
        use += DoneBytes(*e);
        metadata += MetadataBytes(*e);
        // One being added has no handle to remove yet; the next round sees it.
        if (e->streams == 0 && (e->handle.is_valid() || !e->in_session)) idle.push_back(e);
    }
    std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) {
        if ((a->info != nullptr) != (b->info != nullptr)) return a->info == nullptr;
        return a->last_used < b->last_used;
    });
    for (const auto& e : idle) {
        const bool too_many = entries_.size() >= kMaxTorrents;
        const bool cache = use > config_.cache_cap && DoneBytes(*e) > 0;
        const bool meta = metadata > config_.metadata_budget && e->info;
        if (!too_many && !cache && !meta) continue;
        use -= std::min(use, DoneBytes(*e));
        metadata -= std::min(metadata, MetadataBytes(*e));
        Forget(e);
    }
}

// The metadata stays in the data folder: asking again is instant.
void Swarm::Forget(std::shared_ptr<Entry> entry) {
    entry->gone = true;
    if (entry->handle.is_valid())
        session_->remove_torrent(entry->handle, lt::session::delete_files);
    entries_.erase(entry->hash);
}

// The session outlives this thread (see ~Swarm), which alone waits on it without the lock.
void Swarm::AlertLoop(lt::session& session) {
    auto next_update = Clock::now();
    for (;;) {
        {
            MutexLock lock(mu_);
            if (stopping_) return;
        }
        session.wait_for_alert(kTick);
        std::vector<lt::alert*> alerts;
        session.pop_alerts(&alerts);
        std::vector<Waker> wake;
        {
            MutexLock lock(mu_);
            for (lt::alert* a : alerts) Handle(a, wake);
            const auto now = Clock::now();
            ScheduleResolving();
            while (!timers_.empty() && timers_.begin()->first <= now) {
                wake.push_back(std::move(timers_.begin()->second));
                timers_.erase(timers_.begin());
            }
            if (now >= next_update) {
                next_update = now + std::chrono::seconds(1);
                session.post_torrent_updates();
                DropUnasked();
                Evict();
                CallOneUnresolved();
                for (const auto& [hash, e] : entries_) {
                    if (e->info && !e->in_session) AddToSession(*e);  // its add failed
                    if (e->streams > 0 && e->status.download_payload_rate == 0) CallPeers(*e);
                    Restart(*e);
                    BreakStall(*e);
                    if (e->plan.LingerOver(now)) DropLingering(*e);
                    KeepFarPiece(*e);
                }
            }
        }
        for (auto& w : wake) w();
    }
}

}  // namespace xl::cloud

namespace xl::cloud {

// What the session reports changes the torrents' state; answers waiting on it are woken after the
// lock is let go.
void Swarm::Handle(lt::alert* alert, std::vector<Waker>& wake) {
    const auto* about = dynamic_cast<const lt::torrent_alert*>(alert);
    if (const auto* update = lt::alert_cast<lt::state_update_alert>(alert)) {
        for (const auto& st : update->status) {
            const auto it = entries_.find(HashOf(st.handle));
            if (it == entries_.end() || !(it->second->handle == st.handle)) continue;
            Entry& entry = *it->second;
            if (st.total_payload_download != entry.status.total_payload_download)
                entry.last_payload = Clock::now();
            entry.status = st;
        }
        return;
    }
    if (!about) return;
    // Disk and torrent errors pause a torrent: the operator sees why.
    if (lt::alert_cast<lt::torrent_error_alert>(alert) ||
        lt::alert_cast<lt::file_error_alert>(alert))
        std::fprintf(stderr, "xinglan-cloud: %s\n", alert->message().c_str());
    const auto* added = lt::alert_cast<lt::add_torrent_alert>(alert);
    const lt::sha1_hash v1 = added ? added->params.info_hashes.v1 : lt::sha1_hash();
    const auto it = entries_.find(added ? HexEncode(std::string_view(v1.data(), v1.size()), true)
                                        : HashOf(about->handle));
    if (it == entries_.end()) return;
    Entry& entry = *it->second;
    // A torrent taken out of the session may still report; only the current one counts.
    if (!added && !(entry.handle == about->handle)) return;
    if (added) {
        if (added->error) {
            entry.in_session = false;  // tried again later
            return;
        }
        entry.handle = added->handle;
        // What streams asked for before the session had the torrent.
        for (const int file : entry.wanted_files) PrioritizeFile(entry, file);
        for (const int piece : entry.plan.HeldPieces())
            entry.handle.set_piece_deadline(lt::piece_index_t(piece), 0);
    } else if (lt::alert_cast<lt::metadata_received_alert>(alert)) {
        auto info = entry.handle.torrent_file();
        if (!info) return;
        // Nothing downloads until a stream asks for a file (see Start); then it may ask.
        entry.handle.prioritize_pieces(std::vector<lt::download_priority_t>(
            static_cast<std::size_t>(info->num_pieces()), lt::dont_download));
        entry.handle.unset_flags(lt::torrent_flags::upload_mode);
        entry.have.assign(static_cast<std::size_t>(info->num_pieces()), false);
        entry.info = info;
        // Kept in memory all the same; the next start asks the swarm again.
        if (!SaveMetadata(folder_ / "meta", entry.hash, *info))
            std::fprintf(stderr, "xinglan-cloud: could not keep the metadata of %s in %s\n",
                         entry.hash.c_str(), (folder_ / "meta").c_str());
    } else if (const auto* piece = lt::alert_cast<lt::piece_finished_alert>(alert)) {
        const auto p = static_cast<std::size_t>(static_cast<int>(piece->piece_index));
        if (p < entry.have.size()) entry.have[p] = true;
    } else if (lt::alert_cast<lt::torrent_checked_alert>(alert)) {
        const auto st = entry.handle.status(lt::torrent_handle::query_pieces);
        if (!st.pieces.empty()) entry.have = Pieces(st.pieces);
        entry.plan.ForgetFarPiece();
    } else {
        return;
    }
    TakeWakers(entry, wake);
}

}  // namespace xl::cloud
