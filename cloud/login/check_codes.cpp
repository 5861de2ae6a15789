#include "cloud/login/check_codes.h"

#include <random>
#include <string_view>

namespace xl::cloud {
namespace {

// Both cases, so the program's upper-casing inside its digest matters; no look-alikes.
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz23456789";

std::string RandomCode() {
    static thread_local std::random_device device;
    std::string code(4, ' ');
    for (auto& c : code) c = kAlphabet[device() % kAlphabet.size()];
    return code;
}

}  // namespace

void CheckCodes::Drop(std::map<Key, Pending>::iterator it) {
    by_age_.erase(it->second.serial);
    const auto client = by_client_.find(it->second.client);
    if (client != by_client_.end()) {
        client->second.erase(it->second.serial);
        if (client->second.empty()) by_client_.erase(client);
    }
    pending_.erase(it);
}

void CheckCodes::DropExpired(std::int64_t now) {
    while (!by_age_.empty()) {
        const auto it = pending_.find(by_age_.begin()->second);
        if (it->second.expires > now) break;
        Drop(it);
    }
}

std::string CheckCodes::Grant(const std::string& account, const std::string& client,
                              std::int64_t now) {
    std::lock_guard lock(mutex_);
    DropExpired(now);
    if (const auto own = by_client_.find(client);
        own != by_client_.end() && own->second.size() >= kMaxPerClient)
        Drop(pending_.find(own->second.begin()->second));
    if (pending_.size() >= kMaxPending) Drop(pending_.find(by_age_.begin()->second));
    std::string code = RandomCode();
    while (pending_.contains({account, code})) code = RandomCode();
    const std::uint64_t serial = next_serial_++;
    pending_.emplace(Key{account, code}, Pending{client, now + kLifeSeconds, serial});
    by_age_.emplace(serial, Key{account, code});
    by_client_[client].emplace(serial, Key{account, code});
    return code;
}

bool CheckCodes::Redeem(const std::string& account, const std::string& code, std::int64_t now) {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find({account, code});
    if (it == pending_.end()) return false;
    const bool fresh = it->second.expires > now;
    Drop(it);
    return fresh;
}

}  // namespace xl::cloud
