// The always-on-top rule: a handler that brings the window forward while the pin button is off
// switches always-on-top on first; playing switches it off again at its end.
#pragma once

#include "links/main_controls.h"

namespace xl {

bool PinIsOff(const MainControls& controls);
// Switches always-on-top on when the pin is off (bring the window to the front).
void RaiseIfUnpinned(MainControls& controls);
// Switches always-on-top off when the pin is off (back to normal stacking).
void LowerIfUnpinned(MainControls& controls);

}  // namespace xl
