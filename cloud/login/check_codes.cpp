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

std::string CheckCodes::Grant(const std::string& account, std::int64_t now) {
    std::string code = RandomCode();
    std::lock_guard lock(mutex_);
    if (pending_.size() >= kMaxPending) {
        std::erase_if(pending_, [now](const auto& entry) { return entry.second.expires <= now; });
        if (pending_.size() >= kMaxPending) pending_.clear();
    }
    pending_[account] = {code, now + kLifeSeconds};
    return code;
}

bool CheckCodes::Redeem(const std::string& account, const std::string& code, std::int64_t now) {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(account);
    if (it == pending_.end()) return false;
    const bool ok = it->second.code == code && it->second.expires > now;
    pending_.erase(it);
    return ok;
}

}  // namespace xl::cloud
