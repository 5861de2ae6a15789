// Playing the link box, and the two other ways a BitTorrent source arrives: a dropped file and a
// text handed over by a second instance.
#pragma once

#include <string>

#include "links/link_state.h"
#include "links/main_controls.h"
#include "platform/text.h"

namespace xl {

struct PlayEnv {
    std::string program_dir;  // native path, no trailing separator; receives "1.torrent"
    Text vod_service_base;    // scheme and host of the on-demand service
};

// Plays the link box's text: a .torrent address is downloaded to program_dir/1.torrent and
// resolved, a magnet link or bare info hash is resolved, anything else opens the play page.
// At the end the window leaves always-on-top unless the user pinned it.
void PlayLink(LinkState& state, MainControls& controls, const PlayEnv& env);

// A file dropped on the window: resolved from its path as reported, whatever its extension.
void OnFileDropped(LinkState& state, MainControls& controls, const Text& path,
                   const Text& vod_service_base);

// A text handed over by a second instance: the window comes to the front (unless pinned, when it
// already is) and the text is resolved unchanged.
void OnHandOff(LinkState& state, MainControls& controls, const Text& text,
               const Text& vod_service_base);

}  // namespace xl
