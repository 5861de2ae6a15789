/*
 * Writes a torrent's info dictionary to a file named after its hash and reads it back, taking it
 * only when the content still yields that hash. The hash must be upper-case hex, as UpperHex
 * spells it, or the comparison on loading fails.
 */
#include "cloud/swarm/metadata_store.h"

#include <libtorrent/load_torrent.hpp>

#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/hex.h"

namespace xl::cloud {
namespace {

std::filesystem::path FileFor(const std::filesystem::path& dir, const std::string& hash) {
    return dir / (hash + ".torrent");
}

std::string UpperHex(const lt::sha1_hash& hash) {
    return HexEncode(std::string_view(hash.data(), hash.size()), true);
}

}  // namespace

bool SaveMetadata(const std::filesystem::path& dir, const std::string& hash,
                  const lt::torrent_info& info) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto section = info.info_section();
    // A bencoded dictionary with the single key info. The section goes in byte for byte, because
    // the info hash is taken over exactly these bytes.
    std::string bytes = "d4:info";
    bytes.append(section.data(), static_cast<std::size_t>(section.size()));
    bytes += 'e';
    return WriteFileAtomic(FileFor(dir, hash).string(), bytes);
}

std::shared_ptr<const lt::torrent_info> LoadMetadata(const std::filesystem::path& dir,
                                                     const std::string& hash) {
    // The spare 64 bytes cover the wrapper SaveMetadata adds, 7 bytes before the section and 1
    // after, so a section of exactly kMaxMetadataBytes still loads.
    const auto file = ReadFilePrefix(FileFor(dir, hash).string(), kMaxMetadataBytes + 64);
    if (!file || !file->whole) return nullptr;
    lt::load_torrent_limits limits;
    limits.max_buffer_size = kMaxMetadataBytes + 64;
    limits.max_pieces = kMaxPieces;
    try {
        auto info = std::make_shared<const lt::torrent_info>(
            lt::span<char const>(file->bytes.data(),
                                 static_cast<std::ptrdiff_t>(file->bytes.size())),
            limits, lt::from_span);
        if (UpperHex(info->info_hashes().v1) != hash) return nullptr;
        return info;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace xl::cloud
