#include "links/link_text.h"

namespace xl {
namespace {

// A byte of 0x80 or above starts a double-byte character.
bool IsLeadByte(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

Text RemoveAllNoCase(std::string_view text, std::string_view needle) {
    if (needle.empty()) return Text(text);
    Text out;
    size_t pos = 0;
    for (size_t hit; (hit = FindNoCase(text, needle, pos)) != std::string_view::npos;
         pos = hit + needle.size()) {
        out.append(text.substr(pos, hit - pos));
    }
    return out.append(text.substr(pos));
}

Text UpperAscii(std::string_view text) {
    Text out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        if (IsLeadByte(out[i])) {
            ++i;  // skip the character's second byte
        } else {
            out[i] = UpperAscii(out[i]);
        }
    }
    return out;
}

}  // namespace xl
