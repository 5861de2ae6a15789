/*
 * Assembles the request headers as one text and splits such a block into single lines. Both
 * directions share SplitLines, which tolerates bare LF line ends. The caller's headers come first,
 * so the later searches see them before a default is added.
 */
#include "net/header_block.h"

#include <string_view>

#include "platform/text_util.h"

namespace xl {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kDefaultAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr std::string_view kDefaultLanguage = "Accept-Language: zh-cn\r\n";
constexpr std::string_view kFormType = "Content-Type: application/x-www-form-urlencoded\r\n";

// Splits at line feeds; a carriage return belongs to the line end wherever it stands.
std::vector<std::string> SplitLines(std::string_view block) {
    std::vector<std::string> lines;
    while (!block.empty()) {
        const auto end = block.find('\n');
        std::string line(block.substr(0, end));
        std::erase(line, '\r');
        lines.push_back(std::move(line));
        // Without a final LF this was the last line; a block ending in LF yields no extra empty
        // line.
        if (end == std::string_view::npos) break;
        block.remove_prefix(end + 1);
    }
    return lines;
}

Text WithoutLength(const Text& extra_headers) {
    // Without that name anywhere the text passes through unchanged; otherwise the kept lines are
    // rebuilt, each ending in CRLF.
    if (!ContainsNoCase(extra_headers, "content-length")) return extra_headers;
    Text kept;
    for (const auto& line : SplitLines(extra_headers)) {
        if (!HasHeaderName(line, "Content-Length")) kept += line + std::string(kCrLf);
    }
    return kept;
}

}  // namespace

bool IsPostMethod(const Text& method) {
    return EqualsNoCase(method, "POST");
}

bool HasHeaderName(std::string_view line, std::string_view name) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    // Blanks before the colon only: a line that starts with one continues the previous header.
    const auto field = line.substr(0, colon);
    // "Content-Length : 5" gives the name "Content-Length". With nothing but blanks before the
    // colon, npos + 1 wraps to 0 and the name is empty.
    return EqualsNoCase(field.substr(0, field.find_last_not_of(" \t") + 1), name);
}

Text HttpHeaderBlock(const Text& address, const Text& extra_headers, bool post, const Text& body) {
    Text block = WithoutLength(extra_headers);
    // The colon in the search text keeps an Accept-Language line from passing for Accept.
    if (!ContainsNoCase(block, "Accept: ")) block += kDefaultAccept;
    if (!ContainsNoCase(block, "Referer: ")) block += "Referer: " + address + std::string(kCrLf);
    if (!ContainsNoCase(block, "Accept-Language: ")) block += kDefaultLanguage;
    if (post && !body.empty()) {
        block += kFormType;
        // The length counts the body's bytes as stored, so the body must already be in its final
        // encoding.
        block += "Content-Length: " + std::to_string(body.size()) + std::string(kCrLf);
    }
    return block;
}

std::vector<std::string> HeaderLines(const Text& block) {
    auto lines = SplitLines(block);
    std::erase_if(lines,
                  [](const std::string& line) { return line.find(':') == std::string::npos; });
    return lines;
}

}  // namespace xl
