// What the program's web engine (Qt WebEngine 6.4, Chromium's proprietary codecs as Debian
// builds them) plays as it is. The engine format test plays a file of each kind to keep this
// honest.
#pragma once

#include <string_view>

namespace xl::cloud {

// ffprobe's format_name of a container the engine opens.
bool EngineOpensContainer(std::string_view format_name);
// A video codec (and pixel format) it decodes.
bool EngineDecodesVideo(std::string_view codec, std::string_view pix_fmt);
// An audio codec it decodes.
bool EngineDecodesAudio(std::string_view codec);

}  // namespace xl::cloud
