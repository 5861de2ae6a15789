// What one client may cost the service: every bound the HTTP layer enforces, in one place so
// tests can set them short.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace xl::cloud {

struct HttpLimits {
    // The request line and header lines together; more is refused with 431 (or 414 when the
    // request line alone is too long). Bounds the number of header lines too.
    std::size_t header_bytes = 16 * 1024;
    // Longer request targets are refused with 414.
    std::size_t target_bytes = 8192;
    // Request bodies (logins, forms); more is refused with 413.
    std::size_t body_bytes = 64 * 1024;
    // A whole request (header and body) must arrive within this, counted from its first byte:
    // a client that trickles its header is cut off however it paces the bytes.
    std::chrono::milliseconds request_timeout{10'000};
    // A kept-alive connection may wait this long for its next request.
    std::chrono::milliseconds idle_timeout{15'000};
    // An answer that makes no progress this long (a client that stopped reading, a stream
    // whose data never comes) is given up.
    std::chrono::milliseconds send_timeout{60'000};
    // Open connections, over all sites and from one address. Over the cap a client gets 503.
    int max_connections = 4096;
    int max_per_address = 512;
    // The listen queue: connect bursts wait here instead of retrying SYNs.
    int backlog = 1024;
    // Threads that run the event loop; 0 takes half the cores, at least one.
    int threads = 0;
    // Reverse proxies in front of the service (IP literals): from them, X-Real-IP names the
    // client that every per-client limit counts. Empty: every peer is its own client.
    std::vector<std::string> trusted_fronts;
};

}  // namespace xl::cloud
