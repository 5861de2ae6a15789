// The service's own BitTorrent client: one libtorrent session that resolves torrents the
// library does not hold and downloads what their streams ask for, piece by piece, into a
// bounded cache under the data folder. Nothing here blocks a caller: torrents are added
// asynchronously, and whoever waits for a piece leaves a waker, and whoever waits for metadata a
// timer, that the session's alert thread calls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "cloud/http/client_rate.h"
#include "cloud/http/http_message.h"
#include "cloud/swarm/swarm_config.h"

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
    void Start(const std::string& hash, const std::string& magnet = {});
    // Whether client (an address) may start hash: always when the session holds it or its
    // metadata is kept, else while the client's budget of new torrents lasts (it is spent).
    [[nodiscard]] bool AdmitNew(const std::string& hash, const std::string& client);
    // How long until client may start a new torrent again.
    Clock::duration AdmitWait(const std::string& client);
    // count files from offset on, once the metadata is known.
    std::optional<SwarmFilePage> Files(const std::string& hash, std::uint64_t count,
                                       std::uint64_t offset);
    std::optional<SwarmFile> File(const std::string& hash, int index);
    // Calls wake at deadline, from the session's alert thread.
    void WakeAt(Clock::time_point deadline, Waker wake);
    // The bytes [first, first + length) of a file, as they arrive; nothing for an unknown file.
    std::shared_ptr<BodySource> OpenStream(const std::string& hash, int index, std::uint64_t first,
                                           std::uint64_t length);

    std::vector<SwarmTorrentStatus> Status();
    // Somebody waits for hash (a listing, a play page polling its status): a torrent without
    // metadata keeps its turn and stays.
    void Touch(const std::string& hash);
    std::uint64_t CacheUse();
    std::uint64_t CacheCap() const { return config_.cache_cap; }
    const SwarmConfig& Config() const { return config_; }
    // The port peers reach the session on; 0 before it has started.
    int ListenPort();

    struct Entry;  // one torrent; shared with its streams

  private:
    friend class PieceStream;
    // asked: somebody asks for the torrent (a listing, a play page, a stream), which keeps it
    // from eviction and, without metadata, in its turn; reading its files or status is not.
    std::shared_ptr<Entry> EntryFor(const std::string& hash, bool asked = false);
    void EnsureSession();
    void AlertLoop();
    void Handle(libtorrent::alert* alert, std::vector<Waker>& wake);
    void Evict();
    void CallPeers(Entry& entry);
    void Restart(Entry& entry);
    void BreakStall(Entry& entry);
    void Forget(std::shared_ptr<Entry> entry);
    // Torrents without metadata take turns in the session (swarm_resolving.cpp), under mu_.
    void AddToSession(Entry& entry);
    void Park(Entry& entry);
    void ScheduleResolving();
    void DropUnasked();
    void CallOneUnresolved();
    // Stream bookkeeping, under mu_.
    void WantFile(Entry& entry, int file);
    void PrioritizeFile(Entry& entry, int file);
    void HoldDeadlines(Entry& entry, int from, int to);
    void ReleaseDeadlines(Entry& entry, int from, int to);
    void LingerDeadlines(Entry& entry, int from, int to);
    void DropLingering(Entry& entry);
    void KeepSentinel(Entry& entry);
    void HoldSentinel(Entry& entry, int piece);

    SwarmConfig config_;
    std::string bind_address_;
    std::filesystem::path folder_;
    std::vector<boost::asio::ip::tcp::endpoint> peers_;  // the configured peers, resolved
    // The operator's peers, trackers and DHT nodes: reached even when requests may not name
    // private hosts.
    std::vector<boost::asio::ip::address> operator_hosts_;
    ClientRate new_torrents_{kNewTorrentBurst, kNewTorrentEvery};
    std::mutex mu_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
    std::multimap<Clock::time_point, Waker> timers_;
    std::unique_ptr<libtorrent::session> session_;
    bool stopping_ = false;
    std::thread alerts_;
};

}  // namespace xl::cloud
