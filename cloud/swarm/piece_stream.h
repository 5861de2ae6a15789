// The body of a media answer for a torrent being downloaded: bytes go out as their pieces
// arrive. While it lives it holds deadlines on the pieces just ahead of what it sends, so the
// session fetches those first and in order; when the answer ends (sent, or the client left)
// the deadlines go with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "cloud/http/http_message.h"
#include "cloud/swarm/piece_plan.h"
#include "cloud/swarm/stream_pieces.h"

namespace xl::cloud {

// Where a stream's file lies, as the swarm knows it when the stream opens.
struct StreamFile {
    std::int64_t start = 0;  // the file's offset in the torrent
    std::int64_t piece_length = 1;
    int pieces = 0;              // in the torrent
    std::filesystem::path path;  // on disk; empty when its name could lead out of the cache
};

// The deadline window of a stream at byte pos of file, whose bytes end before byte end.
PieceRange StreamWindow(const StreamFile& file, std::uint64_t pos, std::uint64_t end);

class PieceStream : public BodySource {
  public:
    PieceStream(std::unique_ptr<StreamPieces> pieces, StreamFile file, std::uint64_t first,
                std::uint64_t length);
    ~PieceStream() override;
    Pull Read(std::string& out, std::size_t max, const Waker& wake) override;

  private:
    [[nodiscard]] bool OpenFile();

    std::unique_ptr<StreamPieces> pieces_;
    StreamFile file_;
    std::uint64_t pos_;  // in the file
    std::uint64_t end_;
    int fd_ = -1;
};

}  // namespace xl::cloud
