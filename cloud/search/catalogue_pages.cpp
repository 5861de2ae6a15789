/*
 * Renders the catalogue as HTML in three views: by category, by search, and programme by programme
 * with files. Each view builds a body from programmes the catalogue hands out as pointers, adds
 * the shared footer and passes the result to RenderPage. Programme links come from ProgrammeHref,
 * so they agree with the addresses the menus use. Nothing is cached: the markup is built anew on
 * each call.
 */
#include "cloud/search/catalogue_pages.h"

#include "cloud/library/media_library.h"
#include "cloud/pages/html.h"
#include "cloud/search/category_menus.h"

namespace xl::cloud {
namespace {

std::string ProgrammeHref(const MenuProgramme& p) {
    return kSearchRoot + ProgrammeTarget(p);
}

// The pointers belong to the catalogue and are used only while the string is built. An empty list
// would leave a bare "<ul>", so callers put a sentence in its place.
std::string ProgrammeList(const std::vector<const MenuProgramme*>& programmes) {
    std::string html = "<ul>\n";
    for (const MenuProgramme* p : programmes)
        html += "<li><a class=\"programme\" href=\"" + HtmlEscape(ProgrammeHref(*p)) + "\">" +
                HtmlEscape(p->name) + "</a></li>\n";
    return html + "</ul>\n";
}

std::string Footer() {
    return std::string("<p><a href=\"") + kSearchRoot + "kc.html\">搜索节目</a> · <a href=\"" +
           kSearchRoot +
           "ymsy.html\">节目目录</a> · <a href=\"/start.html?V92\">星澜云点播片库</a></p>\n";
}

}  // namespace

// Categories appear in the order of MenuCategories(), and one without programmes keeps its heading
// with a line saying so.
std::string CatalogueIndexPage(const MenuCatalogue& catalogue) {
    std::string body = "<h2>电影看看：节目目录</h2>\n";
    for (const auto& c : MenuCategories()) {
        body += "<div class=\"item\">\n<h3>" + HtmlEscape(c.name) + "</h3>\n";
        const auto programmes = catalogue.InCategory(c.key);
        body += programmes.empty() ? "<p>本类暂无节目。</p>\n" : ProgrammeList(programmes);
        body += "</div>\n";
    }
    return RenderPage("电影看看", body + Footer());
}

// The query goes back into the input box, escaped because it sits inside an attribute. maxlength
// is half the byte limit, 256 / 2 = 128, because a CP936 character takes up to two bytes: 128 of
// them still fit in 256.
std::string SearchFormPage(const MenuCatalogue& catalogue, std::string_view query, bool too_long) {
    // Browsers send the form in the page's code page and name it in "_charset_".
    std::string body =
        "<h2>资源搜索</h2>\n<form id=\"search\" method=\"get\" action=\"" +
        std::string(kSearchRoot) +
        "kc.html\">\n<input type=\"hidden\" name=\"_charset_\">\n<input name=\"q\" maxlength=\"" +
        std::to_string(kMaxKeywordBytes / 2) + "\" value=\"" + HtmlEscape(query) +
        "\">\n<button type=\"submit\">搜索片库</button>\n</form>\n";
    // The length refusal comes first and skips the search. An empty query shows the bare form,
    // while one without any word in it reaches FindProgrammes and is answered with "nothing
    // found".
    if (too_long) {
        body += "<p class=\"error\">关键词太长，请缩短后再搜索。</p>\n";
    } else if (!query.empty()) {
        const auto found = FindProgrammes(catalogue, query);
        body += found.empty() ? "<p id=\"none\">没有找到相关节目。</p>\n"
                              : "<p>找到 " + std::to_string(found.size()) + " 个节目：</p>\n" +
                                    ProgrammeList(found);
    }
    return RenderPage("资源搜索", body + Footer());
}

std::string PlayerIndexPage(const MenuCatalogue& catalogue) {
    std::string body = "<h2>星澜视频</h2>\n";
    const auto programmes = catalogue.Available();
    if (programmes.empty()) body += "<p>片库是空的。</p>\n";
    for (const MenuProgramme* p : programmes) {
        body += "<div class=\"item\">\n<h3><a class=\"programme\" href=\"" +
                HtmlEscape(ProgrammeHref(*p)) + "\">" + HtmlEscape(p->name) + "</a></h3>\n<ul>\n";
        // Each link carries the file's own index rather than its place in the list, as in
        // "/search/html/play/12.html?ep=3", because the programme page looks files up by that
        // index.
        for (const auto& file : p->item->files)
            body += "<li><a href=\"" +
                    HtmlEscape(ProgrammeHref(*p) + "?ep=" + std::to_string(file.index)) + "\">" +
                    HtmlEscape(file.name) + "</a></li>\n";
        body += "</ul>\n</div>\n";
    }
    return RenderPage("星澜视频", body + Footer());
}

}  // namespace xl::cloud
