/*
 * Returns what lies between the first start marker and the next end marker, or nothing if either
 * is missing.
 */
#include "links/codecs.h"

namespace xl {

Text TextBetween(std::string_view text, std::string_view start, std::string_view end) {
    const auto from = text.find(start);
    if (from == std::string_view::npos) return {};
    const auto rest = text.substr(from + start.size());
    const auto to = rest.find(end);
    if (to == std::string_view::npos) return {};
    return Text(rest.substr(0, to));
}

}  // namespace xl
