#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: quick when all are there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v '^#' "$here/packages.txt" | sed '/^\s*$/d')

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm comes with Node.js where that was installed from elsewhere; Debian's npm only when absent.
command -v npm >/dev/null || missing+=(npm)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The play page's HLS player (hls.js) comes from the npm registry, pinned by the lock file; the
# build copies it into the service's assets.
player=$here/../cloud/web/player
if [ ! -f "$player/node_modules/.package-lock.json" ] ||
    ! cmp -s "$player/package-lock.json" "$player/node_modules/.xl-installed-lock"; then
    (cd "$player" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    cp "$player/package-lock.json" "$player/node_modules/.xl-installed-lock"
fi
