// The HLS form of a converted file: a VOD playlist of fixed-length segments over the whole
// duration, so the player can seek anywhere.
#pragma once

#include <string>

namespace xl::cloud {

// Short, so the first picture and a seek cost the conversion of two seconds only.
constexpr double kSegmentSeconds = 2;
// No film, concert or recording people watch runs longer than a day; a file that claims more
// is broken or hostile, and its playlist (about 24 bytes a segment) would cost megabytes.
constexpr double kMaxDurationSeconds = 24 * 3600;

// "12.000": seconds as the playlist and ffmpeg's options write them.
std::string SecondsText(double seconds);

// A length a conversion can lay out: known, finite, within the bound.
bool PlausibleDuration(double duration);
// 0 unless the duration is plausible.
int SegmentCount(double duration);

// The playlist; segment n is "<n>.ts". Built once per file: at most about 1 MiB.
std::string VodPlaylist(double duration);

}  // namespace xl::cloud
