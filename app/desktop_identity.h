// How the program presents itself to a freedesktop.org desktop when it handles torrent files:
// its desktop entry, the icon's name and the id both go by.
#pragma once

#include <string>
#include <utility>

#include "platform/desktop_association.h"

namespace xl {

inline constexpr char kDesktopId[] = "xinglan-vod";

// The program at program_path (absolute, UTF-8) with its icon, a square PNG.
inline DesktopApp ProgramDesktopApp(std::string program_path, std::string icon_png) {
    DesktopApp app;
    app.id = kDesktopId;
    app.entry.name = "星澜云点播";
    // The description of the program's version block.
    app.entry.comment = "支持普通下载链接、BT种子、电驴、磁力链…在线云加速播放！";
    app.entry.icon = kDesktopId;
    app.entry.categories = "AudioVideo;Video;Player;";
    app.entry.program = std::move(program_path);
    app.icon_png = std::move(icon_png);
    return app;
}

}  // namespace xl
