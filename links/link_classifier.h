// Cleaning and classifying the text of the link box: pure, so the rules are checked as a table.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace xl {

enum class LinkKind {
    TorrentUrl,  // an address of a .torrent file, to download
    Magnet,      // a magnet link; hash holds its info hash
    InfoHash,    // a bare 40-byte info hash; hash holds it
    Plain,       // anything else: played through the play page
};

struct ClassifiedLink {
    LinkKind kind = LinkKind::Plain;
    Text text;  // the cleaned link
    Text hash;  // upper-case info hash for Magnet and InfoHash, else empty
};

// Removes spaces at both ends. Spaces are the ASCII space, TAB and the full-width space of
// CP936 (A1 A1): all three are what a user sees as blank around a pasted link. CR and LF are not
// spaces here; CleanLink removes them as line breaks.
Text TrimSpaces(std::string_view text);

// Trim, remove every line break (CR LF, a lone LF, a lone CR) and trim what that leaves at the
// ends, then the two percent-decodings (an encoded "://" in upper-case hex; an ed2k link with any
// "%"). The two decodings are independent, so both may run.
Text CleanLink(std::string_view raw);

// Cleans raw and decides its kind; the first matching rule wins: ".torrent" anywhere (case
// ignored), the magnet prefix anywhere (case ignored), exactly 40 bytes without "/", else plain.
ClassifiedLink ClassifyLink(std::string_view raw);

}  // namespace xl
