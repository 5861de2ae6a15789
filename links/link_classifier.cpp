#include "links/link_classifier.h"

#include <string>

#include "links/codecs.h"
#include "links/link_text.h"

namespace xl {
namespace {

constexpr std::string_view kMagnetPrefix = "magnet:?xt=urn:btih:";
constexpr size_t kHashLength = 40;

// Length in bytes of the character starting at pos (a lone lead byte at the end counts as one).
size_t CharLength(std::string_view text, size_t pos) {
    return static_cast<unsigned char>(text[pos]) >= 0x80 && pos + 1 < text.size() ? 2 : 1;
}

bool IsSpaceAt(std::string_view text, size_t pos, size_t len) {
    if (len == 1) return text[pos] == ' ' || text[pos] == '\t';
    return text.substr(pos, 2) == "\xA1\xA1";
}

}  // namespace

Text TrimSpaces(std::string_view text) {
    // Walk whole characters so the second byte of a double-byte character is never mistaken
    // for a space or for the start of one.
    size_t begin = text.size();
    size_t end = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t len = CharLength(text, pos);
        if (!IsSpaceAt(text, pos, len)) {
            if (begin == text.size()) begin = pos;
            end = pos + len;
        }
        pos += len;
    }
    return begin < end ? Text(text.substr(begin, end - begin)) : Text();
}

Text CleanLink(std::string_view raw) {
    // Trimmed again once the line breaks are gone: a link copied as "link \r\n" would otherwise
    // keep a blank at its end.
    Text text = TrimSpaces(raw);
    // CR LF ends a line in Windows text, a lone LF in Linux text (and a lone CR in old Mac text):
    // all of them are line breaks a copied link picks up, never part of it. Neither byte is ever
    // the second byte of a CP936 character, so removing them byte by byte is safe.
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    text = TrimSpaces(text);
    if (text.find("%3A%2F%2F") != Text::npos) text = UrlDecode(text);
    if (text.find("ed2k") != Text::npos && text.find('%') != Text::npos) text = UrlDecode(text);
    return text;
}

ClassifiedLink ClassifyLink(std::string_view raw) {
    ClassifiedLink link;
    link.text = CleanLink(raw);
    const Text& text = link.text;
    if (ContainsNoCase(text, ".torrent")) {
        link.kind = LinkKind::TorrentUrl;
    } else if (ContainsNoCase(text, kMagnetPrefix)) {
        link.kind = LinkKind::Magnet;
        link.hash = UpperAscii(RemoveAllNoCase(text, kMagnetPrefix).substr(0, kHashLength));
    } else if (text.size() == kHashLength && text.find('/') == Text::npos) {
        link.kind = LinkKind::InfoHash;
        link.hash = UpperAscii(text);
    }
    return link;
}

}  // namespace xl
