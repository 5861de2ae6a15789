#!/usr/bin/env bash
# Configures and builds into build/ (Release with debug info), warnings as errors.
# Extra arguments go to cmake; XL_BUILD_DIR names another build directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${XL_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXL_WERROR=ON "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
