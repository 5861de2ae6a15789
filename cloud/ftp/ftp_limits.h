// What the ftp proxy may cost the service, in one place so tests can set them small.
#pragma once

#include <chrono>
#include <cstddef>

namespace xl::cloud {

struct FtpProxyLimits {
    // An ftp link, escaped as it travels, longer than this is refused (414).
    std::size_t max_link_bytes = 2048;
    // Transfers running at once, each on a thread of its own; one more answers 503.
    int max_transfers = 16;
    // Of those, what one client address may hold: a player's stream and seeks, or the
    // service's own converter on loopback, but never all. At the cap, a transfer that moved
    // less than 64 KiB in 10 s is taken back for a client of another address.
    int share_per_address = 6;
    std::chrono::milliseconds stall_window{10'000};
    // Loopback, private, link-local and multicast servers are refused unless allowed.
    bool allow_private_targets = false;
    // Bytes fetched ahead of the client, per stream; the ftp side waits while it is full.
    std::size_t buffer_bytes = 1024 * 1024;
    // Reaching the ftp server and logging in.
    std::chrono::milliseconds connect_timeout{3000};
    // The whole size query, which runs while the request is answered.
    std::chrono::milliseconds probe_timeout{6000};
    // One reply on the control connection during a transfer.
    std::chrono::milliseconds reply_timeout{15'000};
    // Sizes learnt from the server are reused this long, so a seek asks nothing again.
    std::chrono::milliseconds size_ttl{30'000};
    std::size_t size_cache_entries = 256;
};

}  // namespace xl::cloud
