#!/usr/bin/env bash
# Configures and builds into build/ (Release with debug info), warnings as errors.
# Extra arguments go to cmake; XL_BUILD_DIR names another build directory; XL_BUILD_TARGETS
# builds only the targets it names.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${XL_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXL_WERROR=ON "$@" >/dev/null
# XL_BUILD_TARGETS: only these targets (blank-separated); everything when unset.
read -r -a targets <<<"${XL_BUILD_TARGETS:-}"
cmake --build "$dir" --parallel "$(nproc)" ${targets[@]+--target "${targets[@]}"}
