// What a stream needs of the torrent it reads, and no more: whether a piece is on disk, and
// deadlines on the pieces just ahead of its reader. Each call takes the swarm's lock itself;
// destroyed when the stream ends, it leaves the stream's deadlines to linger a moment.
#pragma once

#include "cloud/http/http_message.h"
#include "cloud/swarm/piece_plan.h"

namespace xl::cloud {

class StreamPieces {
  public:
    enum class Piece { kThere, kMissing, kGone };

    virtual ~StreamPieces() = default;
    // The stream's deadlines move to window (its new pieces are held before the old ones are
    // let go); then whether piece is on disk. For a missing one wake is called once pieces
    // arrive. Gone: the torrent left the session, or has no such piece.
    virtual Piece Reach(int piece, const PieceRange& window, const Waker& wake) = 0;
};

}  // namespace xl::cloud
