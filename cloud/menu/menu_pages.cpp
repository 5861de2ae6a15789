/*
 * Builds the main menu text and the web pages that menu entries lead to. MainMenuText collects
 * records in display order and leaves separators and encoding to MenuText. The two page functions
 * put together an HTML body, escape the text they are given, end with the same back link and hand
 * the result to RenderPage.
 */
#include "cloud/menu/menu_pages.h"

#include <vector>

#include "cloud/library/catalogue.h"
#include "cloud/menu/menu_lines.h"
#include "cloud/pages/form_text.h"
#include "cloud/pages/html.h"
#include "platform/percent.h"

namespace xl::cloud {
namespace {

// More of an unknown request than this tells the reader nothing more.
constexpr size_t kShownChars = 300;

const char* const kDivider = "──────────";

std::string BackLink() {
    return std::string("<p><a id=\"back\" href=\"") + kStartPagePath +
           "\">返回星澜云点播片库</a></p>\n";
}

}  // namespace

std::string MainMenuText() {
    std::vector<MenuLine> lines = {SearchPageLine("电影看看", "ymsy.html"), InertLine(kDivider)};
    for (const auto& c : MenuCategories()) {
        // The search block hangs on this key: it goes in just before that category, and without
        // such a category in MenuCategories both of its pages would be absent from the menu.
        if (c.key == "pptvlb") {
            lines.push_back(InertLine(kDivider));
            lines.push_back(SearchPageLine("资源搜索", "kc.html"));
            lines.push_back(SearchPageLine("星澜视频", "Player/index1.html"));
            lines.push_back(InertLine(kDivider));
        }
        lines.push_back(SubMenuLine(std::string(c.name), std::string(c.target)));
    }
    lines.push_back(InertLine(kDivider));
    lines.push_back(SearchPageLine("留言求片", "rjbook.asp"));
    return MenuText(lines);
}

std::string UnofferedPage(std::string_view title, std::string_view what) {
    const std::string body = "<h2>" + HtmlEscape(title) + "</h2>\n<p id=\"unoffered\">" +
                             HtmlEscape("星澜云点播的参考云端不提供" + std::string(what) +
                                        "，这里没有可以收听或观看的内容。") +
                             "</p>\n" + BackLink();
    return RenderPage(title, body);
}

std::string UnknownDestinationPage(std::string_view asked) {
    // Cutting comes before HtmlEscape, since a cut through escaped text could leave half an
    // entity.
    const std::string text = CutChars(ReadableText(PercentDecode(asked, false)), kShownChars);
    const std::string body =
        "<h2>未知的菜单项</h2>\n<p>这个菜单项要打开的内容，参考云端没有对应的页面：</p>\n"
        "<p><code id=\"asked\">" +
        HtmlEscape(text) + "</code></p>\n" + BackLink();
    return RenderPage("未知的菜单项", body);
}

}  // namespace xl::cloud
