// How many transfers from other servers run at once, with a cap in all and a share for one
// client address: a transfer holds a slot until its thread is over, whether its answer finished
// or its client went away. At the cap, a slot whose transfer makes no real progress (a server
// that never answers, a client or server trickling bytes) is taken back for a client of
// another address, so slow transfers cannot shut others out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace xl::cloud {

struct StallRule {
    // A transfer that moved fewer than `bytes` within `window` is stalled; so is one that
    // moved nothing since its slot was taken `window` ago.
    std::uint64_t bytes = 64 * 1024;
    std::chrono::milliseconds window{10'000};
};

class FetchTally : public std::enable_shared_from_this<FetchTally> {
  public:
    using Clock = std::chrono::steady_clock;

    // cap transfers in all, at most share of them for one client address.
    FetchTally(int cap, int share, StallRule stall = {})
        : cap_(cap), share_(share), stall_(stall) {}

    // Given back when the last copy goes, unless it was taken back before.
    class Slot {
      public:
        Slot(std::shared_ptr<FetchTally> owner, std::string for_address);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        const std::string& Address() const { return address_; }
        // The transfer moved n bytes: real progress once they add up to the rule's bytes.
        void Moved(std::uint64_t n);
        // True once the slot was taken back; the transfer should end.
        bool Revoked() const { return revoked_.load(); }
        // Called once when the slot is taken back, on the thread that takes it; at once when it
        // already was.
        void OnRevoke(std::function<void()> stop);

      private:
        friend class FetchTally;
        bool StalledAt(Clock::time_point now, const StallRule& rule) const;

        std::shared_ptr<FetchTally> tally_;
        std::string address_;
        std::atomic<bool> revoked_{false};
        std::atomic<std::uint64_t> since_mark_{0};
        std::atomic<Clock::rep> mark_;  // when the last rule's worth of bytes was complete
        std::mutex stop_mutex_;
        std::vector<std::function<void()>> stops_;
    };

    // A slot for one transfer asked by a client at address (an IPv6 host counts by its /64);
    // null at the client's share, or at the cap with no stalled slot of another client to
    // take back.
    [[nodiscard]] std::shared_ptr<Slot> Take(const std::string& address);
    int Active() const;
    // True once no slot is held; false when some still are after limit.
    bool WaitIdle(std::chrono::milliseconds limit);

  private:
    void Give(Slot* slot);
    Slot* StalledVictim(const std::string& address, Clock::time_point now) const;
    void Release(Slot* slot);  // under mutex_

    const int cap_;
    const int share_;
    const StallRule stall_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int active_ = 0;
    std::map<std::string, int> by_address_;  // only addresses holding a slot: at most cap_
    std::vector<Slot*> live_;                // slots counted in active_; removed before freed
};

}  // namespace xl::cloud
