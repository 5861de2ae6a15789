/*
 * Builds the site's plain pages as whole strings: the library list, and fixed texts for downloads,
 * unknown addresses and a database that is away. The list goes through the library item by item
 * and makes each file a link to the play page, with names and links escaped before they enter the
 * markup. None of these functions sets an HTTP status, so the caller has to.
 */
#include "cloud/web/start_page.h"

#include "cloud/library/media_library.h"
#include "cloud/pages/html.h"
#include "cloud/web/notice_page.h"
#include "links/codecs.h"

namespace xl::cloud {
namespace {

// The play page for a link, as the program would open it (its links are plain ASCII).
std::string PlayHref(const std::string& link) {
    return "/play.html?url=" + Base64Encode(link);
}

std::string SizeText(std::int64_t bytes) {
    // Sizes below 1 MiB round up, so 1 byte shows as 1 KB rather than 0 KB; from there on they
    // round down, so 2097151 bytes show as 1 MB.
    if (bytes < 1024 * 1024) return std::to_string((bytes + 1023) / 1024) + " KB";
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

std::string ItemHtml(const LibraryItem& item) {
    std::string html = "<div class=\"item\">\n<h3>" + HtmlEscape(item.name) + "</h3>\n";
    html +=
        "<p>磁力链接（复制到星澜云点播播放）：</p>\n<input class=\"link magnet\" readonly "
        "value=\"" +
        HtmlEscape(item.MagnetLink()) + "\" onclick=\"this.select()\">\n<ul>\n";
    for (const auto& file : item.files) {
        // The link carries file.index, the number the file is looked up by, and not its place in
        // this list.
        html += "<li><a href=\"" +
                HtmlEscape(PlayHref("bt://" + item.info_hash + "/" + std::to_string(file.index))) +
                "\">" + HtmlEscape(file.name) + "</a> (" + SizeText(file.size) + ")</li>\n";
    }
    return html + "</ul>\n</div>\n";
}

}  // namespace

std::string StartPage(const MediaLibrary& library) {
    std::string body = "<h2>星澜云点播 片库</h2>\n";
    if (library.Items().empty()) body += "<p>片库是空的。</p>\n";
    for (const auto& item : library.Items()) body += ItemHtml(item);
    return RenderPage(std::string(kCurrentTitle) + " 片库", body);
}

std::string DownloadPage() {
    const std::string body = std::string("<h2>") + kCurrentTitle +
                             "</h2>\n<p>这是本地参考服务的下载页。当前没有可供下载的新版本。</p>\n"
                             "<p><a href=\"/start.html?V92\">返回片库</a></p>\n";
    return RenderPage(std::string(kCurrentTitle) + " 下载", body);
}

std::string NotFoundPage() {
    return RenderPage("找不到页面",
                      "<h2>找不到页面</h2>\n<p><a href=\"/start.html?V92\">返回片库</a></p>\n");
}

// The retry reloads the current address, so this text must be served at the address the viewer
// asked for, without a redirect.
std::string StoreUnavailablePage() {
    return RenderPage(
        "服务暂时不可用",
        "<h2>服务暂时不可用</h2>\n<p>云点播服务的数据库暂时无法连接，请稍后再试。"
        "播放不受影响。</p>\n<p><a href=\"javascript:location.reload()\">重试</a></p>\n");
}

}  // namespace xl::cloud
