// What the play page is asked to play: the payload of its "url" parameter, decoded, and the
// link in it told apart by kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/web/episode_list.h"
#include "cloud/web/subtitle_files.h"

namespace xl::cloud {

class MediaLibrary;
class Swarm;
class TorrentShelf;
namespace ed2k {
class Ed2kNetwork;
}

// The raw value of the "url" parameter in a request target ("/play.html?url=..."), taken as
// it stands: the program appends Base64 unescaped, so "+" is no space here. A page address
// that already had a query gets "?url=" appended all the same, so "?" starts it too.
[[nodiscard]] std::optional<std::string> UrlParameter(std::string_view target);

// Base64, then percent-decoding: the link in UTF-8 (a link that is no valid UTF-8 is read as
// CP936). Nothing when the payload is no Base64 or holds a zero byte.
[[nodiscard]] std::optional<std::string> DecodePayload(std::string_view payload);

enum class PayloadKind { kEmpty, kHttp, kBtFile, kMagnet, kTorrent, kFtp, kEd2k, kUnknown };

// One file of a torrent the page plays, and the link that plays it.
struct TorrentFileEntry {
    std::string name;  // UTF-8
    std::string link;  // "bt://HASH/INDEX"
};

struct PlayTarget {
    PayloadKind kind = PayloadKind::kUnknown;
    std::string link;       // the decoded link
    std::string inner;      // the address inside a thunder link
    std::string name;       // the programme's name, for the title
    std::string media_src;  // what the video element plays; empty when it cannot be played
    // The service's own address of the same bytes, which it probes and converts from when the
    // engine cannot play them as they are; media_src when that is one already.
    std::string probe_src;
    SubtitleFiles subtitles;              // files beside it
    std::string kind_text;                // what the link is, in words
    std::string reason;                   // why it cannot be played
    std::vector<TorrentFileEntry> files;  // every file of a played torrent address, in order
    std::string swarm_hash;               // a torrent played from its swarm while it downloads
    int swarm_index = -1;  // its file that plays; -1: the first, once the metadata is known
    std::vector<Episode> episodes;  // the videos beside it, when there are several
    std::string ed2k_hash;          // an ed2k file played while aMule downloads it
};

// torrents: the BT sub-site's torrents, whose addresses play their first file; without it a
// torrent address is a direct link like any other. swarm: plays magnet and bt links of
// torrents the library lacks, from their swarm; without it they cannot be played. client: the
// address that asks, charged for the new torrents it starts (empty: the service's own pages).
// ed2k: plays ed2k links; without it they cannot be played.
PlayTarget ResolvePlayLink(std::string_view link, const MediaLibrary& library,
                           const TorrentShelf* torrents = nullptr, Swarm* swarm = nullptr,
                           std::string_view client = {}, ed2k::Ed2kNetwork* ed2k = nullptr);

// A URL fit for an attribute and a request: bytes outside printable ASCII, blanks and the
// characters URLs may not carry as they are percent-encoded; existing escapes stay.
std::string UrlForRequest(std::string_view url);

}  // namespace xl::cloud
