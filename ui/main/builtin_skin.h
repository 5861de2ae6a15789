// The skin the program carries: our own skin package around the style sheet in the resources.
#pragma once

#include "platform/text.h"

namespace xl {

// The skin applied at start and again when the window returns to full mode.
Bytes BuiltinSkin();
// The package written as "SkinH_EL.dll" next to the program when it is missing.
Bytes SkinLibraryPackage();

}  // namespace xl
