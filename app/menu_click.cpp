/*
 * Maps a clicked menu entry to an action value and carries nothing out itself; the caller performs
 * the download, listing or navigation.
 */
#include "app/menu_click.h"

#include "platform/ansi_literal.h"

namespace xl {
namespace {

MenuAction Download(Text address) {
    return {MenuAction::kDownload, std::move(address)};
}
MenuAction Navigate(Text address) {
    return {MenuAction::kNavigate, std::move(address)};
}

MenuAction HomeEntry(const MenuEntry& e, const Text& search_base) {
    // Must come before the kind tests: frame lines carry kind "dy" and would otherwise download
    // search_base + "0".
    if (e.target == "0") return {};
    if (e.kind == "dy") return Download(search_base + e.target);
    if (e.kind == "wz") return Download(e.target);
    if (e.kind == "jl") return {MenuAction::kShowRecords, {}};
    return {};
}

}  // namespace

MenuAction DecideMenuClick(const MenuEntry& e, const Text& menu_base, const Text& search_base) {
    const Text& d = e.destination;
    if (d == Ansi("首页")) return HomeEntry(e, search_base);
    if (d == "TV") return Navigate(search_base + e.target);
    if (d == Ansi("蜂鸟电视") || d == Ansi("网页")) {
        if (e.kind == "so") return Navigate(search_base + e.target);
        if (e.kind == "pp") return Navigate(menu_base + e.target);
        return Navigate(e.target);
    }
    // Reached only for a destination not handled above; with a label, its target becomes the query
    // of a page under menu_base.
    if (e.label.empty()) return {};
    return Navigate(menu_base + "web/mms.asp?" + e.target);
}

}  // namespace xl
