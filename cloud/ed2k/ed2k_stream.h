// The body of a media answer for an ed2k file: bytes go out as aMule writes them to its part
// file, and once it has finished, from the finished file. A read of missing bytes waits for
// them, within a bound; a viewer who leaves costs nothing, since the waker holds nothing alive.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cloud/http/http_message.h"

namespace xl::cloud::ed2k {

class Ed2kNetwork;

class Ed2kStream : public BodySource {
  public:
    Ed2kStream(Ed2kNetwork& network, std::string hash, std::uint64_t first, std::uint64_t length);
    ~Ed2kStream() override;
    Pull Read(std::string& out, std::size_t max, const Waker& wake) override;

  private:
    [[nodiscard]] bool Open(const std::string& path);
    Pull Waited(std::chrono::steady_clock::time_point now);

    Ed2kNetwork& network_;
    const std::string hash_;
    std::uint64_t pos_;
    const std::uint64_t end_;
    std::string path_;  // of the file fd_ reads: the part file, later the finished one
    int fd_ = -1;
    std::chrono::steady_clock::time_point waiting_since_{};
};

}  // namespace xl::cloud::ed2k
