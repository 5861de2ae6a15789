// Lets pending window events run during long work on the window thread.
#pragma once

#include <functional>

namespace xl {

// Empty on workers; the window thread sets one that processes its events.
using PumpHook = std::function<void()>;

}  // namespace xl
