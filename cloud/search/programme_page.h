// A programme's page on the search site: it plays one file of the programme, as the play page
// does, and lists the programme's files.
#pragma once

#include <optional>
#include <string>

#include "cloud/library/catalogue.h"

namespace xl::cloud {

class MediaLibrary;

// The site's name, which closes every programme page's title: the program records a played
// programme under the title up to its first ",".
inline constexpr const char* kSearchSiteName = "蜂鸟电视";

// The page in CP936, playing the file with that index (the first when index is negative);
// nothing when the programme has no such file.
std::optional<std::string> ProgrammePage(const MenuProgramme& programme, int index,
                                         const MediaLibrary& library);

}  // namespace xl::cloud
