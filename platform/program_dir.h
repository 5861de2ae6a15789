#pragma once

#include <string>

namespace xl {

// The directory of the running executable, without trailing separator.
std::string ExecutableDir();

}  // namespace xl
