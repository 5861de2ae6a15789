// How many transfers from other servers run at once, with a cap in all and a share for one
// client address: a transfer holds a slot until its thread is over, whether its answer finished
// or its client went away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace xl::cloud {

class FetchTally : public std::enable_shared_from_this<FetchTally> {
  public:
    // cap transfers in all, at most share of them for one client address.
    FetchTally(int cap, int share) : cap_(cap), share_(share) {}

    // Given back when the last copy goes.
    struct Slot {
        Slot(std::shared_ptr<FetchTally> owner, std::string for_address)
            : tally(std::move(owner)), address(std::move(for_address)) {}
        ~Slot() { tally->Give(address); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        std::shared_ptr<FetchTally> tally;
        std::string address;
    };

    // A slot for one transfer asked by a client at address; null at the cap or at the
    // address's share.
    [[nodiscard]] std::shared_ptr<Slot> Take(const std::string& address);
    int Active() const;
    // True once no slot is held; false when some still are after limit.
    bool WaitIdle(std::chrono::milliseconds limit);

  private:
    void Give(const std::string& address);

    const int cap_;
    const int share_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int active_ = 0;
    std::map<std::string, int> by_address_;  // only addresses holding a slot: at most cap_
};

}  // namespace xl::cloud
