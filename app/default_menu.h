// The data files start-up writes when they are missing: the local side menu and the play
// record file with its one blank line.
#pragma once

#include <string>

#include "platform/text.h"

namespace xl {

// The 143-line local menu: seven framed groups of entries, every label 22 bytes, no line break
// after the last line. The outside entries open the build's outside page settings.
Text DefaultMenuText();

// One blank line that does nothing.
Text DefaultPlayRecordText();

// Writes "http" and then "bfjl" in the program folder, each only when it is missing. A write
// that fails is left alone: the side menu then downloads its menu, and nothing is recorded.
void WriteDefaultDataFiles(const std::string& program_dir);

}  // namespace xl
