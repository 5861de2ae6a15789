#!/usr/bin/env bash
# A plain Release build (-O3) of everything with warnings as errors, so the optimiser's extra
# analysis must find nothing either, and every test run against it. Build directory:
# build-ci-release/. XL_RELEASE_TESTS=0 only builds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${XL_BUILD_DIR:-$top/build-ci-release}
bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXL_WERROR=ON "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
[ "${XL_RELEASE_TESTS:-1}" = 1 ] || exit 0
cd "$dir"
export QTWEBENGINE_DISABLE_SANDBOX=1
ctest --output-on-failure --parallel 2 --timeout 600
