#include "cloud/search/programme_page.h"

#include "cloud/library/media_library.h"
#include "cloud/pages/html.h"
#include "cloud/web/play_page.h"
#include "cloud/web/play_target.h"
#include "links/codecs.h"

namespace xl::cloud {
namespace {

std::string BtLink(const LibraryItem& item, int index) {
    return "bt://" + item.info_hash + "/" + std::to_string(index);
}

std::string FileList(const MenuProgramme& p, int playing) {
    std::string html = "<ul id=\"files\">\n";
    for (const auto& file : p.item->files) {
        const std::string href =
            std::to_string(p.number) + ".html?ep=" + std::to_string(file.index);
        html += "<li><a href=\"" + HtmlEscape(href) + "\">" + HtmlEscape(file.name) + "</a>";
        if (file.index == playing) html += " （正在播放）";
        html += " · <a href=\"/play.html?url=" + Base64Encode(BtLink(*p.item, file.index)) +
                "\">云播放页</a></li>\n";
    }
    return html + "</ul>\n";
}

}  // namespace

std::optional<std::string> ProgrammePage(const MenuProgramme& programme, int index,
                                         const MediaLibrary& library) {
    const LibraryItem& item = *programme.item;
    const LibraryFile* file = index < 0 ? &item.files.front() : item.File(index);
    if (!file) return std::nullopt;
    // The play page's own resolution gives the same media address the play page plays.
    const PlayTarget target = ResolvePlayLink(BtLink(item, file->index), library);
    std::string body = "<h2 id=\"name\">" + HtmlEscape(programme.name) + "</h2>\n";
    body += PlayerStage(target);
    body += "<p>正在播放：<span id=\"playing\">" + HtmlEscape(target.name) + "</span></p>\n";
    body += FileList(programme, file->index);
    body +=
        "<p><a href=\"/search/ymsy.html\">节目目录</a> · <a href=\"/start.html?V92\">"
        "星澜云点播片库</a></p>\n";
    // The page reports its video like the play page, to the same site.
    body += PlayerScripts(target);
    // The program cuts the recorded name at the first ",", so the name keeps none of its own.
    std::string title = programme.name;
    for (auto at = title.find(','); at != std::string::npos; at = title.find(',', at))
        title.replace(at, 1, "，");
    return RenderPage(title + "," + kSearchSiteName, body);
}

}  // namespace xl::cloud
