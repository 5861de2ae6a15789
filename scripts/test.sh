#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
cd "$top/build"
# Qt windows under test use the offscreen platform; the web engine runs as root here.
export QTWEBENGINE_DISABLE_SANDBOX=1
ctest --output-on-failure --parallel 2 --timeout 600
