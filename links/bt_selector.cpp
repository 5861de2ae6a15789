#include "links/bt_selector.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "links/codecs.h"
#include "links/link_texts.h"
#include "links/play_address.h"
#include "platform/regex.h"
#include "platform/text_util.h"

namespace xl {

// One pass does both replacements: CR LF holds no brace, so the order of the two cannot matter.
// The text between braces is copied in whole runs, into a result of the exact size.
Text FlattenListing(std::string_view listing) {
    const char* const begin = listing.data();
    const char* const end = begin + listing.size();
    auto next = [end](const char* from, char brace) {
        const void* at = std::memchr(from, brace, static_cast<size_t>(end - from));
        return at ? static_cast<const char*>(at) : end;
    };
    size_t braces = 0;
    for (const char brace : {'{', '}'})
        for (const char* p = next(begin, brace); p != end; p = next(p + 1, brace)) ++braces;
    Text flat(listing.size() + braces, '\0');
    char* dst = flat.data();
    const char* open = next(begin, '{');
    const char* close = next(begin, '}');
    for (const char* p = begin;;) {
        const char* brace = std::min(open, close);
        std::memcpy(dst, p, static_cast<size_t>(brace - p));
        dst += brace - p;
        if (brace == end) break;
        *dst++ = '\r';
        *dst++ = '\n';
        p = brace + 1;
        if (brace == open) {
            open = next(p, '{');
        } else {
            close = next(p, '}');
        }
    }
    return flat;
}

int IndexValue(std::string_view index) {
    const bool signed_ = !index.empty() && (index[0] == '-' || index[0] == '+');
    constexpr long long kLimit = std::numeric_limits<int>::max();
    const long long value = LeadingDigits(index.substr(signed_ ? 1 : 0), kLimit + 1);
    if (signed_ && index[0] == '-') return static_cast<int>(-value);
    return static_cast<int>(std::min(value, kLimit));
}

namespace {

// Whether some "%" starts an escape of two hexadecimal digits.
bool HasEscape(std::string_view text) {
    for (size_t i = text.find('%'); i != std::string_view::npos && i + 2 < text.size();
         i = text.find('%', i + 1)) {
        if (HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) return true;
    }
    return false;
}

// Calls found(match) for every match of the file pattern in the flattened listing, in order.
// "." stops at LF and no literal of the pattern holds one, so no match crosses a line: each line
// that holds the pattern's first literal is searched on its own, which gives the matches a search
// of the whole text gives, without holding them all at once. The match limit then applies to
// each line, so one hostile line no longer hides the lines after it.
template <class Found>
void ForEachFileMatch(std::string_view flat, Found found) {
    static const Regex kFile(R"re("index": (.*?), "url_hash": "(.*?)", "name": "(.*?)")re");
    static constexpr std::string_view kFirstLiteral = R"("index": )";
    for (size_t pos = flat.find(kFirstLiteral); pos != std::string_view::npos;
         pos = flat.find(kFirstLiteral, pos)) {
        const size_t line_end = std::min(flat.find('\n', pos), flat.size());
        for (const RegexMatch& m : kFile.FindAll(flat.substr(pos, line_end - pos))) found(m);
        pos = line_end;
    }
}

BtEntry MakeEntry(size_t ordinal, const RegexMatch& m) {
    const Text& prefix = BtEntryPrefix();
    const Text number = std::to_string(ordinal);
    const Text name = DecodeFileName(m.Group(3));
    Text text;
    text.reserve(prefix.size() + number.size() + 1 + name.size());
    text.append(prefix).append(number).append(1, ':').append(name);
    return {std::move(text), IndexValue(m.Group(1))};
}

}  // namespace

// Both rounds work on the UTF-8 bytes and convert once at the end: decoding CP936 text as UTF-8
// again would turn its Chinese characters into "?". The second round needs a real escape, so a
// name with a plain "%" in it ("100%进度") keeps its characters.
Text DecodeFileName(std::string_view name) {
    Bytes utf8 = UrlDecode(name);
    if (HasEscape(utf8)) utf8 = UrlDecode(utf8);
    return Utf8ToAnsi(utf8);
}

std::vector<BtEntry> ListingEntries(std::string_view flat_listing) {
    std::vector<BtEntry> entries;
    ForEachFileMatch(flat_listing, [&](const RegexMatch& m) {
        entries.push_back(MakeEntry(entries.size() + 1, m));
    });
    return entries;
}

// The entries go into the selector as they are found, so no list of them is held besides the
// selector's own; the listing is dropped as soon as its flattened form exists.
void FillBtSelectorFrom(LinkState& state, MainControls& controls, Text listing) {
    if (listing.find("index") == Text::npos) {
        state.BtListing.Set(std::move(listing));
        return;
    }
    controls.ClearSelector();
    Text flat = FlattenListing(listing);
    Text().swap(listing);
    size_t count = 0;
    ForEachFileMatch(flat, [&](const RegexMatch& m) {
        BtEntry entry = MakeEntry(++count, m);
        controls.InsertSelectorEntry(0, entry.text, entry.value);
        if (count == 1) controls.SetSelectorCurrent(0);
    });
    state.BtListing.Set(std::move(flat));
    controls.SetSelectorEnabled(controls.SelectorCount() != 1);
}

// The listing moves out of the state while it is worked on, so it is not held twice.
void FillBtSelector(LinkState& state, MainControls& controls) {
    Text listing = state.BtListing.Get();
    state.BtListing.Set(Text());
    FillBtSelectorFrom(state, controls, std::move(listing));
}

void OnBtSelectorChanged(LinkState& state, MainControls& controls, int value) {
    const Text payload = "bt://" + state.CurrentBtSource.Get() + "/" + std::to_string(value);
    controls.Navigate(MakePlayAddress(state.ServerList.Get(), payload));
}

}  // namespace xl
