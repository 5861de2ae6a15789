// One answer fetched from another server: curl fetches the range on a thread of its own into a
// bounded buffer, and the answer takes what is there, suspended meanwhile without holding an
// event thread. Whatever ends the answer (done, client gone) stops the transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/fetch/curl_easy.h"
#include "cloud/fetch/fetch_tally.h"
#include "cloud/http/http_message.h"

namespace xl::cloud {

struct CurlFetch {
    // Makes the handle, set up for the link and the range; called on the transfer thread.
    // Required; a null handle fetches nothing and the answer fails.
    std::function<CurlEasy()> open;
    // Once the server's answer has begun: how many body bytes come before the range (a server
    // that cannot seek sends from the start), or nothing to stop the transfer. Unset: none.
    std::function<std::optional<std::uint64_t>(CURL*)> lead;
    std::uint64_t length = 0;  // bytes of the range, more than 0
    // Bytes fetched ahead of the client; the server side waits while they are there.
    std::size_t buffer_bytes = 1024 * 1024;
    // No byte from the server for this long while there is room for one ends the transfer;
    // zero: no such bound.
    std::chrono::milliseconds stall_timeout{0};
    // Held until the transfer thread is over.
    std::shared_ptr<FetchTally::Slot> slot;
};

class CurlStream : public BodySource {
  public:
    // The transfer starts with the first read, so a HEAD request fetches nothing.
    explicit CurlStream(CurlFetch fetch);
    ~CurlStream() override;
    CurlStream(const CurlStream&) = delete;
    CurlStream& operator=(const CurlStream&) = delete;

    Pull Read(std::string& out, std::size_t max, const Waker& wake) override;

    struct Transfer;  // what the answer and the transfer thread share

  private:
    std::shared_ptr<Transfer> transfer_;
};

}  // namespace xl::cloud
