// The torrents the BT sub-site hands out: the torrent of every library item, read once at start
// from the library's torrent cache and checked against the item's info hash. A torrent lives at
// "<first two hex digits of its hash, lower case>/<HASH>.torrent" below the sub-site.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace xl::cloud {

class MediaLibrary;

// The v1 info hash (40 upper-case hex digits) of torrent bytes; nothing for what is no torrent.
[[nodiscard]] std::optional<std::string> TorrentInfoHash(std::string_view bytes);

class TorrentShelf {
  public:
    // Larger files are no torrent of this library.
    static constexpr std::uintmax_t kMaxTorrentBytes = 8 << 20;

    // Takes the cached torrent of each library item; items whose cache is missing or does not
    // match their hash are left out, with a line in log.
    static TorrentShelf Load(const MediaLibrary& library, const std::filesystem::path& cache_dir,
                             std::string* log);

    // Where the torrent of an info hash lives below the sub-site, and the two parts the movie
    // site's download links carry ("cid" and "mc"): cid + "/" + mc is the path.
    static std::string Folder(std::string_view hash);
    static std::string FileName(std::string_view hash) { return std::string(hash) + ".torrent"; }
    static std::string PathOf(std::string_view hash) { return Folder(hash) + "/" + FileName(hash); }

    // The sub-site's address, "http://127.0.0.1:PORT", once its port is known.
    void SetBase(std::string base) { base_ = std::move(base); }
    const std::string& Base() const { return base_; }

    // The torrent at a path below the sub-site ("ab/AB….torrent"); null when there is none.
    const std::string* AtPath(std::string_view path) const;
    // The torrent a full address of the sub-site names; null for any other address.
    const std::string* AtAddress(std::string_view address) const;
    bool Has(std::string_view hash) const { return by_hash_.count(std::string(hash)) != 0; }

  private:
    std::map<std::string, std::string> by_hash_;  // upper-case hash to the torrent's bytes
    std::string base_;
};

}  // namespace xl::cloud
