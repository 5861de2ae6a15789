#!/usr/bin/env bash
# Many viewers of one converted file, each figure beside nginx serving finished segments:
#   viewers  N paced viewers (10, 50, 200) of a 10-minute transcoded file (640x360 MPEG-4 in
#            AVI), spread over the file, each on its own connection playing in real time for
#            60 s (paced_viewers.py): segments late by more than 2 s, unanswered, p50/p99.
#            nginx serves the same pacing from segments ffmpeg's hls muxer made once.
#   wrk      the finished conversion (every segment fetched once first) read as fast as
#            possible: wrk, 100 connections for 15 s, cycling through the segment addresses
#            (cycle_paths.lua), beside nginx serving those very files: requests/s and p99.
#   bench/cloud/viewers_bench.sh [build dir] [modes, default viewers,wrk]
# VIEWERS_BENCH_COUNTS ("10 50 200"), VIEWERS_BENCH_SECONDS (60), VIEWERS_BENCH_MINUTES (10).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="${1:-$top/build}"
modes=",${2:-viewers,wrk},"
counts="${VIEWERS_BENCH_COUNTS:-10 50 200}"
window="${VIEWERS_BENCH_SECONDS:-60}"
minutes="${VIEWERS_BENCH_MINUTES:-10}"
cloud="$build/cloud/xinglan-cloud"
# shellcheck source=bench/cloud/lib.sh
. "$here/lib.sh"
# shellcheck source=bench/cloud/hls_lib.sh
. "$here/hls_lib.sh"
[ -x "$cloud" ] || die "build xinglan-cloud first: $cloud"
for p in ffmpeg nginx curl python3; do
    command -v "$p" > /dev/null || [ -x "/usr/sbin/$p" ] || die "$p is needed"
done
[[ $modes != *,wrk,* ]] || command -v wrk > /dev/null || die "wrk is needed (scripts/setup.sh)"

start_load=$(load_note)
run_start=$(date +%s)
bench_begin viewers-bench
trap hls_end EXIT
seconds=$((minutes * 60))
count=$(segment_count "$seconds")
# As many nginx workers as the service has event threads (its default: half the cores).
workers=$(($(nproc) / 2 > 0 ? $(nproc) / 2 : 1))

note "making a ${minutes}-minute 640x360 MPEG-4/MP3 AVI, which the service transcodes"
mkdir -p "$work/lib"
gen_start=$(date +%s)
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=640x360:rate=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$seconds" -c:v mpeg4 -q:v 4 -g 50 \
    -c:a libmp3lame -b:a 128k "$work/lib/movie.avi"
chmod 644 "$work/lib/movie.avi"
gen_s=$(($(date +%s) - gen_start))

stop_nginx() {
    kill "$nginx_pid"
    wait "$nginx_pid" 2> /dev/null || true
    forget "$nginx_pid"
}

# viewers TEMPLATE N NAME: runs the paced viewers, leaves their JSON in $work/NAME.json.
viewers() {
    python3 "$here/paced_viewers.py" "$1" "$count" "$2" "$window" "$work/$3.json" ||
        die "the viewers failed"
}

# ---- viewers ----------------------------------------------------------------------------------
if [[ $modes == *,viewers,* ]]; then
    note "segments of the whole file made once by ffmpeg's hls muxer (the service's transcode options)"
    mkdir -p "$work/peer/ff"
    nice -n 10 ffmpeg -nostdin -hide_banner -loglevel error -i "$work/lib/movie.avi" \
        -map_metadata -1 -map_chapters -1 -sn -dn -map 0:v:0 -map 0:a:0 -c:v libx264 \
        -preset veryfast -crf 23 -pix_fmt yuv420p -profile:v high \
        -vf "scale=w='min(iw,1920)':h=-2" -force_key_frames "expr:gte(t,n_forced*$seg.000)" \
        -sc_threshold 0 -c:a aac -ac 2 -b:a 160k -f hls -hls_time "$seg.000" \
        -hls_segment_type mpegts -hls_segment_filename "$work/peer/ff/%d.ts" -hls_list_size 0 \
        -y "$work/peer/ff/index.m3u8"
    chmod -R a+rX "$work/peer"
    start_nginx "$work/peer" "$workers" 1024
    for n in $counts; do
        note "$n paced viewers for $window s: nginx"
        viewers "$nginx_base/ff/{n}.ts" "$n" "nginx-$n"
        note "$n paced viewers for $window s: a fresh xinglan-cloud"
        start_service "$work/lib" 1
        info movie.avi transcode
        viewers "$svc_web${base}{n}.ts" "$n" "ours-$n"
        curl -s -m 5 "$svc_web/conversions.json" > "$work/conv-$n.json" || true
        stop_service
    done
    stop_nginx
fi

# ---- wrk --------------------------------------------------------------------------------------
if [[ $modes == *,wrk,* ]]; then
    note "the whole conversion fetched once, in order"
    start_service "$work/lib" 1
    info movie.avi transcode
    mkdir -p "$work/copy$base"
    fetch_start=$(date +%s.%N)
    codes=$(curl -sS -m 900 -w '%{http_code}\n' -o "$work/copy$base#1.ts" \
        "$svc_web${base}[0-$((count - 1))].ts") || die "a segment of $base got no answer"
    fetch_s=$(awk -v a="$fetch_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    [ "$(grep -c '^200$' <<< "$codes")" = "$count" ] ||
        die "segments of $base answered $(sort <<< "$codes" | uniq -c | tr '\n' ' ')"
    for i in $(seq 0 $((count - 1))); do echo "$base$i.ts"; done > "$work/paths.txt"
    copy_mib=$(du -sm "$work/copy" | cut -f1)
    chmod -R a+rX "$work/copy"
    start_nginx "$work/copy" "$workers" 1024
    wrk_run() {  # wrk_run URL NAME
        wrk -t 4 -c 100 -d 15s --timeout 10s -s "$here/cycle_paths.lua" "$1" -- \
            "$work/paths.txt" > "$work/wrk-$2.out" 2>&1 || die "wrk failed: $(cat "$work/wrk-$2.out")"
        grep '^XL_WRK' "$work/wrk-$2.out" > /dev/null || die "wrk said: $(cat "$work/wrk-$2.out")"
    }
    note "wrk, 100 connections for 15 s: nginx, then xinglan-cloud"
    wrk_run "$nginx_base" nginx
    wrk_run "$svc_web" ours
    stop_nginx
    stop_service
fi

# ---- report -----------------------------------------------------------------------------------
echo "viewers_bench: ${minutes}-minute 640x360 MPEG-4 AVI ($count segments of $seg s, made in" \
    "${gen_s} s), $(nproc) cores, nginx with $workers workers, $(date +%F)," \
    "run took $(($(date +%s) - run_start)) s"
echo "$start_load"
if [[ $modes == *,viewers,* ]]; then
    echo "Paced viewers for $window s each, spread over the file and over the first 2 s; the first 3"
    echo "segments at once, then one every 2 s; late: a segment ending > 2 s after it was due."
    read -r -a count_list <<< "$counts"
    python3 - "$work" "${count_list[@]}" <<'PY'
import json, os, sys
work, counts = sys.argv[1], sys.argv[2:]
fmt = "  %-8s %-14s %9s %6s %11s %9s %9s %11s"
print(fmt % ("viewers", "server", "requests", "late", "unanswered", "p50", "p99", "startup p50"))
def s(v):
    return "-" if v is None else "%.3f s" % v
for n in counts:
    for name, label in (("ours", "xinglan-cloud"), ("nginx", "nginx")):
        path = os.path.join(work, "%s-%s.json" % (name, n))
        r = json.load(open(path))
        print(fmt % (n, label, r["requests"], r["late"], r["unanswered"], s(r["latency_p50_s"]),
                     s(r["latency_p99_s"]), s(r["startup_p50_s"])))
    other = {k: v for k, v in json.load(open(os.path.join(work, "ours-%s.json" % n)))["statuses"].items()
             if k != "200"}
    if other:
        print("  %-8s   xinglan-cloud answers other than 200: %s" % ("", other))
PY
fi
if [[ $modes == *,wrk,* ]]; then
    echo "The finished conversion ($copy_mib MiB, fetched once in $fetch_s s), wrk -t 4 -c 100 -d 15s"
    echo "cycling through its $count segment addresses; nginx serves the same files."
    python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
def read(name):
    line = open(os.path.join(work, "wrk-%s.out" % name)).read().split("XL_WRK", 1)[1].split("\n")[0]
    return dict(kv.split("=") for kv in line.split())
ours, nginx = read("ours"), read("nginx")
fmt = "  %-14s %11s %10s %10s %9s %10s %8s"
print(fmt % ("server", "requests/s", "MiB/s", "p50", "p99", "non-2xx", "errors"))
for label, r in (("xinglan-cloud", ours), ("nginx", nginx)):
    print(fmt % (label, r["rps"], r["mib_s"], r["p50_ms"] + " ms", r["p99_ms"] + " ms", r["non2xx"], r["errors"]))
print("  ratio ours / nginx: requests/s %.3g, p99 %.3g" % (
    float(ours["rps"]) / float(nginx["rps"]), float(ours["p99_ms"]) / max(float(nginx["p99_ms"]), 1e-9)))
PY
fi
