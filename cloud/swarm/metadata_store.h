// Torrent metadata kept in the data folder: once a swarm has told it, the next listing is
// instant, after a restart too. The files hold only the info dictionary, as a .torrent.
#pragma once

#include <filesystem>
#include <libtorrent/torrent_info.hpp>
#include <memory>
#include <string>

namespace xl::cloud {

// Bounds for metadata from anywhere: a hostile torrent costs at most this much.
inline constexpr int kMaxMetadataBytes = 8 << 20;
inline constexpr int kMaxPieces = 1 << 21;

[[nodiscard]] bool SaveMetadata(const std::filesystem::path& dir, const std::string& hash,
                                const lt::torrent_info& info);
// Nothing when the file is missing, broken, over the bounds or of another hash.
std::shared_ptr<const lt::torrent_info> LoadMetadata(const std::filesystem::path& dir,
                                                     const std::string& hash);

}  // namespace xl::cloud
