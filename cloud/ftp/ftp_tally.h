// How many ftp transfers run at once, with a cap: a transfer holds a slot until its thread is
// over, whether its answer finished or its client went away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace xl::cloud {

class FtpTally : public std::enable_shared_from_this<FtpTally> {
  public:
    explicit FtpTally(int cap) : cap_(cap) {}

    // Given back when the last copy goes.
    struct Slot {
        explicit Slot(std::shared_ptr<FtpTally> owner) : tally(std::move(owner)) {}
        ~Slot() { tally->Give(); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        std::shared_ptr<FtpTally> tally;
    };

    // A slot for one transfer; null at the cap.
    [[nodiscard]] std::shared_ptr<Slot> Take();
    int Active() const;
    // True once no slot is held; false when some still are after limit.
    bool WaitIdle(std::chrono::milliseconds limit);

  private:
    void Give();

    const int cap_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int active_ = 0;
};

}  // namespace xl::cloud
