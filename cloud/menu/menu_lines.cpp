/*
 * Turns menu records into the text the side menu reads, and builds the three kinds of record.
 * MenuText passes each field through CleanField, joins the four with stars, and converts the
 * finished text to CP936 in one go at the end.
 */
#include "cloud/menu/menu_lines.h"

#include "platform/codepage.h"

namespace xl::cloud {
namespace {

constexpr std::string_view kStar = "★";

std::string CleanField(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The star takes several bytes in UTF-8, so it is matched as a whole and the loop skips
        // its remaining bytes.
        if (field.substr(i).starts_with(kStar)) {
            out += "☆";
            i += kStar.size() - 1;
            continue;
        }
        const auto byte = static_cast<unsigned char>(field[i]);
        out += byte < 0x20 || byte == 0x7F ? ' ' : field[i];
    }
    return out;
}

}  // namespace

std::string MenuText(std::span<const MenuLine> lines) {
    if (lines.empty()) {
        // The call below gets one line, so it recurses only once.
        const MenuLine empty[] = {InertLine("（菜单是空的）")};
        return MenuText(empty);
    }
    std::string text;
    for (const auto& line : lines) {
        text += CleanField(line.label) + std::string(kStar) + CleanField(line.target) +
                std::string(kStar) + CleanField(line.kind) + std::string(kStar) +
                CleanField(line.destination) + "\r\n";
    }
    return codepage::Utf8ToAnsi(text);
}

MenuLine InertLine(std::string label) {
    return {std::move(label), "0", "dy", "首页"};
}

MenuLine SubMenuLine(std::string label, std::string target) {
    return {std::move(label), std::move(target), "dy", "首页"};
}

MenuLine SearchPageLine(std::string label, std::string target) {
    return {std::move(label), std::move(target), "so", "蜂鸟电视"};
}

}  // namespace xl::cloud
