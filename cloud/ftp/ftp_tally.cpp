/*
 * Counts running transfers under a mutex: Take adds one below the cap, the Slot's destructor gives
 * it back, and WaitIdle sleeps until none is left.
 */
#include "cloud/ftp/ftp_tally.h"

namespace xl::cloud {

std::shared_ptr<FtpTally::Slot> FtpTally::Take() {
    {
        std::lock_guard lock(mutex_);
        if (active_ >= cap_) return nullptr;
        ++active_;
    }
    return std::make_shared<Slot>(shared_from_this());
}

int FtpTally::Active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

bool FtpTally::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return active_ == 0; });
}

void FtpTally::Give() {
    // The calling Slot still owns a reference to the tally, so the mutex outlives this call.
    std::lock_guard lock(mutex_);
    --active_;
    idle_.notify_all();
}

}  // namespace xl::cloud
