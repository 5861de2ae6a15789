/*
 * Takes one token for the client's address or fills in the refusal with its waiting time.
 */
#include "cloud/accounts/visitor_rate.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

namespace xl::cloud {

bool SpendVisitorToken(ClientRate& rate, const Request& req, Response& res) {
    const auto now = ClientRate::Clock::now();
    if (rate.Allow(req.peer, now)) return true;
    // Rounded up so that nobody is told to return too early: 59.2 seconds become 60.
    const auto wait = std::chrono::ceil<std::chrono::seconds>(rate.Wait(req.peer, now));
    res.status = 429;
    res.SetHeader("Retry-After", std::to_string(std::max<std::int64_t>(1, wait.count())));
    return false;
}

}  // namespace xl::cloud
