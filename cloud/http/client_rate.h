// How often one client address may do something costly (a sign-up, a post, a new torrent):
// a token bucket per address. Strangers share the service, so one address that spends its
// tokens slows only itself. The table is bounded; when full, the address whose bucket has
// been full longest is forgotten (it had nothing left to hold against it).
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace xl::cloud {

// The part of an address one client holds: the whole IPv4 address, an IPv6 /64 (one host
// has a whole /64 to pick addresses from).
std::string ClientKey(const std::string& address);

class ClientRate {
  public:
    using Clock = std::chrono::steady_clock;
    // burst actions at once, then one every `every`.
    ClientRate(int burst, Clock::duration every, std::size_t max_clients = 8192);

    // Takes one token for the client; false when it has none left (the action is refused).
    [[nodiscard]] bool Allow(const std::string& address) { return Allow(address, Clock::now()); }
    [[nodiscard]] bool Allow(const std::string& address, Clock::time_point now);
    // How long until the client has a token again; zero when it has one.
    Clock::duration Wait(const std::string& address, Clock::time_point now);

  private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    Bucket& Refill(const std::string& key, Clock::time_point now);
    void MakeRoom(Clock::time_point now);

    const int burst_;
    const Clock::duration every_;
    const std::size_t max_clients_;
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};

}  // namespace xl::cloud
