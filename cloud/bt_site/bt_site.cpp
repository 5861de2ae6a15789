/*
 * Lists the library's torrents on an index page and serves each one as a download. The shelf holds
 * the torrent bytes and builds the paths, the library supplies the display names, and the info
 * hash joins the two. The handlers keep references to both, so they must outlive the router.
 */
#include "cloud/bt_site/bt_site.h"

#include "cloud/bt_site/torrent_shelf.h"
#include "cloud/library/media_library.h"
#include "cloud/pages/html.h"
#include "platform/percent.h"

namespace xl::cloud {
namespace {

std::string IndexPage(const MediaLibrary& library, const TorrentShelf& shelf) {
    std::string body = "<h2>星澜影视 BT 种子下载</h2>\n<ul>\n";
    for (const auto& item : library.Items()) {
        // Items without a torrent are left out, so the list has no dead links.
        if (!shelf.Has(item.info_hash)) continue;
        body += "<li><a href=\"/" + TorrentShelf::PathOf(item.info_hash) + "\">" +
                HtmlEscape(item.name) + ".torrent</a> <code>" + item.info_hash + "</code></li>\n";
    }
    body += "</ul>\n";
    return RenderPage("星澜影视 BT 种子下载", body);
}

void TorrentAnswer(const TorrentShelf& shelf, const MediaLibrary& library, const Request& req,
                   Response& res) {
    // The shelf's paths have no leading slash.
    const std::string* bytes = shelf.AtPath(std::string_view(req.path).substr(1));
    if (!bytes) {
        res.status = 404;
        res.SetContent("no such torrent\n", "text/plain");
        return;
    }
    // The route pattern fixes the layout: "/ab/" takes 4 characters and the hash the next 40, so
    // substr stays in range.
    const std::string hash = req.path.substr(4, 40);
    const LibraryItem* item = library.Find(hash);
    // A browser saves it under the item's name; the address itself stays plain ASCII.
    const std::string name = (item ? item->name : hash) + ".torrent";
    // The plain filename serves clients that do not read filename*, which carries the UTF-8 name
    // percent-escaped.
    res.SetHeader("Content-Disposition", "attachment; filename=\"" + std::string(hash) +
                                             ".torrent\"; filename*=UTF-8''" +
                                             PercentEscape(name, IsUnreserved));
    res.SetContent(*bytes, "application/x-bittorrent");
}

}  // namespace

void BtSite::Mount(Router& router, const SiteContext& context) {
    const MediaLibrary& library = context.library;
    // Dereferenced at once, so context.torrents must not be null when Mount runs.
    const TorrentShelf& shelf = *context.torrents;
    router.Get("/", [&library, &shelf](const Request&, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        res.SetContent(IndexPage(library, shelf), kPageType);
    });
    router.Get(R"(/[0-9a-f]{2}/[0-9A-Fa-f]{40}\.torrent)",
               [&library, &shelf](const Request& req, Response& res) {
                   TorrentAnswer(shelf, library, req, res);
               });
}

}  // namespace xl::cloud
