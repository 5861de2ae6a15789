// The videos of the torrent or library folder a played file belongs to, in the order people
// number episodes, so the play page can list them and go on to the next one.
#pragma once

#include <string>
#include <vector>

namespace xl::cloud {

class MediaLibrary;
class Swarm;

struct Episode {
    std::string name;  // the path inside the torrent, UTF-8
    std::string play;  // the play page of it: "/play.html?url=" + Base64("bt://HASH/INDEX")
    bool current = false;
};

// Whether a file name ends in one of the video formats people keep episodes in.
bool IsVideoName(const std::string& name);

// The videos beside file index of torrent hash in natural order, the played one marked;
// empty unless there are at least two, or while a swarm torrent's files are unknown.
std::vector<Episode> EpisodesBeside(const MediaLibrary& library, Swarm* swarm,
                                    const std::string& hash, int index);

}  // namespace xl::cloud
