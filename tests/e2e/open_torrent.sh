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
web=http://127.0.0.1:18600

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }; done
    exit 1
}
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}
command -v gio >/dev/null || { echo "gio is not installed: skipped"; exit 0; }

# A service already running keeps its torrents in the user's real data folder.
outer_data=${XDG_DATA_HOME:-$HOME/.local/share}
# The desktop of this run only: its own user folders, and of the system's only the MIME types.
export XDG_DATA_HOME=$work/xdg/data XDG_CONFIG_HOME=$work/xdg/config
export XDG_DATA_DIRS=$work/xdg/system XDG_CONFIG_DIRS=$work/xdg/system-config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_DIRS" "$XDG_CONFIG_DIRS"
ln -s /usr/share/mime "$XDG_DATA_DIRS/mime"

if curl -sf "$web/events" >/dev/null; then
    torrents=$outer_data/xinglan-cloud/torrents
    echo "using the xinglan-cloud already running on $web"
else
    "$cloud" --data "$work/data" >"$work/cloud.log" 2>&1 &
    pids+=($!)
    wait_for 30 curl -sf "$web/events" -o /dev/null || fail "xinglan-cloud did not come up"
    torrents=$work/data/torrents
fi
first=$(ls "$torrents"/*.torrent 2>/dev/null | head -n1)
[ -n "$first" ] || fail "no library torrent in $torrents"
cp "$first" "$work/种子 文件.torrent"
before=$(curl -sf "$web/events" | wc -l)
[ "$before" -lt 200 ] || before=0

prog="$work/星澜 程序"
mkdir "$prog"
cp "$vod" "$prog/xinglan-vod"
"$prog/xinglan-vod" >"$work/vod.log" 2>&1 &
vod_pid=$!
pids+=($vod_pid)
wait_for 30 test -f "$prog/SkinH_EL.dll" ||
    fail "xinglan-vod did not start (is another instance running for this user?)"
kill -0 "$vod_pid" 2>/dev/null || fail "xinglan-vod ended at once: another instance runs"

"$probe" "$prog/xinglan-vod" "$icon" || fail "the association failed"
[ "$(gio mime application/x-bittorrent | head -n1)" = \
  "Default application for “application/x-bittorrent”: xinglan-vod.desktop" ] ||
    fail "gio does not name the entry: $(gio mime application/x-bittorrent)"
gio open "$work/种子 文件.torrent" || fail "gio open failed"

playing() {
    curl -sf "$web/events" | tail -n +$((before + 1)) |
        awk '$1 == "playing" && $2 ~ /^\/media\// && $3 + 0 > 0 { ok = 1 } END { exit !ok }'
}
wait_for 90 playing || fail "the opened torrent did not play"
echo "playing: $(curl -sf "$web/events" | tail -n1)"
