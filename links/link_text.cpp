#include "links/link_text.h"

namespace xl {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// A byte of 0x80 or above starts a double-byte character.
bool IsLeadByte(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

size_t FindNoCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (EqualNoCase(text.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return Text(text);
    Text out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos;
         pos = hit + from.size()) {
        out.append(text.substr(pos, hit - pos)).append(to);
    }
    return out.append(text.substr(pos));
}

Text RemoveAllNoCase(std::string_view text, std::string_view needle) {
    if (needle.empty()) return Text(text);
    Text out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t hit = FindNoCase(text.substr(pos), needle);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit));
        pos += hit + needle.size();
    }
    return out.append(text.substr(pos));
}

Text UpperAscii(std::string_view text) {
    Text out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        if (IsLeadByte(out[i])) {
            ++i;  // skip the character's second byte
        } else if (out[i] >= 'a' && out[i] <= 'z') {
            out[i] = static_cast<char>(out[i] - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace xl
