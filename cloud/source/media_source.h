// Every media address the service hands out, as one typed value: a file of a library item or of
// a swarm torrent by info hash and index, an ftp or http link played through the proxies, and
// an ed2k link. One parser reads them; the play page, the converter and the histories use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xl::cloud {

enum class SourceKind {
    kTorrentFile,  // "/media/HASH/INDEX": a library item or a swarm torrent
    kFtp,          // "/ftp-media?u=<escaped link>"
    kHttp,         // "/http-media?u=<escaped link>"
    kEd2k,         // "/ed2k-media?u=<escaped link>": a file of the ed2k network
};

struct MediaSource {
    SourceKind kind = SourceKind::kTorrentFile;
    std::string info_hash;  // kTorrentFile: 40 upper-case hex digits
    int index = -1;         // kTorrentFile: the file's index in the torrent
    std::string link;       // the others: the outside link as it is fetched (ed2k: checked)

    // The service's own address of the bytes, as ParseMediaSource reads it back.
    std::string Address() const;
    // A short stable name for file and route names: a digest of Address().
    std::string Key() const;
    bool operator==(const MediaSource&) const = default;
};

// Nothing for anything but an address the service itself makes (a path, a bad hash or index,
// a link the proxies would refuse, control bytes, more than 4096 bytes).
[[nodiscard]] std::optional<MediaSource> ParseMediaSource(std::string_view address);

// The longest link, once escaped, the ftp and http addresses carry: the bound FtpMediaAddress
// and HttpMediaAddress write them with, so every parsed link has an address again.
inline constexpr std::size_t kMaxSourceLink = 2048;

// A file of a library item or a swarm torrent; hash in either letter case.
MediaSource TorrentFileSource(std::string_view hash, int index);
// An ftp(s) or http(s) link as its proxy fetches it; nothing when the proxy would refuse it.
[[nodiscard]] std::optional<MediaSource> FtpSource(std::string_view link);
[[nodiscard]] std::optional<MediaSource> HttpSource(std::string_view link);
// An ed2k file link in the form aMule is handed; nothing for a malformed one.
[[nodiscard]] std::optional<MediaSource> Ed2kSource(std::string_view link);
inline constexpr std::string_view kEd2kMediaPath = "/ed2k-media";

// What is known of a source's bytes now.
struct SourceFacts {
    std::uint64_t size = 0;  // 0 when unknown (an http link before its first answer)
    std::string name;        // the file name (its last path segment), UTF-8
    std::string type;        // its media type by extension
    // A complete file on this machine: ffmpeg and ffprobe read it by path. Empty while the
    // bytes still arrive (a swarm, ftp, http): then they are read through the service.
    std::string local_path;
    bool arriving = false;  // the bytes come from a swarm or another server, maybe slowly
};

}  // namespace xl::cloud
