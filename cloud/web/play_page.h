// The cloud play page: a video element for what can be played, a clear word for what cannot.
#pragma once

#include <string>

#include "cloud/web/play_target.h"

namespace xl::cloud {

// The title every play page carries before the programme's name; the program records pages by it.
inline constexpr const char* kPlayTitlePrefix = "我正在使用播放特权观看：";

// The page in CP936.
std::string PlayPage(const PlayTarget& target);

// The script that reports what the page's video element (id "player") does to the web site's
// /event, for pages that play; the site keeps the reports at /events.
const char* PlayReportScript();
// The video with what goes on around it, and the scripts that play it (placed after the
// markup): for every page that plays a target.
std::string PlayerStage(const PlayTarget& target);
std::string PlayerScripts(const PlayTarget& target);

// The page for a play address whose payload is missing or no Base64.
std::string BadPayloadPage(const std::string& reason);

}  // namespace xl::cloud
