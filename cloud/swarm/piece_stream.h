// The body of a media answer for a torrent being downloaded: bytes go out as their pieces
// arrive. While it lives it holds deadlines on the pieces just ahead of what it sends, so the
// session fetches those first and in order; when the answer ends (sent, or the client left)
// the deadlines go with it.
#pragma once

#include <cstdint>
#include <memory>

#include "cloud/http/http_message.h"
#include "cloud/swarm/swarm.h"

namespace xl::cloud {

class PieceStream : public BodySource {
  public:
    PieceStream(Swarm& swarm, std::shared_ptr<Swarm::Entry> entry, int file, std::uint64_t first,
                std::uint64_t length);
    ~PieceStream() override;
    Pull Read(std::string& out, std::size_t max, const Waker& wake) override;

  private:
    // Under the swarm's mutex: the deadline window starts at piece.
    void MoveWindow(int piece);
    [[nodiscard]] bool OpenFile();

    Swarm& swarm_;
    std::shared_ptr<Swarm::Entry> entry_;
    int file_;
    std::uint64_t pos_;  // in the file
    std::uint64_t end_;
    std::int64_t file_start_;  // the file's offset in the torrent
    int piece_length_;
    int window_;  // pieces held ahead
    int window_from_ = -1;
    int window_to_ = -1;
    int fd_ = -1;
};

}  // namespace xl::cloud
