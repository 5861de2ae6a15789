// What the service knows of each media source and the byte-range answer of a torrent's file:
// a library item's file from disk, else a swarm torrent's as its pieces arrive.
#pragma once

#include <optional>

#include "cloud/http/http_message.h"
#include "cloud/library/media_stream.h"
#include "cloud/source/media_source.h"

namespace xl::cloud {

class MediaLibrary;
class Swarm;
namespace ed2k {
class Ed2kNetwork;
}

class SourceBook {
  public:
    // library, swarm and ed2k (none: torrents the library lacks, or ed2k files, are unknown)
    // must outlive the book.
    SourceBook(const MediaLibrary& library, Swarm* swarm, ed2k::Ed2kNetwork* ed2k = nullptr)
        : library_(library), swarm_(swarm), ed2k_(ed2k) {}

    // Nothing for a torrent's file that neither the library nor the swarm knows (a swarm
    // torrent before its metadata), and for ed2k without the network. Starts nothing.
    std::optional<SourceFacts> Describe(const MediaSource& source) const;

    // The /media answer of a kTorrentFile source, with Range: a library file from disk, else
    // the swarm's, whose torrent starts here if the client may start another; 404 for
    // anything else (a default MediaSource, which has no address, too).
    void Answer(const MediaSource& source, const Request& request, Response& response,
                StreamCounters& streams) const;
    // The /ed2k-media answer, with Range: the bytes as aMule writes them, the download
    // started (or resumed) for the client if it may start another.
    void AnswerEd2k(const MediaSource& source, const Request& request, Response& response,
                    StreamCounters& streams) const;

  private:
    std::optional<SourceFacts> DescribeTorrentFile(const MediaSource& source) const;
    std::optional<SourceFacts> DescribeEd2k(const MediaSource& source) const;

    const MediaLibrary& library_;
    Swarm* swarm_;
    ed2k::Ed2kNetwork* ed2k_;
};

// 429 with Retry-After: client has started too many new torrents lately.
void TooManyNewTorrents(Swarm& swarm, const Request& request, Response& response);

}  // namespace xl::cloud
