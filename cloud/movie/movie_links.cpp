/*
 * Builds the links a programme's page offers for a library item: play sources in three forms, and
 * the value that leads to its torrent.
 */
#include "cloud/movie/movie_links.h"

#include "cloud/bt_site/torrent_shelf.h"
#include "cloud/library/media_library.h"
#include "cloud/source/media_source.h"
#include "links/codecs.h"
#include "platform/percent.h"

namespace xl::cloud {

std::string ThunderWrap(std::string_view address) {
    std::string inner = "AA";
    inner += address;
    inner += "ZZ";
    return "thunder://" + Base64Encode(inner);
}

std::vector<PlaySource> PlaySources(const LibraryItem& item, std::string_view name,
                                    std::string_view web_base) {
    // The name is escaped because a raw "&" or space in it would break the magnet's query.
    PlaySource magnet{"磁力链接", {item.MagnetLink() + "&dn=" + PercentEscape(name, IsUnreserved)}};
    PlaySource direct{"云端直链", {}};
    PlaySource thunder{"迅雷专用链接", {}};
    for (const auto& file : item.files) {
        std::string link(web_base);
        link += TorrentFileSource(item.info_hash, file.index).Address();
        // Wrapped before the move below gives link away; both lists follow the order of
        // item.files, so equal positions mean the same file.
        thunder.links.push_back(ThunderWrap(link));
        direct.links.push_back(std::move(link));
    }
    return {std::move(magnet), std::move(direct), std::move(thunder)};
}

std::string BtLinkValue(std::string_view info_hash) {
    return TorrentShelf::Folder(info_hash) + "&mc=" + TorrentShelf::FileName(info_hash);
}

}  // namespace xl::cloud
