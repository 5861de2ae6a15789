#include "cloud/library/item_torrent.h"

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "cloud/library/info_hash.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/hex.h"
#include "platform/torrent_reader.h"

namespace xl::cloud {
namespace fs = std::filesystem;
namespace {

std::string TorrentPath(const LibraryItem& item, bool is_folder, const LibraryFile& file) {
    return is_folder ? item.name + "/" + file.name : item.name;
}

// The cached torrent, bounded as any torrent file; empty when there is none to use, which makes
// it one to generate again.
std::vector<char> ReadCache(const fs::path& path) {
    const WholeFile file = ReadFile(path.string(), kMaxTorrentBytes);
    return {file.bytes.begin(), file.bytes.end()};
}

// Services starting at once on one data folder may cache the same item together; each write
// goes to a temporary file of its own and is renamed over the cache whole.
[[nodiscard]] bool WriteCache(const fs::path& path, const std::vector<char>& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    return WriteFileAtomic(path.string(), std::string_view(bytes.data(), bytes.size()));
}

// The parsed torrent when it describes exactly the item's files in their order.
std::unique_ptr<lt::torrent_info> Parse(const std::vector<char>& bytes, const LibraryItem& item,
                                        bool is_folder) {
    lt::error_code ec;
    auto info = std::make_unique<lt::torrent_info>(lt::span<char const>(bytes), ec, lt::from_span);
    if (ec) return nullptr;
    const lt::file_storage& files = info->files();
    if (files.num_files() != static_cast<int>(item.files.size())) return nullptr;
    for (int i = 0; i < files.num_files(); ++i) {
        const lt::file_index_t index{i};
        const auto& want = item.files[static_cast<size_t>(i)];
        if (files.file_path(index) != TorrentPath(item, is_folder, want) ||
            files.file_size(index) != want.size)
            return nullptr;
    }
    return info;
}

// A cached torrent counts only when it is newer than every file of the item.
bool CacheIsFresh(const fs::path& cached, const fs::path& root, const LibraryItem& item) {
    std::error_code ec;
    const auto made = fs::last_write_time(cached, ec);
    if (ec) return false;
    for (const auto& file : item.files) {
        const auto changed = fs::last_write_time(root / file.rel_path, ec);
        if (ec || changed > made) return false;
    }
    return true;
}

std::vector<char> Generate(const fs::path& root, bool is_folder, const LibraryItem& item,
                           std::string* log) {
    lt::file_storage storage;
    for (const auto& file : item.files)
        storage.add_file(TorrentPath(item, is_folder, file), file.size);
    // Files stay in the order given (sorted by name): no v2 canonical order, no pad files.
    lt::create_torrent torrent(storage, 0, lt::create_torrent::v1_only);
    torrent.set_creator("xinglan-cloud");
    lt::error_code ec;
    // Plain reads rather than the default memory-mapped I/O, so hashing a large library does not
    // leave the whole of it counted in the service's resident memory.
    lt::set_piece_hashes(
        torrent, root.string(), lt::settings_pack(), lt::posix_disk_io_constructor,
        [](lt::piece_index_t) {}, ec);
    if (ec) {
        if (log) *log += "cannot hash " + item.name + ": " + ec.message() + "\n";
        return {};
    }
    return torrent.generate_buf();
}

}  // namespace

fs::path ItemTorrentCache(const fs::path& cache_dir, const std::string& item_name) {
    return cache_dir / (Sha1Hex(item_name) + ".torrent");
}

bool MakeItemTorrent(const fs::path& root, bool is_folder, LibraryItem& item,
                     const fs::path& cache_dir, std::string* log) {
    const fs::path cached = ItemTorrentCache(cache_dir, item.name);
    std::unique_ptr<lt::torrent_info> info;
    if (CacheIsFresh(cached, root, item)) info = Parse(ReadCache(cached), item, is_folder);
    if (!info) {
        const std::vector<char> bytes = Generate(root, is_folder, item, log);
        if (bytes.empty()) return false;
        info = Parse(bytes, item, is_folder);
        if (!info) {
            if (log) *log += "unexpected torrent layout for " + item.name + "\n";
            return false;
        }
        if (!WriteCache(cached, bytes) && log)
            *log += "cannot cache the torrent of " + item.name + " in " + cache_dir.string() + "\n";
    }
    const lt::sha1_hash v1 = info->info_hashes().v1;
    item.info_hash = HexEncode(std::string_view(v1.data(), v1.size()), true);
    for (size_t i = 0; i < item.files.size(); ++i) item.files[i].index = static_cast<int>(i);
    return true;
}

}  // namespace xl::cloud
