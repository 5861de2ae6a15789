#include "cloud/http/byte_range.h"

#include <charconv>
#include <optional>

#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// Decimal digits only; nothing for an empty text, a sign or an overflow.
std::optional<std::uint64_t> Number(std::string_view s) {
    std::uint64_t value = 0;
    if (s.empty()) return std::nullopt;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

ByteRange Unsatisfiable() {
    return {ByteRange::kUnsatisfiable, 0, 0};
}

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
        return Part(*n >= size ? 0 : size - *n, size - 1);
    }
    const auto first = Number(from);
    if (!first || *first >= size) return Unsatisfiable();
    if (to.empty()) return Part(*first, size - 1);
    const auto last = Number(to);
    if (!last || *last < *first) return Unsatisfiable();
    return Part(*first, *last >= size ? size - 1 : *last);
}

}  // namespace xl::cloud
