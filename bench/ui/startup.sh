#!/usr/bin/env bash
# startup.sh [RUNS]: time from process start to the start page loaded, and resident memory then,
# for the program's window (a fresh program directory each run) beside a bare web view loading
# the same page. Needs a build in build/ (or BUILD=dir); runs under Xvfb when there is no display.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$top/build}
runs=${1:-5}
probe=$build/bench/ui/startup_probe
cloud=$build/cloud/xinglan-cloud
web=http://127.0.0.1:18600

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
work=$(mktemp -d)
cloud_pid=
trap '[ -z "$cloud_pid" ] || kill "$cloud_pid"; rm -rf "$work"' EXIT
if ! curl -sf "$web/events" -o /dev/null; then
    "$cloud" --data "$work/data" >/dev/null 2>&1 &
    cloud_pid=$!
    for _ in $(seq 150); do curl -sf "$web/events" -o /dev/null && break; sleep 0.2; done
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() {
    local mode=$1 out times=() mains=() totals=()
    for i in $(seq "$runs"); do
        mkdir -p "$work/$mode$i"
        local t0
        t0=$(date +%s%3N)
        out=$("$probe" "$mode" "$work/$mode$i" 2>/dev/null)
        read -r loaded main total <<<"$out"
        times+=($((loaded - t0)))
        mains+=("$main")
        totals+=("$total")
    done
    printf '%-8s start→loaded median %5d ms   RSS main %6d KiB   with engine processes %7d KiB\n' \
        "$mode" "$(printf '%s\n' "${times[@]}" | median)" \
        "$(printf '%s\n' "${mains[@]}" | median)" "$(printf '%s\n' "${totals[@]}" | median)"
}

echo "$runs runs each, medians:"
measure bare
measure program
