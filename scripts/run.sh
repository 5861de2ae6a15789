#!/usr/bin/env bash
# Sets up, builds and starts xinglan-cloud on its loopback defaults.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
echo "Starting xinglan-cloud (the desktop program xinglan-vod is not built yet)."
exec "$top/build/cloud/xinglan-cloud"
