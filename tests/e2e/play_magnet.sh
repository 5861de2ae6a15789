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
# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}

if curl -sf "$web/events" >/dev/null; then
    echo "using the xinglan-cloud already running on $web"
    curl -sf "$web/start.html" -o "$work/start.html"
else
    "$cloud" --data "$work/data" >"$work/cloud.log" 2>&1 &
    pids+=($!)
    wait_for 30 curl -sf "$web/events" -o /dev/null || fail "xinglan-cloud did not come up"
    curl -sf "$web/start.html" -o "$work/start.html"
fi
hash=$(grep -o -m1 'btih:[0-9A-F]\{40\}' "$work/start.html" | head -n1 | cut -d: -f2)
[ -n "$hash" ] || fail "no sample magnet on the start page"
# Only reports after this point count (the service keeps its last 200).
before=$(curl -sf "$web/events" | wc -l)
[ "$before" -lt 200 ] || before=0

mkdir "$work/prog"
cp "$vod" "$work/prog/xinglan-vod"
"$work/prog/xinglan-vod" >"$work/vod.log" 2>&1 &
vod_pid=$!
pids+=($vod_pid)
# Start-up writes the skin package first; by then the instance is claimed and listening.
wait_for 30 test -f "$work/prog/SkinH_EL.dll" ||
    fail "xinglan-vod did not start (is another instance running for this user?)"
kill -0 "$vod_pid" 2>/dev/null || fail "xinglan-vod ended at once: another instance runs"

timeout 180 "$work/prog/xinglan-vod" "$hash" || fail "the hand-off was not acknowledged"

playing() {
    curl -sf "$web/events" | tail -n +$((before + 1)) |
        awk -v h="$hash" '$1 == "playing" && index($2, h) && $3 + 0 > 0 { ok = 1 } END { exit !ok }'
}
wait_for 60 playing || fail "no playing report with t > 0 for $hash"
echo "playing: $(curl -sf "$web/events" | grep "$hash" | tail -n1)"

if [ -n "$shot" ]; then
    sleep 1
    import -window root "$shot"
    echo "screenshot: $shot"
fi
