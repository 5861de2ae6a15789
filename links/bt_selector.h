// The BT file selector 组合框1: filled from the sub-file listing, and its change handler.
#pragma once

#include <string_view>
#include <vector>

#include "links/link_state.h"
#include "links/main_controls.h"
#include "platform/text.h"

namespace xl {

struct BtEntry {
    Text text;  // "      视频" + ordinal + ":" + decoded file name
    int value;  // the file's index in the torrent
};

// Every "}" and then every "{" replaced by CR LF, so each file object stands on a line of its own.
Text FlattenListing(std::string_view listing);

// A file's index as the entry's item value: an optional sign and the leading digits, clamped to
// the int range; an index without leading digits gives 0. The service only sends numbers here;
// 0 keeps every entry of a garbled listing in place instead of dropping some and shifting the
// ordinals.
int IndexValue(std::string_view index);

// A file name as the service sends it: percent-encoded UTF-8, sometimes twice. Decoded once, and
// once more when an escape remains; the result is CP936.
Text DecodeFileName(std::string_view name);

// The selector entries of a flattened listing, in the order of the listing.
std::vector<BtEntry> ListingEntries(std::string_view flat_listing);

// Refills the selector from a listing just received, as FillBtSelector does once state.BtListing
// holds it: state.BtListing ends up with the listing, or its flattened form when it was used.
void FillBtSelectorFrom(LinkState& state, MainControls& controls, Text listing);

// Refills the selector from state.BtListing. A listing without "index" leaves the selector as it
// is; otherwise the entries go in at the top one by one (the last file ends up first), the first
// file's entry is the selected one, and the selector is disabled when it holds exactly one entry.
// state.BtListing keeps the flattened listing.
void FillBtSelector(LinkState& state, MainControls& controls);

// Another entry chosen: play file value of the current torrent.
void OnBtSelectorChanged(LinkState& state, MainControls& controls, int value);

}  // namespace xl
