#include "links/bt_selector.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "links/codecs.h"
#include "links/link_texts.h"
#include "links/play_address.h"
#include "platform/regex.h"

namespace xl {

// One pass does both replacements: CR LF holds no brace, so the order of the two cannot matter.
Text FlattenListing(std::string_view listing) {
    Text flat;
    flat.reserve(listing.size() + listing.size() / 8);
    for (const char c : listing) {
        if (c == '{' || c == '}') {
            flat += "\r\n";
        } else {
            flat += c;
        }
    }
    return flat;
}

int IndexValue(std::string_view index) {
    size_t pos = 0;
    const bool negative = !index.empty() && index[0] == '-';
    if (!index.empty() && (index[0] == '-' || index[0] == '+')) pos = 1;
    long long value = 0;
    constexpr long long kLimit = std::numeric_limits<int>::max();
    for (; pos < index.size() && index[pos] >= '0' && index[pos] <= '9'; ++pos) {
        value = std::min(value * 10 + (index[pos] - '0'), kLimit + 1);
    }
    if (negative) return static_cast<int>(-value);
    return static_cast<int>(std::min(value, kLimit));
}

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether some "%" starts an escape of two hexadecimal digits.
bool HasEscape(std::string_view text) {
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '%' && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) return true;
    }
    return false;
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
    static const Regex kFile(R"re("index": (.*?), "url_hash": "(.*?)", "name": "(.*?)")re");
    std::vector<BtEntry> entries;
    for (const RegexMatch& m : kFile.FindAll(flat_listing)) {
        Text text = BtEntryPrefix() + std::to_string(entries.size() + 1) + ":";
        entries.push_back({text + DecodeFileName(m.Group(3)), IndexValue(m.Group(1))});
    }
    return entries;
}

void FillBtSelector(LinkState& state, MainControls& controls) {
    const Text listing = state.BtListing.Get();
    if (listing.find("index") == Text::npos) return;
    controls.ClearSelector();
    Text flat = FlattenListing(listing);
    const std::vector<BtEntry> entries = ListingEntries(flat);
    state.BtListing.Set(std::move(flat));
    for (size_t n = 0; n < entries.size(); ++n) {
        controls.InsertSelectorEntry(0, entries[n].text, entries[n].value);
        if (n == 0) controls.SetSelectorCurrent(0);
    }
    controls.SetSelectorEnabled(controls.SelectorCount() != 1);
}

void OnBtSelectorChanged(LinkState& state, MainControls& controls, int value) {
    const Text payload = "bt://" + state.CurrentBtSource.Get() + "/" + std::to_string(value);
    controls.Navigate(MakePlayAddress(state.ServerList.Get(), payload));
}

}  // namespace xl
