// What the play page offers around its video beyond playing it: going on where the viewer
// stopped, the next episode, keys, and the stream's address for another player.
#pragma once

#include <string>

#include "cloud/web/play_target.h"

namespace xl::cloud {

// The name a file's position is kept under when it is no torrent file (those the page names
// by hash and index itself): its link, or a digest of a link too long to keep.
std::string ResumeKey(const PlayTarget& target);

// Shown over the video: the offer to start over, the countdown to the next episode, the keys.
std::string ViewerOverlays();
// Below the video: the list of episodes, the stream's address and its buttons, and the link to
// the swarm's status for a torrent that plays from it.
std::string ViewerPanel(const PlayTarget& target);
// The scripts behind them, after player.js.
std::string ViewerScripts();

}  // namespace xl::cloud
