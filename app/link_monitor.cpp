/*
 * Decides whether a copied text is worth offering for playing.
 */
#include "app/link_monitor.h"

#include "platform/text_util.h"

namespace xl {

bool HasLinkMarker(std::string_view text) {
    for (const std::string_view marker :
         {"ed2k", "ftp", "thunder", ".torrent", "magnet:?xt=urn:btih:"})
        if (ContainsNoCase(text, marker)) return true;
    return false;
}

bool ShouldOfferClipboard(const Text& link_box, const Text& clipboard) {
    if (link_box == clipboard) return false;
    // The size is tested first, so an oversized text is never searched for markers.
    return clipboard.size() <= kMaxOfferedText && HasLinkMarker(clipboard);
}

}  // namespace xl
