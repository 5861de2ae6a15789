// One HTTP exchange on libcurl, driven by our own loop so the caller's pump runs while it waits.
#pragma once

#include <string>
#include <vector>

#include "platform/pump.h"
#include "platform/text.h"

namespace xl::net {

// Largest body the engine accepts: far above any page, listing or torrent file, small enough
// that a runaway answer cannot exhaust memory.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{128} << 20;
// The raw header block must fit a buffer of this size, terminating zero included.
inline constexpr std::size_t kHeaderBufferBytes = 1024;

struct TransferRequest {
    std::string url;
    bool post = false;
    std::string_view body;
    std::vector<std::string> header_lines;
    Text proxy;  // host:port, or empty for a direct connection
};

struct TransferResult {
    bool complete = false;   // the whole body arrived within the bound
    bool connected = false;  // a connection was made, so the header output is due
    Bytes body;
    Text headers;  // the final answer's raw header block, empty when it did not fit or never came
};

TransferResult RunTransfer(const TransferRequest& request, const PumpHook& pump);

}  // namespace xl::net
