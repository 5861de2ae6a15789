// A window whose modal box is open stays on screen. Minimised, it would take the box with it
// while the box still blocks every other window of the program, which then ignores all clicks.
#pragma once

class QWidget;

namespace xl::qt {

// From now on, whenever window is minimised while a modal box of its own is open, it comes
// back at once with the box in front.
void KeepModalBoxesReachable(QWidget* window);

}  // namespace xl::qt
