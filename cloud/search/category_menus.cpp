/*
 * Turns catalogue programmes into the menu texts the program reads. A category or a keyword
 * selects programmes, ProgrammeLine makes a line of each, and MenuText joins the lines. Both kinds
 * of menu stop at kMenuPageSize programmes: a category goes on with a link to its next page where
 * its address allows one, a search asks for a narrower keyword. Situations without programmes are
 * told in a single inert line, except a category page that does not exist, which CategoryMenu
 * reports as nullopt.
 */
#include "cloud/search/category_menus.h"

#include "cloud/menu/menu_lines.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// The returned views point into storage, which the caller must keep alive and unchanged while
// using them.
std::vector<std::string_view> Words(std::string_view text, std::string& storage) {
    // The ideographic blank separates words as the ASCII one does.
    constexpr std::string_view kWideBlank = "　";
    storage.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const bool wide = text.substr(i).starts_with(kWideBlank);
        // The wide blank is three bytes in UTF-8: its first byte becomes one space and the next
        // two are skipped. Tabs become spaces too, so the split below looks for one character.
        storage += wide || text[i] == '\t' ? ' ' : text[i];
        if (wide) i += kWideBlank.size() - 1;
    }
    std::vector<std::string_view> words;
    std::string_view rest = storage;
    while (!rest.empty()) {
        const auto blank = rest.find(' ');
        // A blank at position 0 means a leading or doubled space and adds no word. With no blank
        // left, substr(0, npos) takes the whole rest as the last word.
        if (blank != 0) words.push_back(rest.substr(0, blank));
        if (blank == std::string_view::npos) break;
        rest.remove_prefix(blank + 1);
    }
    return words;
}

// The target of page of a category: the numbered categories end in "_1.html"; the others
// have one page.
std::optional<std::string> PageTarget(const MenuCategory& category, int page) {
    // The seven characters of "_1.html" are cut off and the wanted number put in: "x_1.html" with
    // page 3 gives "x_3.html". Any other target has page 1 only.
    const std::string_view first = category.target;
    if (first.ends_with("_1.html"))
        return std::string(first.substr(0, first.size() - 7)) + "_" + std::to_string(page) +
               ".html";
    if (page == 1) return std::string(first);
    return std::nullopt;
}

MenuLine ProgrammeLine(const MenuProgramme& p) {
    return SearchPageLine(p.name, ProgrammeTarget(p));
}

}  // namespace

std::string ProgrammeTarget(const MenuProgramme& programme) {
    return "html/play/" + std::to_string(programme.number) + ".html";
}

std::optional<std::string> CategoryMenu(const MenuCatalogue& catalogue,
                                        const MenuCategory& category, int page) {
    const auto programmes = catalogue.InCategory(category.key);
    // Pages below 1 must be turned away before the subtraction further down, where a negative
    // value would wrap when cast to an unsigned type.
    if (page < 1 || !PageTarget(category, page)) return std::nullopt;
    if (programmes.empty() && page == 1) {
        const MenuLine empty[] = {InertLine("（本类暂无节目）")};
        return MenuText(empty);
    }
    // With 250 programmes, page 3 starts at 200 and ends at 250 without a further line; page 4
    // would start at 300 and is nullopt.
    const std::size_t first = static_cast<std::size_t>(page - 1) * kMenuPageSize;
    if (first >= programmes.size()) return std::nullopt;
    std::vector<MenuLine> lines;
    const std::size_t end = std::min(programmes.size(), first + kMenuPageSize);
    for (std::size_t i = first; i < end; ++i) lines.push_back(ProgrammeLine(*programmes[i]));
    // A category with a single address cannot link onwards, so with 130 programmes it lists 100
    // and says that 30 more can be found by searching.
    if (end < programmes.size()) {
        const auto next = PageTarget(category, page + 1);
        lines.push_back(next ? SubMenuLine("下一页", *next)
                             : InertLine("（还有 " + std::to_string(programmes.size() - end) +
                                         " 个节目，请用搜索）"));
    }
    return MenuText(lines);
}

std::vector<const MenuProgramme*> FindProgrammes(const MenuCatalogue& catalogue,
                                                 std::string_view keyword) {
    std::string storage;
    const auto words = Words(keyword, storage);
    std::vector<const MenuProgramme*> found;
    // Without this check a blank keyword would match every programme, as no word would be there to
    // rule one out.
    if (words.empty()) return found;
    for (const MenuProgramme* p : catalogue.Available()) {
        bool all = true;
        for (const auto word : words) all = all && ContainsNoCase(p->name, word);
        if (all) found.push_back(p);
    }
    return found;
}

// Takes the full list of finds so that it can tell a cut-off result from one of exactly 100, which
// gets no closing note.
std::string ResultsMenu(const std::vector<const MenuProgramme*>& found) {
    std::vector<MenuLine> lines;
    for (std::size_t i = 0; i < found.size() && i < kMenuPageSize; ++i)
        lines.push_back(ProgrammeLine(*found[i]));
    if (found.size() > kMenuPageSize)
        lines.push_back(InertLine("（只列出前 " + std::to_string(kMenuPageSize) +
                                  " 个，请换个更确切的关键词）"));
    if (lines.empty()) lines.push_back(InertLine("（没有找到相关节目）"));
    return MenuText(lines);
}

std::string KeywordTooLongMenu() {
    const MenuLine line[] = {InertLine("（关键词太长，没有找到相关节目）")};
    return MenuText(line);
}

std::string NothingHereMenu() {
    const MenuLine line[] = {InertLine("（这里没有节目）")};
    return MenuText(line);
}

}  // namespace xl::cloud
