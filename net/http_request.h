// One HTTP request through libcurl, with the program's fixed agent, header block and time-outs.
// Every failure gives the empty result; the HTTP status is never looked at.
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/pump.h"
#include "platform/text.h"

namespace xl {

// The optional arguments, in the engine's order. Left empty, each is "not given".
struct HttpArgs {
    Text method{};                     // "POST" in any letter case makes a POST; else GET
    Text proxy{};                      // host:port of an HTTP proxy
    Text extra_headers{};              // header lines, each ended by CR LF, sent first
    Text body{};                       // form data of a POST
    Text* response_headers = nullptr;  // receives the raw response header block
    // Largest body this caller's input can sensibly be (a notice page, a listing, a torrent);
    // a longer answer is a failure. Each caller names the bound of what it reads.
    std::size_t max_body = kDefaultMaxBody;
    // Longest silence between two reads, and the limit for the whole header block.
    std::chrono::milliseconds idle_limit = kDefaultIdleLimit;

    static constexpr std::size_t kDefaultMaxBody = std::size_t{128} << 20;
    static constexpr std::chrono::milliseconds kDefaultIdleLimit{18'000};
};

// The body up to its first zero byte.
[[nodiscard]] Text HttpRequest(const Text& address, const HttpArgs& args = {});
// The whole body.
[[nodiscard]] Bytes HttpRequestBytes(const Text& address, const HttpArgs& args = {});

// The pump hook of the calling thread, called between reads. The window thread sets one that
// lets its events run (the program's one nested event pump, which never nests twice); workers
// leave it empty.
void SetThreadPump(PumpHook hook);

}  // namespace xl
