/*
 * Scans a library folder into a sorted list of items and later leads a request back to a file on
 * disk. Load resolves the root, gathers the visible top-level entries, collects their files
 * through CollectFolder or ShareableSize, and keeps the items for which MakeItemTorrent succeeds.
 * Find then goes from info hash to item, File from torrent index to file, and DiskPath from file
 * to path. Scan and lookup share Resolve, so a path leading out of the root is refused at either
 * time.
 */
#include "cloud/library/media_library.h"

#include <algorithm>
#include <system_error>

#include "cloud/library/info_hash.h"
#include "cloud/library/item_torrent.h"

namespace xl::cloud {
namespace fs = std::filesystem;
namespace {

// More files than this in one folder item is not a video library any more.
constexpr size_t kMaxFilesPerItem = 10000;

// Compares whole components, not characters: with root /srv/media, /srv/media/a.mp4 uses up all of
// root and passes, while /srv/media2/a.mp4 differs at media2 and fails. Both paths must be
// canonical, or a ".." would be compared as a plain name.
bool IsInside(const fs::path& root, const fs::path& canonical) {
    const auto [r, c] = std::mismatch(root.begin(), root.end(), canonical.begin(), canonical.end());
    return r == root.end();
}

// The resolved path of p when it leads to something inside root.
std::optional<fs::path> Resolve(const fs::path& root, const fs::path& p) {
    std::error_code ec;
    // canonical fails on a path that does not exist, so a dangling symlink is refused here too.
    fs::path canonical = fs::canonical(p, ec);
    if (ec || !IsInside(root, canonical)) return std::nullopt;
    return canonical;
}

bool IsHidden(const fs::path& name) {
    return name.string().starts_with('.');
}

// A regular file (directly or through a symlink that stays inside root) with data in it.
std::optional<std::int64_t> ShareableSize(const fs::path& root, const fs::path& p) {
    const auto target = Resolve(root, p);
    std::error_code ec;
    if (!target || !fs::is_regular_file(*target, ec)) return std::nullopt;
    const auto size = fs::file_size(*target, ec);
    if (ec || size == 0) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

std::vector<LibraryFile> CollectFolder(const fs::path& root, const fs::path& folder) {
    std::vector<LibraryFile> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator() && files.size() < kMaxFilesPerItem;
         it.increment(ec)) {
        // Recursion has to be switched off as well: files below a hidden folder need not start
        // with a dot themselves and would otherwise be collected.
        if (IsHidden(it->path().filename())) {
            it.disable_recursion_pending();
            continue;
        }
        // Folders reached through symlinks are not walked; file symlinks count when they stay
        // inside the library.
        if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
        const auto size = ShareableSize(root, it->path());
        if (!size) continue;
        // Index 0 only holds the place until MakeItemTorrent sets the real one.
        files.push_back({0, it->path().lexically_relative(folder).generic_string(),
                         it->path().lexically_relative(root).generic_string(), *size});
    }
    std::sort(files.begin(), files.end(),
              [](const LibraryFile& a, const LibraryFile& b) { return a.name < b.name; });
    return files;
}

}  // namespace

const LibraryFile* LibraryItem::File(int index) const {
    for (const auto& file : files)
        if (file.index == index) return &file;
    return nullptr;
}

MediaLibrary MediaLibrary::Load(const fs::path& root, const fs::path& torrent_cache,
                                std::string* log) {
    MediaLibrary library;
    std::error_code ec;
    library.root_ = fs::canonical(root, ec);
    if (ec || !fs::is_directory(library.root_, ec)) {
        if (log) *log += "media library folder not found: " + root.string() + "\n";
        library.root_.clear();
        return library;
    }
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(library.root_, ec), end; !ec && it != end; it.increment(ec))
        if (!IsHidden(it->path().filename())) entries.push_back(it->path());
    // Directory order is up to the file system; sorting keeps the item order the same from scan to
    // scan.
    std::sort(entries.begin(), entries.end());

    for (const auto& entry : entries) {
        const auto target = Resolve(library.root_, entry);
        LibraryItem item;
        item.name = entry.filename().string();
        // A top-level symlink to a folder is no folder here; it falls to ShareableSize, which
        // refuses it as not a regular file, and the item is left out.
        const bool is_folder =
            target && fs::is_directory(*target, ec) && !fs::is_symlink(entry, ec);
        if (is_folder) {
            item.files = CollectFolder(library.root_, entry);
        } else if (const auto size = ShareableSize(library.root_, entry)) {
            item.files.push_back({0, item.name, item.name, *size});
        }
        if (item.files.empty()) {
            if (log) *log += "left out (nothing to share inside the library): " + item.name + "\n";
            continue;
        }
        if (MakeItemTorrent(library.root_, is_folder, item, torrent_cache, log))
            library.items_.push_back(std::move(item));
    }
    return library;
}

const LibraryItem* MediaLibrary::Find(std::string_view info_hash) const {
    const auto hash = NormalizeInfoHash(info_hash);
    if (!hash) return nullptr;
    for (const auto& item : items_)
        if (item.info_hash == *hash) return &item;
    return nullptr;
}

// Resolves afresh on each call, since the file may have been removed or replaced by a symlink
// after Load. The result is the symlink-free target, which StreamFile needs because it opens
// without following links.
std::optional<fs::path> MediaLibrary::DiskPath(const LibraryFile& file) const {
    if (root_.empty()) return std::nullopt;
    const auto target = Resolve(root_, root_ / file.rel_path);
    std::error_code ec;
    if (!target || !fs::is_regular_file(*target, ec)) return std::nullopt;
    return target;
}

}  // namespace xl::cloud
