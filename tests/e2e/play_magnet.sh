#!/usr/bin/env bash
# play_magnet.sh CLOUD VOD [SCREENSHOT]: both real programs on a display. The cloud runs on its
# default ports (an already running one is used as it is), the program from a temporary program
# directory. A second start hands over the info hash of the cloud's first sample; the play page's
# reports to the cloud must then show the video playing. SCREENSHOT, when given, receives a
# picture of the screen while it plays.
set -euo pipefail
cloud=$1
vod=$2
shot=${3:-}
source "$(dirname "$0")/lib.sh"

start_cloud "$cloud"
curl -sf "$web/start.html" -o "$work/start.html"
hash=$(grep -o -m1 'btih:[0-9A-F]\{40\}' "$work/start.html" | head -n1 | cut -d: -f2)
[ -n "$hash" ] || fail "no sample magnet on the start page"
before=$(events_now)
start_vod "$vod" "$work/prog"

timeout 180 "$work/prog/xinglan-vod" "$hash" || fail "the hand-off was not acknowledged"

wait_for 60 playing_since "$before" "$hash" || fail "no playing report with t > 0 for $hash"
echo "playing: $(curl -sf "$web/events" | grep "$hash" | tail -n1)"

if [ -n "$shot" ]; then
    sleep 1
    import -window root "$shot"
    echo "screenshot: $shot"
fi
