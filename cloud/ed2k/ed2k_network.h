// The service's ed2k client: one aMule daemon it supervises, driven over EC from a thread of
// its own, and the downloads the play pages asked for. Media reads ask it which bytes of a
// file are on disk and wait for the missing ones; the thread keeps that knowledge fresh from
// aMule's download queue and its .part.met files, and pauses, removes and bounds downloads.
#pragma once

#include <sys/types.h>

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
#include <utility>
#include <vector>

#include "cloud/ed2k/ed2k_config.h"
#include "cloud/ed2k/ed2k_link.h"
#include "cloud/ed2k/part_met.h"
#include "cloud/http/client_rate.h"
#include "cloud/http/http_message.h"
#include "platform/thread_safety.h"

namespace xl::cloud::ed2k {

class AmuleDaemon;
class EcClient;

// One download as the pages show it.
struct Ed2kView {
    Ed2kLink link;
    std::string state;       // "connecting", "downloading", "paused", "complete", "failed"
    std::string why;         // for a download that cannot go on, or has no source yet
    std::uint64_t done = 0;  // bytes on disk
    std::uint32_t rate = 0;  // bytes a second
    int sources = 0;
    int transferring = 0;
    std::vector<ByteRange> present;  // what is on disk, merged, at most a few hundred spans
};

// What a read of one file at an offset finds.
struct Ed2kReach {
    enum Kind { kReady, kWait, kGone } kind = kGone;
    std::uint64_t ready = 0;     // bytes on disk from the offset on (kReady)
    std::filesystem::path path;  // where they are
    std::string why;             // kGone: why the bytes will not come
};

class Ed2kNetwork {
  public:
    using Clock = std::chrono::steady_clock;
    explicit Ed2kNetwork(Ed2kConfig config);  // starts the thread, which starts aMule
    ~Ed2kNetwork();                           // stops both; no child outlives it
    Ed2kNetwork(const Ed2kNetwork&) = delete;
    Ed2kNetwork& operator=(const Ed2kNetwork&) = delete;

    const Ed2kConfig& Config() const { return config_; }

    // Starts link's download for client, or finds it; the reason in words when refused.
    [[nodiscard]] std::string Want(const Ed2kLink& link, const std::string& client)
        XL_EXCLUDES(mu_);
    // Whether the bytes at offset of the file with this hash are on disk; for missing ones,
    // wake is called once more may be there (or the read should look at its deadline again).
    Ed2kReach Reach(const std::string& hash, std::uint64_t offset, const Waker& wake)
        XL_EXCLUDES(mu_);
    // wake is called the next time the download's state is looked at: for a read that found
    // fewer bytes on disk than the part list said (aMule saves the list now and then before it
    // has written what it lists).
    void WakeLater(const std::string& hash, const Waker& wake) XL_EXCLUDES(mu_);
    // The file on disk once every byte is there.
    std::optional<std::filesystem::path> CompletePath(const std::string& hash) const
        XL_EXCLUDES(mu_);
    std::optional<Ed2kView> View(const std::string& hash) const XL_EXCLUDES(mu_);
    std::vector<Ed2kView> Views() const XL_EXCLUDES(mu_);

  private:
    struct Download;
    struct Commands;
    void Run();
    void Step();
    bool Wanted() const XL_EXCLUDES(mu_);
    [[nodiscard]] bool StartDaemon();
    [[nodiscard]] bool MakeDaemon();
    void FailAll(const std::string& why) XL_EXCLUDES(mu_);
    void NoteAll(const std::string& why) XL_EXCLUDES(mu_);
    [[nodiscard]] bool EnsureClient() XL_EXCLUDES(mu_);
    void Bootstrap();
    void Broken();
    [[nodiscard]] bool Done(bool ok);
    Commands TakeCommands(bool may_add, Clock::time_point now) XL_EXCLUDES(mu_);
    std::vector<std::pair<std::string, int>> LinkNodes() const XL_EXCLUDES(mu_);
    void Apply(const Commands& commands);
    void Refresh();
    void Enforce(Clock::time_point now) XL_EXCLUDES(mu_);
    void Poke();
    static Ed2kView ViewOf(const Download& download);

    const Ed2kConfig config_;
    const std::filesystem::path temp_dir_, incoming_dir_;
    ClientRate new_links_;

    mutable Mutex mu_;
    std::map<std::string, Download> downloads_ XL_GUARDED_BY(mu_);

    // Only the thread touches these.
    std::unique_ptr<AmuleDaemon> daemon_;
    std::unique_ptr<EcClient> client_;
    Clock::time_point bootstrapped_{};
    Clock::time_point connecting_since_{};
    pid_t links_given_to_ = -1;  // the daemon that has been handed every link
    std::string password_;

    std::mutex poke_mu_;
    std::condition_variable poked_;
    bool poke_ = false;      // guarded by poke_mu_
    bool stopping_ = false;  // guarded by poke_mu_
    std::thread thread_;
};

}  // namespace xl::cloud::ed2k
