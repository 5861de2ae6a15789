// Resolving a BitTorrent source (a torrent file path or an info hash) through the on-demand
// service's sub-file listing: open the first file, fill the file selector.
#pragma once

#include <cstddef>

#include "links/link_state.h"
#include "links/main_controls.h"
#include "platform/text.h"

namespace xl {

// The largest listing accepted; a longer answer counts as a failed request. A listing names at
// most 1000 files, each an object of a few short fields and a file name of at most 255 bytes of
// UTF-8 that the service percent-encodes once or twice (up to 5 bytes a byte): some 1.5 KiB a
// file. 8 MiB leaves five times that room, and bounds what the parse holds at a few times it.
inline constexpr std::size_t kListingMaxBody = std::size_t{8} << 20;

// The listing request for hash: at most 1000 files from offset 0.
Text ListingAddress(const Text& vod_service_base, const Text& hash);

// Whether hash can go into the request path as it is. The protocol allows no escaping, so a
// hash with a space or a control byte (CR LF would split the request line) is not sent at all
// and counts as a failed request.
bool IsSendableHash(const Text& hash);

// The first file's index in a listing, or empty.
Text FirstIndex(const Text& listing);

// Resolves state.CurrentBtSource. A source containing ".torrent" (case ignored) is a torrent
// file (a CP936 path) whose hash is read; anything else is sent as the hash as it is. Opens the
// first file's play page (the whole torrent as a magnet link without a usable listing) and
// refills the selector; an unreadable torrent file only puts a message in the link box. At the
// end the window leaves always-on-top unless the user pinned it.
void ResolveBt(LinkState& state, MainControls& controls, const Text& vod_service_base);

}  // namespace xl
