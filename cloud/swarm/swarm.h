// The service's own BitTorrent client: one libtorrent session that resolves torrents the
// library does not hold and downloads what their streams ask for, piece by piece, into a
// bounded cache under the data folder. Nothing here blocks a caller: torrents are added
// asynchronously, and whoever waits for a piece leaves a waker, and whoever waits for metadata a
// timer, that the session's alert thread calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "cloud/http/client_rate.h"
#include "cloud/http/http_message.h"
#include "cloud/swarm/piece_plan.h"
#include "cloud/swarm/swarm_config.h"
#include "platform/thread_safety.h"

namespace libtorrent {
class session;
struct alert;
}  // namespace libtorrent

namespace xl::cloud {

struct SwarmFile {
    int index = 0;
    std::string name;  // the path inside the torrent, UTF-8, "/" between parts
    std::uint64_t size = 0;
};

// One page of a torrent's files and how many it has in all.
struct SwarmFilePage {
    std::vector<SwarmFile> files;
    std::uint64_t total = 0;
};

struct SwarmTorrentStatus {
    std::string hash;
    std::string name;
    bool has_metadata = false;
    double progress = 0;  // of what is wanted, 0..1
    int peers = 0;
    int down_rate = 0;  // bytes a second
    int up_rate = 0;
    std::uint64_t done = 0;  // verified bytes on disk
    int streams = 0;
    int deadline_pieces = 0;  // pieces open streams hold a deadline on
    int first_file = 0;       // the first file that is no padding
    bool resolving = false;   // without metadata, in the session and asking for it
};

// Torrents without metadata that the session asks for at once; the others wait their turn.
inline constexpr std::size_t kResolvingAtOnce = 4;
// New torrents one client address may start: a burst, then one every few seconds.
inline constexpr int kNewTorrentBurst = 10;
inline constexpr auto kNewTorrentEvery = std::chrono::seconds(6);

class Swarm {
  public:
    using Clock = std::chrono::steady_clock;

    // folder: where metadata and the cache live; bind_address: where peers are listened for.
    Swarm(SwarmConfig config, std::string bind_address, std::filesystem::path folder);
    ~Swarm();
    Swarm(const Swarm&) = delete;
    Swarm& operator=(const Swarm&) = delete;

    // Starts a torrent by its hash (40 upper-case hex digits) unless it is in the session:
    // metadata kept on disk makes its files known at once, else resolving begins. A magnet link
    // adds the trackers and peers it names. Never waits. Nothing else starts a torrent.
    void Start(const std::string& hash, const std::string& magnet = {}) XL_EXCLUDES(mu_);
    // Whether client (an address) may start hash: always when the session holds it or its
    // metadata is kept, else while the client's budget of new torrents lasts (it is spent).
    [[nodiscard]] bool AdmitNew(const std::string& hash, const std::string& client)
        XL_EXCLUDES(mu_);
    // How long until client may start a new torrent again.
    Clock::duration AdmitWait(const std::string& client);
    // count files from offset on, once the metadata is known.
    std::optional<SwarmFilePage> Files(const std::string& hash, std::uint64_t count,
                                       std::uint64_t offset) XL_EXCLUDES(mu_);
    std::optional<SwarmFile> File(const std::string& hash, int index) XL_EXCLUDES(mu_);
    // Where a file lies in the cache once every piece of it is verified, for readers that take
    // a path (ffprobe, ffmpeg); nothing while any is missing. No stream holds it: the cache may
    // evict the torrent while such a reader still has it open.
    std::optional<std::filesystem::path> CompleteFilePath(const std::string& hash, int index)
        XL_EXCLUDES(mu_);
    // Calls wake at deadline, from the session's alert thread.
    void WakeAt(Clock::time_point deadline, Waker wake) XL_EXCLUDES(mu_);
    // The bytes [first, first + length) of a file, as they arrive; nothing for an unknown file.
    std::shared_ptr<BodySource> OpenStream(const std::string& hash, int index, std::uint64_t first,
                                           std::uint64_t length) XL_EXCLUDES(mu_);

    std::vector<SwarmTorrentStatus> Status() XL_EXCLUDES(mu_);
    // Somebody waits for hash (a listing, a play page polling its status): a torrent without
    // metadata keeps its turn and stays.
    void Touch(const std::string& hash) XL_EXCLUDES(mu_);
    std::uint64_t CacheUse() XL_EXCLUDES(mu_);
    std::uint64_t CacheCap() const { return config_.cache_cap; }
    const SwarmConfig& Config() const { return config_; }
    // The port peers reach the session on; 0 before it has started.
    int ListenPort() XL_EXCLUDES(mu_);

    struct Entry;  // one torrent; shared with what its streams hold of it

  private:
    class StreamHold;  // what one stream holds of its torrent (swarm_streams.cpp)

    // asked: somebody asks for the torrent (a listing, a play page, a stream), which keeps it
    // from eviction and, without metadata, in its turn; reading its files or status is not.
    std::shared_ptr<Entry> EntryFor(const std::string& hash, bool asked = false) XL_REQUIRES(mu_);
    void EnsureSession() XL_REQUIRES(mu_);
    void AlertLoop(libtorrent::session& session) XL_EXCLUDES(mu_);
    void Handle(libtorrent::alert* alert, std::vector<Waker>& wake) XL_REQUIRES(mu_);
    void Evict() XL_REQUIRES(mu_);
    void CallPeers(Entry& entry) XL_REQUIRES(mu_);
    void Restart(Entry& entry) XL_REQUIRES(mu_);
    void BreakStall(Entry& entry) XL_REQUIRES(mu_);
    void Forget(std::shared_ptr<Entry> entry) XL_REQUIRES(mu_);
    // Torrents without metadata take turns in the session (swarm_resolving.cpp).
    void AddToSession(Entry& entry) XL_REQUIRES(mu_);
    void Park(Entry& entry) XL_REQUIRES(mu_);
    void ScheduleResolving() XL_REQUIRES(mu_);
    void DropUnasked() XL_REQUIRES(mu_);
    void CallOneUnresolved() XL_REQUIRES(mu_);
    // Streams and their deadlines (swarm_streams.cpp).
    void BeginStream(Entry& entry, int file, const PieceRange& window) XL_REQUIRES(mu_);
    void WantFile(Entry& entry, int file) XL_REQUIRES(mu_);
    void PrioritizeFile(Entry& entry, int file) XL_REQUIRES(mu_);
    void HoldDeadlines(Entry& entry, const PieceRange& window) XL_REQUIRES(mu_);
    void ReleaseDeadlines(Entry& entry, const PieceRange& window) XL_REQUIRES(mu_);
    void DropLingering(Entry& entry) XL_REQUIRES(mu_);
    void KeepFarPiece(Entry& entry) XL_REQUIRES(mu_);
    void HoldFarPiece(Entry& entry, int piece) XL_REQUIRES(mu_);

    SwarmConfig config_;
    std::string bind_address_;
    std::filesystem::path folder_;
    std::vector<boost::asio::ip::tcp::endpoint> peers_;  // the configured peers, resolved
    // The operator's peers, trackers and DHT nodes: reached even when requests may not name
    // private hosts.
    std::vector<boost::asio::ip::address> operator_hosts_;
    ClientRate new_torrents_{kNewTorrentBurst, kNewTorrentEvery};
    // Guards the swarm's state and every torrent's Entry; libtorrent's handle calls made under
    // it are asynchronous and never wait for the session.
    Mutex mu_;
    std::map<std::string, std::shared_ptr<Entry>> entries_ XL_GUARDED_BY(mu_);
    std::multimap<Clock::time_point, Waker> timers_ XL_GUARDED_BY(mu_);
    std::unique_ptr<libtorrent::session> session_ XL_GUARDED_BY(mu_);
    bool stopping_ XL_GUARDED_BY(mu_) = false;
    std::thread alerts_ XL_GUARDED_BY(mu_);
};

}  // namespace xl::cloud
