#include "cloud/fetch/fetch_tally.h"

namespace xl::cloud {

std::shared_ptr<FetchTally::Slot> FetchTally::Take(const std::string& address) {
    {
        std::lock_guard lock(mutex_);
        const auto it = by_address_.find(address);
        const int held = it == by_address_.end() ? 0 : it->second;
        if (active_ >= cap_ || held >= share_) return nullptr;
        ++by_address_[address];
        ++active_;
    }
    return std::make_shared<Slot>(shared_from_this(), address);
}

int FetchTally::Active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

bool FetchTally::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return active_ == 0; });
}

void FetchTally::Give(const std::string& address) {
    std::lock_guard lock(mutex_);
    --active_;
    if (const auto it = by_address_.find(address); it != by_address_.end() && --it->second <= 0)
        by_address_.erase(it);
    idle_.notify_all();
}

}  // namespace xl::cloud
