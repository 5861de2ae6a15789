#include "net/header_block.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace xl {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kDefaultAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr std::string_view kDefaultLanguage = "Accept-Language: zh-cn\r\n";
constexpr std::string_view kFormType = "Content-Type: application/x-www-form-urlencoded\r\n";

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool ContainsNoCase(std::string_view text, std::string_view needle) {
    const auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                [](char a, char b) { return Lower(a) == Lower(b); });
    return it != text.end();
}

// Splits at line feeds; a carriage return belongs to the line end wherever it stands.
std::vector<std::string> SplitLines(std::string_view block) {
    std::vector<std::string> lines;
    while (!block.empty()) {
        const auto end = block.find('\n');
        std::string line(block.substr(0, end));
        std::erase(line, '\r');
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        block.remove_prefix(end + 1);
    }
    return lines;
}

Text WithoutLength(const Text& extra_headers) {
    if (!ContainsNoCase(extra_headers, "content-length")) return extra_headers;
    Text kept;
    for (const auto& line : SplitLines(extra_headers)) {
        if (!HasHeaderName(line, "Content-Length")) kept += line + std::string(kCrLf);
    }
    return kept;
}

}  // namespace

bool IsPostMethod(const Text& method) {
    static constexpr std::string_view kPost = "post";
    return method.size() == kPost.size() && ContainsNoCase(method, kPost);
}

bool HasHeaderName(std::string_view line, std::string_view name) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    auto field = line.substr(0, colon);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
    return field.size() == name.size() && ContainsNoCase(field, name);
}

Text HttpHeaderBlock(const Text& address, const Text& extra_headers, bool post, const Text& body) {
    Text block = WithoutLength(extra_headers);
    if (!ContainsNoCase(block, "Accept: ")) block += kDefaultAccept;
    if (!ContainsNoCase(block, "Referer: ")) block += "Referer: " + address + std::string(kCrLf);
    if (!ContainsNoCase(block, "Accept-Language: ")) block += kDefaultLanguage;
    if (post && !body.empty()) {
        block += kFormType;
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
