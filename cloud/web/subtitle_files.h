// The subtitle files beside a video in its torrent or library folder, by the media addresses
// that serve them: the play page offers them as tracks.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace xl::cloud {

class MediaLibrary;
class Swarm;

// src, file name. Nothing while a swarm torrent's files are not known yet.
using SubtitleFiles = std::vector<std::pair<std::string, std::string>>;

SubtitleFiles SubtitleFilesBeside(const MediaLibrary& library, Swarm* swarm,
                                  const std::string& hash, int index);

// The same as JSON, for a page that learns its torrent's files after it was made.
std::string SubtitleFilesJson(const SubtitleFiles& files);

}  // namespace xl::cloud
