#!/usr/bin/env bash
# Streams a 100 MiB library file with Range requests from xinglan-cloud and the same file from
# nginx (a user process on a loopback port), both fetched by curl in one run, and reports the
# throughput of each, their ratio and the service's peak resident memory.
#   bench/cloud/stream_bench.sh [build dir] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="${1:-$top/build}"
runs="${2:-5}"
cloud="$build/cloud/xinglan-cloud"
[ -x "$cloud" ] || { echo "build xinglan-cloud first: $cloud" >&2; exit 1; }
# shellcheck source=bench/cloud/lib.sh
. "$here/lib.sh"

start_load=$(load_note)
bench_begin stream-bench
mkdir -p "$work/library"
random_file "$work/library/big.webm" 100
start_cloud "$cloud" "$work/library" 1
cloud_url=$(cloud_media_url big.webm)
start_nginx "$work/library" 1 64
nginx_url="$nginx_base/big.webm"

# Both answer the same bytes for an open range.
cmp <(curl -s -H 'Range: bytes=1000000-' "$cloud_url") <(curl -s -H 'Range: bytes=1000000-' "$nginx_url") \
    || { echo "answers differ" >&2; exit 1; }

# One fetch: bytes per second for the open range a video element asks first.
fetch() { curl -s -o /dev/null -H 'Range: bytes=0-' -w '%{speed_download}\n' "$1"; }

: > "$work/cloud.speeds"
: > "$work/nginx.speeds"
for _ in $(seq 1 "$runs"); do  # interleaved, so both see the same machine load
    fetch "$cloud_url" >> "$work/cloud.speeds"
    fetch "$nginx_url" >> "$work/nginx.speeds"
done
cloud_bps=$(median < "$work/cloud.speeds")
nginx_bps=$(median < "$work/nginx.speeds")
peak_kib=$(status_kib "$cloud_pid" VmHWM)

awk -v c="$cloud_bps" -v n="$nginx_bps" -v r="$runs" -v rss="$peak_kib" 'BEGIN {
    printf "100 MiB file, Range bytes=0-, median of %d fetches by curl on loopback\n", r
    printf "  xinglan-cloud  %8.1f MiB/s\n", c / 1048576
    printf "  nginx          %8.1f MiB/s\n", n / 1048576
    printf "  ratio cloud/nginx  %.2f\n", c / n
    printf "  xinglan-cloud peak RSS  %.1f MiB\n", rss / 1024
}'
echo "$start_load"
