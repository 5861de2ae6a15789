// The links a programme's page offers: its play sources (magnet link, direct media links of the
// web site, the same wrapped as thunder links) and its torrent on the BT sub-site.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xl::cloud {

struct LibraryItem;

struct PlaySource {
    std::string title;               // what the page calls it
    std::vector<std::string> links;  // ASCII, none holding "###" or a double quote
};

// "thunder://" + Base64("AA" + address + "ZZ"), the thunder form of an address.
std::string ThunderWrap(std::string_view address);

// The sources of a programme that plays item, named name (UTF-8); web_base is the program's
// web site, "http://127.0.0.1:PORT".
std::vector<PlaySource> PlaySources(const LibraryItem& item, std::string_view name,
                                    std::string_view web_base);

// The value of a download link's "cid=" up to its "'/>": cid and mc of the torrent of this info
// hash, so that the sub-site's base, "/" and the value with "&mc=" turned into "/" address it.
std::string BtLinkValue(std::string_view info_hash);

}  // namespace xl::cloud
