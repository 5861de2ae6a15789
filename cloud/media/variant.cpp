#include "cloud/media/variant.h"

#include <charconv>

namespace xl::cloud {
namespace {

// A stream index of at most five digits; the rest of text after it goes to rest.
std::optional<int> Index(std::string_view& text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    int value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    const auto used = static_cast<size_t>(end - text.data());
    if (ec != std::errc() || used == 0 || used > 5) return std::nullopt;
    text.remove_prefix(used);
    return value;
}

}  // namespace

std::string VariantName(const Variant& v) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely on a literal + a temporary.
    std::string name = "a";
    name += v.audio_stream < 0 ? std::string("n") : std::to_string(v.audio_stream);
    if (v.burn_subtitle >= 0) {
        name += 's';
        name += std::to_string(v.burn_subtitle);
    }
    return name;
}

std::optional<Variant> ParseVariant(std::string_view name) {
    if (!name.starts_with('a')) return std::nullopt;
    name.remove_prefix(1);
    Variant v;
    if (name.starts_with('n')) {
        name.remove_prefix(1);
    } else if (const auto audio = Index(name)) {
        v.audio_stream = *audio;
    } else {
        return std::nullopt;
    }
    if (name.starts_with('s')) {
        name.remove_prefix(1);
        const auto sub = Index(name);
        if (!sub) return std::nullopt;
        v.burn_subtitle = *sub;
    }
    if (!name.empty()) return std::nullopt;
    return v;
}

}  // namespace xl::cloud
