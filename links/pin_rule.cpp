/*
 * Compares the caption byte for byte with the CP936 off text; any other caption leaves the
 * window's stacking unchanged.
 */
#include "links/pin_rule.h"

#include "links/link_texts.h"

namespace xl {

bool PinIsOff(const MainControls& controls) {
    return controls.PinCaption() == PinOffCaption();
}

void RaiseIfUnpinned(MainControls& controls) {
    if (PinIsOff(controls)) controls.SetAlwaysOnTop(true);
}

void LowerIfUnpinned(MainControls& controls) {
    if (PinIsOff(controls)) controls.SetAlwaysOnTop(false);
}

}  // namespace xl
