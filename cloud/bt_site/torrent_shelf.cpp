/*
 * Reads the cached torrent of each library item into memory, keeps it when its computed v1 hash
 * equals the item's, and then finds it by path or full address. Load fills by_hash_, and both
 * lookups end there. AtAddress finds nothing until SetBase has given the sub-site's address.
 */
#include "cloud/bt_site/torrent_shelf.h"

#include <libtorrent/torrent_info.hpp>

#include <system_error>

#include "cloud/library/item_torrent.h"
#include "cloud/library/media_library.h"
#include "platform/bounded_read.h"
#include "platform/hex.h"
#include "platform/text_util.h"

namespace xl::cloud {

std::optional<std::string> TorrentInfoHash(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > TorrentShelf::kMaxTorrentBytes) return std::nullopt;
    lt::error_code ec;
    // The overload with an error code reports malformed bytes through ec instead of throwing.
    const lt::torrent_info info(lt::span<char const>(bytes.data(), std::ssize(bytes)), ec,
                                lt::from_span);
    // A torrent with a v2 hash alone is refused, since items are matched by v1.
    if (ec || !info.info_hashes().has_v1()) return std::nullopt;
    const lt::sha1_hash v1 = info.info_hashes().v1;
    return HexEncode(std::string_view(v1.data(), v1.size()), true);
}

TorrentShelf TorrentShelf::Load(const MediaLibrary& library, const std::filesystem::path& cache_dir,
                                std::string* log) {
    TorrentShelf shelf;
    for (const auto& item : library.Items()) {
        WholeFile file = ReadFile(ItemTorrentCache(cache_dir, item.name).string(),
                                  TorrentShelf::kMaxTorrentBytes);
        // An empty optional never equals a string, so unparsable bytes take the log branch too.
        if (file.ok() && TorrentInfoHash(file.bytes) == item.info_hash)
            shelf.by_hash_[item.info_hash] = std::move(file.bytes);
        else if (log)
            *log += "BT sub-site: no torrent of " + item.name + " in " + cache_dir.string() + "\n";
    }
    return shelf;
}

std::string TorrentShelf::Folder(std::string_view hash) {
    return ToLowerAscii(hash.substr(0, 2));
}

const std::string* TorrentShelf::AtPath(std::string_view path) const {
    // "ab/" + 40 hex digits + ".torrent", the folder matching the hash.
    constexpr size_t kLength = 3 + 40 + 8;
    // The length test comes first: path[2] and the fixed cuts below rely on it.
    if (path.size() != kLength || path[2] != '/' || !path.ends_with(".torrent")) return nullptr;
    const std::string hash = ToUpperAscii(path.substr(3, 40));
    if (path.substr(0, 2) != Folder(hash)) return nullptr;
    const auto found = by_hash_.find(hash);
    return found == by_hash_.end() ? nullptr : &found->second;
}

const std::string* TorrentShelf::AtAddress(std::string_view address) const {
    // The added slash keeps a base ending in ":80" from matching an address at ":8080".
    if (base_.empty() || !StartsWithNoCase(address, base_ + "/")) return nullptr;
    std::string_view path = address.substr(base_.size() + 1);
    path = path.substr(0, path.find_first_of("?#"));
    return AtPath(path);
}

}  // namespace xl::cloud
