/*
 * Admit raises the total and the address's count under one lock; the Slot it returns lowers both
 * through Release when destroyed.
 */
#include "cloud/http/connection_caps.h"

namespace xl::cloud {

std::unique_ptr<ConnectionCaps::Slot> ConnectionCaps::Admit(const std::string& address) {
    std::lock_guard lock(mutex_);
    int& mine = per_address_[address];
    if (total_ >= max_total_ || mine >= max_per_address_) {
        // The lookup above inserted a zero for a new address; kept, refused clients would grow the
        // map.
        if (mine == 0) per_address_.erase(address);
        return nullptr;
    }
    ++total_;
    ++mine;
    return std::make_unique<Slot>(*this, address);
}

int ConnectionCaps::Open() const {
    std::lock_guard lock(mutex_);
    return total_;
}

void ConnectionCaps::Release(const std::string& address) {
    std::lock_guard lock(mutex_);
    --total_;
    const auto it = per_address_.find(address);
    if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
}

}  // namespace xl::cloud
