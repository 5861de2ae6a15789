/*
 * Checks a pasted ed2k file link field by field and gives back either its parts in normal form or
 * a sentence for the page. The text is split at its bars, and small helpers each accept or refuse
 * one field. Parsing looks up no host names and does not judge where a source points. That is left
 * to WithAllowedSources, which a caller must apply before Canonical if the written link is to
 * leave out private addresses.
 */
#include "cloud/ed2k/ed2k_link.h"

#include <boost/asio/ip/address_v4.hpp>

#include "cloud/fetch/target_policy.h"
#include "cloud/pages/html.h"
#include "platform/codepage.h"
#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl::cloud::ed2k {
namespace {

constexpr std::string_view kScheme = "ed2k://";
constexpr std::size_t kHashDigits = 32;
// A link is pasted text; anything longer is not a link someone copied.
constexpr std::size_t kMaxLinkBytes = 8192;

Ed2kLinkCheck Refused(std::string why) {
    return {std::nullopt, std::move(why)};
}

// Keeps empty fields, so positions stay fixed: "|file|a|1|H|/" gives "", "file", "a", "1", "H" and
// "/". Even an empty body gives one field.
std::vector<std::string_view> Fields(std::string_view body) {
    std::vector<std::string_view> fields;
    while (true) {
        const auto bar = body.find('|');
        fields.push_back(body.substr(0, bar));
        if (bar == std::string_view::npos) return fields;
        body.remove_prefix(bar + 1);
    }
}

// Percent-escaped UTF-8 mostly; CP936 where older Chinese sites wrote it.
std::optional<std::string> FileName(std::string_view escaped) {
    // Decoded before the checks below, so that an escaped slash such as %2F is refused like a
    // plain one. The size limit likewise applies to the final UTF-8 bytes.
    std::string name = PercentDecode(escaped, false);
    if (!IsValidUtf8(name)) name = codepage::AnsiToUtf8(name);
    if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..")
        return std::nullopt;
    // The cast keeps UTF-8 bytes above 0x7F from counting as negative, and so as control
    // characters, where char is signed.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return std::nullopt;
    return name;
}

std::optional<std::uint64_t> FileSize(std::string_view digits) {
    // 256 GiB is 274877906944 bytes, which has 12 digits, so a longer field is refused before it
    // is converted, leading zeros included.
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    std::size_t used = 0;
    const auto size = static_cast<std::uint64_t>(LeadingDigits(digits, 1'000'000'000'000, &used));
    if (used != digits.size() || size == 0 || size > kMaxFileSize) return std::nullopt;
    return size;
}

std::optional<std::string> FileHash(std::string_view hex) {
    if (hex.size() != kHashDigits) return std::nullopt;
    for (const char c : hex)
        if (HexDigitValue(c) < 0) return std::nullopt;
    // Lower case gives links that differ only in the case of their hash the same hash text.
    return ToLowerAscii(hex);
}

std::optional<Ed2kSourceAddress> SourceAddress(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    boost::system::error_code error;
    // This overload reports a bad address through error instead of throwing; it is tested below
    // together with the port.
    const auto ip = boost::asio::ip::make_address_v4(std::string(text.substr(0, colon)), error);
    const std::string_view digits = text.substr(colon + 1);
    std::size_t used = 0;
    const long long port = LeadingDigits(digits, 65536, &used);
    if (error || digits.empty() || used != digits.size() || port < 1 || port > 65535)
        return std::nullopt;
    return Ed2kSourceAddress{ip.to_string(), static_cast<int>(port)};
}

// "sources,IP:PORT,IP:PORT": a name instead of an address is skipped, not looked up.
[[nodiscard]] bool AddSources(std::string_view list, std::vector<Ed2kSourceAddress>& sources) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (const auto source = SourceAddress(list.substr(0, comma))) {
            if (sources.size() == kMaxLinkSources) return false;
            sources.push_back(*source);
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return true;
}

// An address that does not parse is refused even when private ones are allowed.
bool IsAllowed(const Ed2kSourceAddress& source, bool allow_private) {
    boost::system::error_code error;
    const auto ip = boost::asio::ip::make_address_v4(source.ip, error);
    return !error && (allow_private || IsPublicAddress(boost::asio::ip::address(ip)));
}

// A percent sign in the name must be escaped, or a name that really contains "%41" would come back
// as "A".
bool KeptInName(unsigned char b) {
    return StaysInUrl(b) && b != '%' && b != '/';
}

}  // namespace

Ed2kLinkCheck ParseEd2kLink(std::string_view text) {
    // Comes first, so that an overlong text is never split or decoded.
    if (text.size() > kMaxLinkBytes) return Refused("这个电驴链接太长，无法播放。");
    if (!StartsWithNoCase(text, kScheme)) return Refused("这不是电驴（ed2k）链接。");
    const auto fields = Fields(text.substr(kScheme.size()));
    // "", "file", NAME, SIZE, HASH, then the optional parts.
    if (fields.size() < 6 || !fields[0].empty() || !EqualsNoCase(fields[1], "file"))
        return Refused("这个电驴链接不是文件链接，或者格式不完整，无法播放。");
    Ed2kLink link;
    const auto name = FileName(fields[2]);
    if (!name) return Refused("这个电驴链接中的文件名不合法，无法播放。");
    const auto size = FileSize(fields[3]);
    if (!size)
        return Refused("这个电驴链接中的文件大小不合法（应为 1 字节到 256 GiB），无法播放。");
    const auto hash = FileHash(fields[4]);
    if (!hash)
        return Refused("这个电驴链接中的文件 hash 不合法（应为 32 位十六进制数），无法播放。");
    link.name = *name;
    link.size = *size;
    link.hash = *hash;
    // Sources may stand in any field after the hash; several such fields share one list and its
    // limit. Other fields are passed over. The 8 is the length of "sources,".
    for (std::size_t i = 5; i < fields.size(); ++i)
        if (StartsWithNoCase(fields[i], "sources,") &&
            !AddSources(fields[i].substr(8), link.sources))
            return Refused("这个电驴链接列出的来源太多，无法播放。");
    return {std::move(link), {}};
}

std::string Ed2kLink::Canonical() const {
    std::string text = "ed2k://|file|" + PercentEscape(name, KeptInName) + "|" +
                       std::to_string(size) + "|" + hash + "|/";
    if (sources.empty()) return text;
    text += "|sources";
    // Each entry brings its own leading comma, so the result is "sources,IP:PORT,IP:PORT", as
    // AddSources reads it.
    for (const auto& source : sources) text += "," + source.ip + ":" + std::to_string(source.port);
    return text + "|/";
}

// Works on its own copy of the link and keeps the remaining sources in order; the list may end up
// empty.
Ed2kLink WithAllowedSources(Ed2kLink link, bool allow_private_targets) {
    std::erase_if(link.sources, [&](const Ed2kSourceAddress& source) {
        return !IsAllowed(source, allow_private_targets);
    });
    return link;
}

}  // namespace xl::cloud::ed2k
