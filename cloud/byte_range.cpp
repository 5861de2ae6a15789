/*
 * Turns a Range header and a file size into a default ByteRange, a part given as first byte and
 * length, or an unsatisfiable result. ResolveByteRange trims the header, checks the unit and
 * splits the single range at its dash. Part checks nothing, so its callers first bring both ends
 * below size.
 */
#include "cloud/byte_range.h"

#include <charconv>
#include <optional>

namespace xl::cloud {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Decimal digits only; nothing for an empty text, a sign or an overflow.
std::optional<std::uint64_t> Number(std::string_view s) {
    std::uint64_t value = 0;
    if (s.empty()) return std::nullopt;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

// The prefix must be lower case: only s is folded. The "=" of "bytes=" already has bit 0x20 set
// and stays as it is.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if ((s[i] | 0x20) != prefix[i]) return false;
    return true;
}

ByteRange Unsatisfiable() {
    return {ByteRange::kUnsatisfiable, 0, 0};
}

// Both ends are inclusive, hence the + 1: 0 to 0 is one byte.
ByteRange Part(std::uint64_t first, std::uint64_t last) {
    return {ByteRange::kPart, first, last - first + 1};
}

}  // namespace

ByteRange ResolveByteRange(std::string_view header, std::uint64_t size) {
    header = Trim(header);
    if (header.empty()) return {};
    if (!StartsWithNoCase(header, "bytes=")) return Unsatisfiable();
    const std::string_view spec = Trim(header.substr(6));
    // Several ranges are allowed to be answered with the whole file; players never ask them.
    if (spec.find(',') != std::string_view::npos) return {};
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return Unsatisfiable();
    const std::string_view from = Trim(spec.substr(0, dash));
    const std::string_view to = Trim(spec.substr(dash + 1));
    if (from.empty()) {  // the last N bytes
        const auto n = Number(to);
        if (!n || *n == 0 || size == 0) return Unsatisfiable();
        // With size 1000, "-200" gives 800 to 999, and "-5000" the whole file.
        return Part(*n >= size ? 0 : size - *n, size - 1);
    }
    const auto first = Number(from);
    // This also refuses any start in an empty file, so size - 1 below cannot wrap.
    if (!first || *first >= size) return Unsatisfiable();
    if (to.empty()) return Part(*first, size - 1);
    const auto last = Number(to);
    if (!last || *last < *first) return Unsatisfiable();
    return Part(*first, *last >= size ? size - 1 : *last);
}

}  // namespace xl::cloud
