// What the direct-link proxy may cost the service, in one place so tests can set them small.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace xl::cloud {

struct DirectProxyLimits {
    // A link, escaped as it travels, longer than this is refused (414).
    std::size_t max_link_bytes = 2048;
    // Fetches running at once, each on a thread of its own; one more answers 503.
    int max_fetches = 32;
    // Of those, what one client address may hold: a player's few streams and seeks, or the
    // service's own converter on loopback, but never all.
    int share_per_address = 8;
    // Loopback, private, link-local and multicast origins (after each redirect too) are
    // refused unless allowed.
    bool allow_private_targets = false;
    // Bytes fetched ahead of the client, per stream; the origin side waits while it is full.
    std::size_t buffer_bytes = 1024 * 1024;
    // Reaching the origin, TLS included.
    std::chrono::milliseconds connect_timeout{3000};
    // The first look at the origin (size, Range support, type), redirects included.
    std::chrono::milliseconds probe_timeout{6000};
    // A stream that gets no byte from the origin this long, with room for one, ends short.
    std::chrono::milliseconds stall_timeout{15'000};
    // Redirects followed, to http and https only.
    long max_redirects = 5;
    // An origin without Range support is read from its start; a range that starts further in
    // than this is refused (502) rather than fetched and dropped.
    std::uint64_t max_skip = 64ull << 20;
    // What an origin told is reused this long, so a seek asks nothing again.
    std::chrono::milliseconds facts_ttl{30'000};
    std::size_t facts_cache_entries = 256;
};

}  // namespace xl::cloud
