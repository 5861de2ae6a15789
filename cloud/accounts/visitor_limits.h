// How often one client address may add what stays in the service's databases: accounts and
// request-board posts. Each is a token bucket per address (ClientRate): a burst at once, then
// one more every so often.
#pragma once

#include <chrono>

namespace xl::cloud {

struct VisitorLimits {
    int signup_burst = 5;
    std::chrono::seconds signup_every{10 * 60};
    int post_burst = 20;
    std::chrono::seconds post_every{60};
};

}  // namespace xl::cloud
