// Running a helper tool whose work is a nicety: its output unread, its time bounded.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace xl {

// Runs args[0], looked up on PATH, with args as they are (no shell), input and output on
// /dev/null, and waits for it at most timeout before it is killed. A tool that is missing,
// fails or is killed is not reported: the callers lose no more than a cache kept up to date.
void RunToolQuietly(std::vector<std::string> args, std::chrono::milliseconds timeout);

}  // namespace xl
