// One proxied ftp answer: curl fetches the range on a thread of its own into a bounded
// buffer, and the answer takes what is there, suspended meanwhile without holding an event
// thread. Whatever ends the answer (done, client gone) stops the transfer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cloud/ftp/ftp_limits.h"
#include "cloud/ftp/ftp_tally.h"
#include "cloud/http/http_message.h"

namespace xl::cloud {

class FtpStream : public BodySource {
  public:
    // Streams length (> 0) bytes of url from first. The transfer starts with the first read,
    // so a HEAD request fetches nothing; slot is held until its thread is over.
    FtpStream(std::string url, std::uint64_t first, std::uint64_t length,
              const FtpProxyLimits& limits, std::shared_ptr<FtpTally::Slot> slot);
    ~FtpStream() override;
    FtpStream(const FtpStream&) = delete;
    FtpStream& operator=(const FtpStream&) = delete;

    Pull Read(std::string& out, std::size_t max, const Waker& wake) override;

    struct Transfer;  // what the answer and the transfer thread share

  private:
    std::shared_ptr<Transfer> transfer_;
};

}  // namespace xl::cloud
