#!/usr/bin/env bash
# Sets up, builds and runs every test. XL_BUILD_DIR names another build directory than build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${XL_BUILD_DIR:-$top/build}
bash "$top/scripts/setup.sh"
XL_BUILD_DIR=$dir bash "$top/scripts/build.sh"
cd "$dir"
# Qt windows under test use the offscreen platform; the web engine runs as root here.
export QTWEBENGINE_DISABLE_SANDBOX=1
ctest --output-on-failure --parallel 2 --timeout 600
