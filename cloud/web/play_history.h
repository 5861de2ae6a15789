// What a play of the play page leaves in the player's history.
#pragma once

#include <optional>

#include "cloud/accounts/account_store.h"
#include "cloud/web/play_target.h"

namespace xl::cloud {

class MediaLibrary;
class Swarm;

// The record of a playable target: a file of a library or swarm torrent as "bt://" + the
// torrent's hash (the program turns that into a magnet link), anything else as the link it
// came as. Nothing when the target cannot be played.
std::optional<PlayRecord> RecordOf(const PlayTarget& target, const MediaLibrary& library,
                                   Swarm* swarm = nullptr);

}  // namespace xl::cloud
