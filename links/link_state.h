// The program-wide values that link handling reads and writes. AppState carries them.
#pragma once

#include <vector>

#include "platform/guarded.h"
#include "platform/text.h"
#include "platform/torrent_reader.h"

namespace xl {

struct LinkState {
    Guarded<Text> CurrentBtSource;
    Guarded<TorrentFile> CurrentTorrent;
    Guarded<Text> BtListing;
    // The server notice split at "|"; field 0 is the play page.
    Guarded<std::vector<Text>> ServerList;
};

}  // namespace xl
