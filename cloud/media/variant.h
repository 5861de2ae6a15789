// One converted form of a file: which audio track is heard and which subtitle track, if any,
// is drawn into the picture. Segments are cached by source, variant and number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xl::cloud {

struct Variant {
    int audio_stream = -1;   // the stream index in the file; -1: no sound
    int burn_subtitle = -1;  // a subtitle stream drawn into the picture; -1: none
    bool operator==(const Variant&) const = default;
    auto operator<=>(const Variant&) const = default;
};

// "a1", "an" (no sound), "a1s3" (track 3 burned in): the variant's part of a stream address.
std::string VariantName(const Variant& v);
// The reverse; nothing for any other text.
[[nodiscard]] std::optional<Variant> ParseVariant(std::string_view name);

}  // namespace xl::cloud
