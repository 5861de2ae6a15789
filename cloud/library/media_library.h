// The media library: each top-level file or folder of the library folder is one item, shared
// as a v1 torrent whose info hash names it in links and listings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xl::cloud {

struct LibraryFile {
    int index = 0;         // the file's index in the torrent
    std::string name;      // path inside the item, "/"-separated, UTF-8 ("第1集.webm")
    std::string rel_path;  // path below the library folder ("测试剧集/第1集.webm")
    std::int64_t size = 0;
};

struct LibraryItem {
    std::string name;       // the top-level file or folder name
    std::string info_hash;  // 40 upper-case hex digits
    std::vector<LibraryFile> files;

    std::string MagnetLink() const { return "magnet:?xt=urn:btih:" + info_hash; }
    const LibraryFile* File(int index) const;
};

class MediaLibrary {
  public:
    MediaLibrary() = default;
    // Scans root and makes (or takes from torrent_cache) the torrent of every item. Entries
    // that cannot be shared (hidden, empty, unreadable, or symlinks leading out of root) are
    // left out with a line in log.
    static MediaLibrary Load(const std::filesystem::path& root,
                             const std::filesystem::path& torrent_cache, std::string* log);

    const std::filesystem::path& Root() const { return root_; }
    const std::vector<LibraryItem>& Items() const { return items_; }
    // The item with this hash, in either letter case (or base-32).
    const LibraryItem* Find(std::string_view info_hash) const;
    // The file on disk, resolved, when it still lies inside the library; nothing otherwise.
    [[nodiscard]] std::optional<std::filesystem::path> DiskPath(const LibraryFile& file) const;

  private:
    std::filesystem::path root_;  // canonical
    std::vector<LibraryItem> items_;
};

}  // namespace xl::cloud
