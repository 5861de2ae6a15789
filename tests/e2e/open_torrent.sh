#!/usr/bin/env bash
# open_torrent.sh CLOUD VOD PROBE ICON: a torrent opened through the desktop plays in the running
# program. The program is associated with torrent files for a user of the run's own (temporary
# XDG folders), from a folder whose name has blanks and Chinese characters; `gio open` on a
# torrent then starts a second copy with the file's path, which hands it to the running one.
set -euo pipefail
cloud=$1
vod=$2
probe=$3
icon=$4
source "$(dirname "$0")/lib.sh"
command -v gio >/dev/null || { echo "gio is not installed: skipped"; exit 0; }

# A service already running keeps its torrents in the user's real data folder.
outer_data=${XDG_DATA_HOME:-$HOME/.local/share}
# The desktop of this run only: its own user folders, and of the system's only the MIME types.
export XDG_DATA_HOME=$work/xdg/data XDG_CONFIG_HOME=$work/xdg/config
export XDG_DATA_DIRS=$work/xdg/system XDG_CONFIG_DIRS=$work/xdg/system-config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_DIRS" "$XDG_CONFIG_DIRS"
ln -s /usr/share/mime "$XDG_DATA_DIRS/mime"

start_cloud "$cloud"
torrents=${cloud_data:-$outer_data/xinglan-cloud}/torrents
first=$(ls "$torrents"/*.torrent 2>/dev/null | head -n1)
[ -n "$first" ] || fail "no library torrent in $torrents"
cp "$first" "$work/种子 文件.torrent"
before=$(events_now)

prog="$work/星澜 程序"
start_vod "$vod" "$prog"

"$probe" "$prog/xinglan-vod" "$icon" || fail "the association failed"
[ "$(gio mime application/x-bittorrent | head -n1)" = \
  "Default application for “application/x-bittorrent”: xinglan-vod.desktop" ] ||
    fail "gio does not name the entry: $(gio mime application/x-bittorrent)"
gio open "$work/种子 文件.torrent" || fail "gio open failed"

wait_for 90 playing_since "$before" || fail "the opened torrent did not play"
echo "playing: $(curl -sf "$web/events" | tail -n1)"
