// Torrents without metadata take turns: a flood of unknown hashes must not have the session
// call the same peers and trackers for each of them at once, nor keep them for ever. At most
// kResolvingAtOnce are in the session; the others wait outside it, the most recently asked
// first, and one nobody asks about any more is dropped.
#include <algorithm>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/session.hpp>

#include "cloud/swarm/swarm.h"
#include "cloud/swarm/swarm_entry.h"

namespace xl::cloud {
namespace {

// A torrent keeps its turn at least this long, so a waiting one never pushes out one that has
// just begun.
constexpr auto kMinTurn = std::chrono::seconds(5);

}  // namespace

bool Swarm::AdmitNew(const std::string& hash, const std::string& client) {
    {
        MutexLock lock(mu_);
        if (entries_.count(hash)) return true;
    }
    std::error_code ec;
    if (std::filesystem::exists(folder_ / "meta" / (hash + ".torrent"), ec)) return true;
    return new_torrents_.Allow(client);
}

Swarm::Clock::duration Swarm::AdmitWait(const std::string& client) {
    return new_torrents_.Wait(client, Clock::now());
}

// The torrent joins the session with the configured trackers and peers and those its magnets named.
void Swarm::AddToSession(Entry& entry) {
    lt::error_code ec;
    lt::add_torrent_params params = lt::parse_magnet_uri("magnet:?xt=urn:btih:" + entry.hash, ec);
    if (ec) return;
    params.save_path = entry.save_path.string();
    params.trackers = entry.trackers;
    params.trackers.insert(params.trackers.end(), config_.trackers.begin(), config_.trackers.end());
    params.url_seeds = entry.url_seeds;
    params.peers = entry.magnet_peers;
    params.peers.insert(params.peers.end(), peers_.begin(), peers_.end());
    if (entry.info) {
        params.ti = std::make_shared<lt::torrent_info>(*entry.info);
        // Nothing downloads until a stream asks for a file. Pieces, not files, carry the
        // priority: a file of priority 0 would be written to libtorrent's part file, whose
        // export fails on pieces it holds only partly (2.0.8).
        params.piece_priorities.assign(static_cast<std::size_t>(entry.info->num_pieces()),
                                       lt::dont_download);
        if (entry.have.empty())
            entry.have.assign(static_cast<std::size_t>(entry.info->num_pieces()), false);
    }
    params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
    // Without metadata the torrent asks for no pieces until its priorities are set (see
    // Handle): blocks asked for in between and then cancelled can block a peer's queue.
    if (!entry.info) params.flags |= lt::torrent_flags::upload_mode;
    entry.in_session = true;
    entry.turn_began = Clock::now();
    entry.handle = {};
    session_->async_add_torrent(std::move(params));
}

// A torrent without metadata leaves the session until its next turn. Nothing of it is on disk.
void Swarm::Park(Entry& entry) {
    if (!entry.handle.is_valid()) return;
    session_->remove_torrent(entry.handle);
    entry.handle = {};
    entry.in_session = false;
    entry.status = {};
}

// One nobody has asked about for half its life gives its turn up; waiting ones take free turns, and
// the turn of the least recently asked one once it has had kMinTurn.
void Swarm::ScheduleResolving() {
    const auto now = Clock::now();
    const auto ask_for = config_.unresolved_life / 2;
    std::vector<Entry*> running;
    std::vector<Entry*> waiting;
    for (const auto& [hash, e] : entries_) {
        if (e->info) continue;
        const bool asked = now - e->last_used < ask_for;
        if (e->in_session && !asked && e->handle.is_valid())
            Park(*e);
        else if (e->in_session)
            running.push_back(e.get());
        else if (asked)
            waiting.push_back(e.get());
    }
    std::sort(waiting.begin(), waiting.end(),
              [](const Entry* a, const Entry* b) { return a->last_used > b->last_used; });
    for (Entry* next : waiting) {
        if (running.size() >= kResolvingAtOnce) {
            const auto victim = std::min_element(
                running.begin(), running.end(), [&](const Entry* a, const Entry* b) {
                    const bool a_done = a->handle.is_valid() && now - a->turn_began >= kMinTurn;
                    const bool b_done = b->handle.is_valid() && now - b->turn_began >= kMinTurn;
                    if (a_done != b_done) return a_done;
                    return a->last_used < b->last_used;
                });
            Entry* old = *victim;
            if (!old->handle.is_valid() || now - old->turn_began < kMinTurn ||
                old->last_used >= next->last_used)
                break;
            Park(*old);
            running.erase(victim);
        }
        AddToSession(*next);
        running.push_back(next);
    }
}

// Torrents without metadata nobody has asked about for their whole life go.
void Swarm::DropUnasked() {
    const auto now = Clock::now();
    std::vector<std::shared_ptr<Entry>> gone;
    for (const auto& [hash, e] : entries_)
        if (!e->info && e->streams == 0 && now - e->last_used >= config_.unresolved_life &&
            (e->handle.is_valid() || !e->in_session))
            gone.push_back(e);
    for (const auto& e : gone) Forget(e);
}

// Once a second. A first announce may come before any seeder's: the torrents without metadata that
// someone asked about lately call their peers and trackers again, one torrent a second for all of
// them together, the one that called longest ago first.
void Swarm::CallOneUnresolved() {
    const auto now = Clock::now();
    Entry* next = nullptr;
    for (const auto& [hash, e] : entries_)
        if (!e->info && e->handle.is_valid() && now - e->last_used < config_.unresolved_life / 2 &&
            (!next || e->peers_called < next->peers_called))
            next = e.get();
    if (next) CallPeers(*next);
}

}  // namespace xl::cloud
