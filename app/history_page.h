// The account's cloud play history as the on-demand service lists it, a page of 100 at a time.
// The answer is read with a record pattern, not as JSON.
#pragma once

#include <vector>

#include "platform/text.h"

namespace xl {

struct HistoryRow {
    Text name;     // the file name, decoded
    Text address;  // where it came from, decoded
};

// The address of the page that starts at offset.
Text HistoryPageAddress(const Text& vod_base, int offset);

// The rows of an answer, in order: none when it holds no "//". Braces become line breaks, so
// each record stands on its own line; a name is decoded a second time when the first decoding
// still leaves a "%", an address only once.
std::vector<HistoryRow> ParseHistoryPage(const Text& body);

// What a double-click plays: every "bt://" made a magnet link.
Text PlayableHistoryAddress(const Text& address);

}  // namespace xl
