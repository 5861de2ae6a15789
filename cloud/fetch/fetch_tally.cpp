/*
 * Counts running transfers in total and per client address, and hands out a Slot for each. The
 * slot's owner reports bytes through Moved, which advances a progress mark, and Take compares that
 * mark with the stall rule when the cap is reached. A stalled slot is uncounted first and its stop
 * callbacks run afterwards, so the newcomer need not wait for the old thread to end.
 */
#include "cloud/fetch/fetch_tally.h"

#include <algorithm>

#include "cloud/http/client_rate.h"

namespace xl::cloud {

FetchTally::Slot::Slot(std::shared_ptr<FetchTally> owner, std::string for_address)
    : tally_(std::move(owner)),
      address_(std::move(for_address)),
      mark_(Clock::now().time_since_epoch().count()) {}

FetchTally::Slot::~Slot() {
    tally_->Give(this);
}

void FetchTally::Slot::Moved(std::uint64_t n) {
    // With a rule of 65536 bytes, four moves of 16384 advance the mark once, at the fourth.
    if ((since_mark_ += n) < tally_->stall_.bytes) return;
    since_mark_ = 0;
    mark_ = Clock::now().time_since_epoch().count();
}

bool FetchTally::Slot::StalledAt(Clock::time_point now, const StallRule& rule) const {
    const Clock::time_point mark{Clock::duration(mark_.load())};
    return now - mark >= rule.window;
}

// The flag and the list change under one mutex, so a callback is either stored for Take to run or
// run here.
void FetchTally::Slot::OnRevoke(std::function<void()> stop) {
    {
        std::lock_guard lock(stop_mutex_);
        if (!revoked_) {
            stops_.push_back(std::move(stop));
            return;
        }
    }
    stop();
}

std::shared_ptr<FetchTally::Slot> FetchTally::Take(const std::string& peer) {
    const std::string address = ClientKey(peer);
    std::vector<std::function<void()>> stops;
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        const auto it = by_address_.find(address);
        // Checked before the cap, so a client at its share cannot displace another.
        if (it != by_address_.end() && it->second >= share_) return nullptr;
        if (active_ >= cap_) {
            Slot* victim = StalledVictim(address, Clock::now());
            if (!victim) return nullptr;
            Release(victim);
            // Lock order is mutex_, then stop_mutex_. The victim cannot be freed meanwhile, as its
            // destructor waits for mutex_ in Give.
            std::lock_guard stop_lock(victim->stop_mutex_);
            victim->revoked_ = true;
            stops = std::move(victim->stops_);
        }
        slot = std::make_shared<Slot>(shared_from_this(), address);
        ++by_address_[address];
        ++active_;
        live_.push_back(slot.get());
    }
    // Outside the lock: a stop wakes a transfer thread that may give its own slot back.
    for (const auto& stop : stops) stop();
    return slot;
}

FetchTally::Slot* FetchTally::StalledVictim(const std::string& address,
                                            Clock::time_point now) const {
    Slot* victim = nullptr;
    for (Slot* s : live_) {
        if (s->address_ == address || !s->StalledAt(now, stall_)) continue;
        // The oldest mark wins: the slot longest without progress goes first.
        if (!victim || s->mark_.load() < victim->mark_.load()) victim = s;
    }
    return victim;
}

void FetchTally::Release(Slot* slot) {
    --active_;
    if (const auto it = by_address_.find(slot->address_);
        it != by_address_.end() && --it->second <= 0)
        by_address_.erase(it);
    live_.erase(std::remove(live_.begin(), live_.end(), slot), live_.end());
    idle_.notify_all();
}

int FetchTally::Active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

bool FetchTally::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return active_ == 0; });
}

void FetchTally::Give(Slot* slot) {
    std::lock_guard lock(mutex_);
    // A slot taken back has already left live_, so its destructor must not lower the counts again.
    if (std::find(live_.begin(), live_.end(), slot) != live_.end()) Release(slot);
}

}  // namespace xl::cloud
