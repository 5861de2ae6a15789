/*
 * Limits actions per client with token buckets in a bounded map. Allow and Wait both lock, reduce
 * the address to its ClientKey and let Refill bring the bucket up to now; only Allow then takes a
 * token.
 */
#include "cloud/http/client_rate.h"

#include <algorithm>

#include <boost/asio/ip/address.hpp>

namespace xl::cloud {

std::string ClientKey(const std::string& address) {
    boost::system::error_code ec;
    const auto ip = boost::asio::ip::make_address(address, ec);
    if (ec) return address;
    if (ip.is_v4()) return ip.to_string();
    const auto v6 = ip.to_v6();
    // Mapped IPv4 addresses all share the same first 64 bits, so the /64 rule below would put
    // every one of them into a single bucket.
    if (v6.is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

ClientRate::ClientRate(int burst, Clock::duration every, std::size_t max_clients)
    : burst_(std::max(1, burst)),
      every_(every),
      max_clients_(std::max<std::size_t>(1, max_clients)) {}

ClientRate::Bucket& ClientRate::Refill(const std::string& key, Clock::time_point now) {
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        MakeRoom(now);
        it = buckets_.emplace(key, Bucket{static_cast<double>(burst_), now}).first;
    }
    Bucket& b = it->second;
    if (now > b.at && every_.count() > 0) {
        // Fractions are kept, so frequent calls lose nothing: at one token per 10 s, 25 s add 2.5.
        const double gained =
            std::chrono::duration<double>(now - b.at) / std::chrono::duration<double>(every_);
        b.tokens = std::min<double>(burst_, b.tokens + gained);
    }
    // Never moves back: a caller's earlier now would otherwise let the same span be credited
    // twice.
    b.at = std::max(b.at, now);
    return b;
}

void ClientRate::MakeRoom(Clock::time_point now) {
    if (buckets_.size() < max_clients_) return;
    // Buckets that refilled are worth nothing: drop them all; else the oldest untouched one.
    const auto full_after = every_ * burst_;
    // With burst 5 and a token every 10 s, 50 s fill even an empty bucket, and a new one starts
    // full too.
    for (auto it = buckets_.begin(); it != buckets_.end();)
        it = now - it->second.at >= full_after ? buckets_.erase(it) : std::next(it);
    if (buckets_.size() < max_clients_) return;
    buckets_.erase(
        std::min_element(buckets_.begin(), buckets_.end(),
                         [](const auto& a, const auto& b) { return a.second.at < b.second.at; }));
}

bool ClientRate::Allow(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Bucket& b = Refill(ClientKey(address), now);
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

ClientRate::Clock::duration ClientRate::Wait(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const Bucket& b = Refill(ClientKey(address), now);
    if (b.tokens >= 1) return Clock::duration::zero();
    // Only the missing fraction is waited for: 0.25 tokens at one per 10 s gives 7.5 s.
    return std::chrono::duration_cast<Clock::duration>(every_ * (1 - b.tokens));
}

}  // namespace xl::cloud
