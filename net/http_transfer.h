// One HTTP exchange on libcurl, driven by our own loop so the caller's pump runs while it waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "net/http_request.h"
#include "platform/pump.h"
#include "platform/text.h"

namespace xl::net {

// The raw header block must fit a buffer of this size, terminating zero included.
inline constexpr std::size_t kHeaderBufferBytes = 1024;

struct TransferRequest {
    std::string url;
    bool post = false;
    std::string_view body;
    std::vector<std::string> header_lines;
    Text proxy;  // host:port, or empty for a direct connection
    // A longer body is a failure.
    std::size_t max_body = HttpArgs::kDefaultMaxBody;
    // Bounds connecting, each silence while sending and receiving, and the wait for a whole
    // header block after the request went out.
    std::chrono::milliseconds idle_limit = HttpArgs::kDefaultIdleLimit;
};

struct TransferResult {
    bool complete = false;   // the whole body arrived within the bound
    bool connected = false;  // a connection was made, so the header output is due
    Bytes body;
    Text headers;  // the final answer's raw header block, empty when it did not fit or never came
};

[[nodiscard]] TransferResult RunTransfer(const TransferRequest& request, const PumpHook& pump);

}  // namespace xl::net
