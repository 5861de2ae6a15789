#!/usr/bin/env bash
# Sets up, builds, starts xinglan-cloud and then xinglan-vod against it.
# Without a display ($DISPLAY empty) both run under Xvfb: the program plays the cloud's sample
# magnet (handed over by a second start, as a desktop would) and a screenshot is saved.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
# Only the two programs: tests and benchmarks are scripts/test.sh's.
XL_BUILD_TARGETS="xinglan-cloud xinglan-vod" bash "$top/scripts/build.sh"
cloud=$top/build/cloud/xinglan-cloud
vod=$top/build/program/xinglan-vod
web=http://127.0.0.1:18600

if [ -z "${DISPLAY:-}" ]; then
    shot=$top/build/run-screenshot.png
    echo "No display: running xinglan-cloud and xinglan-vod under Xvfb with the sample magnet."
    xvfb-run -a -s "-screen 0 1280x800x24" \
        bash "$top/tests/e2e/play_magnet.sh" "$cloud" "$vod" "$shot"
    echo "Screenshot of the playing window: $shot"
    exit 0
fi

cloud_pid=
stop_cloud() { [ -z "$cloud_pid" ] || kill "$cloud_pid" 2>/dev/null || true; }
trap stop_cloud EXIT
if curl -sf "$web/events" -o /dev/null; then
    echo "xinglan-cloud already runs on $web"
else
    echo "Starting xinglan-cloud."
    # Seeders and ftp servers one tries this with are on this machine.
    "$cloud" --allow-private-targets on &
    cloud_pid=$!
    for _ in $(seq 150); do
        curl -sf "$web/events" -o /dev/null && break
        sleep 0.2
    done
fi
echo "Starting xinglan-vod; paste a magnet link from the start page into the link box and press 播放."
"$vod"
