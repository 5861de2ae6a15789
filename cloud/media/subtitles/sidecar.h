// The subtitle files that come with a video in the same torrent or folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace xl::cloud {

struct SidecarSubtitle {
    size_t index = 0;      // into the file list
    std::string language;  // the tag of "name.chs.srt", or empty
    std::string label;     // what the page shows: the language tag, else the file name
};

// file_names are the paths of one torrent or folder, UTF-8, "/"-separated. The subtitles of the
// video at video_index stand in the same folder and are named like it with another extension
// (.srt, .ass, .ssa, .vtt), perhaps with a language tag before it: "name.srt", "name.chs.srt",
// "name.eng.ass". Names and extensions compare with ASCII letter case ignored, as on the
// Windows disks such files are made on. In the order of the list; empty for an index past it.
std::vector<SidecarSubtitle> FindSidecarSubtitles(const std::vector<std::string>& file_names,
                                                  size_t video_index);

}  // namespace xl::cloud
