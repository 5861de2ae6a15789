// The clipboard link monitor's rules: which clipboard texts are offered for playing.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text.h"

namespace xl {

// One of "ed2k", "ftp", "thunder", ".torrent", "magnet:?xt=urn:btih:" anywhere in text, letter
// case ignored, tested in that order.
bool HasLinkMarker(std::string_view text);

// A clipboard text longer than this is no link anyone copied to play; it is not offered, so the
// link box never takes a whole copied document.
inline constexpr std::size_t kMaxOfferedText = 64 * 1024;

// The tick's test: a text is offered when the link box does not hold it already and it carries
// a marker.
bool ShouldOfferClipboard(const Text& link_box, const Text& clipboard);

}  // namespace xl
