// The v1 torrent of one library item, made with libtorrent or taken from the cache folder.
#pragma once

#include <filesystem>
#include <string>

#include "cloud/library/media_library.h"

namespace xl::cloud {

// Fills item.info_hash (and the files' indexes) for the item's files, which lie below root.
// A single-file item is a single-file torrent, a folder a multi-file torrent named after it.
// Gives false, with a line in log, when the files cannot be read.
[[nodiscard]] bool MakeItemTorrent(const std::filesystem::path& root, bool is_folder,
                                   LibraryItem& item, const std::filesystem::path& cache_dir,
                                   std::string* log);

// Where MakeItemTorrent keeps the torrent of the item named item_name in cache_dir.
std::filesystem::path ItemTorrentCache(const std::filesystem::path& cache_dir,
                                       const std::string& item_name);

}  // namespace xl::cloud
