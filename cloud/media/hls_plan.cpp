/*
 * Divides a duration into fixed-length segments and lists them in a VOD playlist. An implausible
 * duration counts as zero segments, leaving a playlist with no entries.
 */
#include "cloud/media/hls_plan.h"

#include <cmath>
#include <cstdio>

namespace xl::cloud {
std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

bool PlausibleDuration(double duration) {
    return std::isfinite(duration) && duration > 0 && duration <= kMaxDurationSeconds;
}

int SegmentCount(double duration) {
    if (!PlausibleDuration(duration)) return 0;
    // The small subtraction absorbs rounding error: a quotient of 3.0000001 gives 3 segments, not
    // a fourth of almost no length, while 3.2 still gives 4.
    return static_cast<int>(std::ceil(duration / kSegmentSeconds - 1e-6));
}

std::string VodPlaylist(double duration) {
    const int count = SegmentCount(duration);
    std::string m3u8 =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-TARGETDURATION:" +
        std::to_string(static_cast<int>(kSegmentSeconds)) + "\n#EXT-X-MEDIA-SEQUENCE:0\n";
    m3u8.reserve(m3u8.size() + static_cast<size_t>(count) * 24);
    for (int n = 0; n < count; ++n) {
        const double length = std::min(kSegmentSeconds, duration - n * kSegmentSeconds);
        m3u8 += "#EXTINF:" + SecondsText(length) + ",\n" + std::to_string(n) + ".ts\n";
    }
    return m3u8 + "#EXT-X-ENDLIST\n";
}

}  // namespace xl::cloud
