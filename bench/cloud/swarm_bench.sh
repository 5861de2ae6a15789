#!/usr/bin/env bash
# A torrent the service has never seen, from a local seeder (aria2c) on loopback, found through
# a minimal tracker: the listing's wait for metadata, the time to the first byte of a 200 MB
# file as the play page asks it (bytes=0-), the time for a seek into the middle to answer, the
# whole-file throughput beside aria2c downloading the same torrent from the same seeder, and
# the service's peak resident memory. With SWARM_BENCH_BIG=1 a second run streams 1 GiB and
# reports the peak resident memory then (goal: under 150 MB).
#   bench/cloud/swarm_bench.sh [build dir] [MiB]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="${1:-$top/build}"
mib="${2:-200}"
cloud="$build/cloud/xinglan-cloud"

# die MESSAGE: the reason and, once it has started, the service's last words.
die() {
    echo "$1" >&2
    [ -z "${work:-}" ] || tail -n 20 "$work/cloud.out" >&2 2>/dev/null || true
    exit 1
}
[ -x "$cloud" ] || die "build xinglan-cloud first: $cloud"
command -v aria2c > /dev/null || die "aria2c is needed (apt-get install aria2)"
# shellcheck source=bench/cloud/lib.sh
. "$here/lib.sh"

bench_begin swarm-bench

# Every peer here stays on loopback: no DHT, local discovery, peer exchange or port mapping.
aria_quiet=(--enable-dht=false --enable-dht6=false --bt-enable-lpd=false
            --enable-peer-exchange=false --disable-ipv6=true --summary-interval=0
            --console-log-level=warn --file-allocation=none)

start_tracker() {
    tracker_port=$(free_port)
    python3 "$here/swarm_tracker.py" "$tracker_port" &
    bench_pids+=("$!")
    tracker="http://127.0.0.1:$tracker_port/announce"
}

# start_seeder MIB: a file of MIB MiB, its torrent (1 MiB pieces) and aria2c seeding it.
start_seeder() {
    mkdir -p "$work/seed"
    random_file "$work/seed/film.webm" "$1"
    rm -f "$work/film.torrent"
    mktorrent -l 20 -a "$tracker" -o "$work/film.torrent" "$work/seed/film.webm" > /dev/null
    hash=$(transmission-show "$work/film.torrent" | sed -n 's/^ *Hash: *//p' | tr a-f A-F)
    aria2c "${aria_quiet[@]}" -d "$work/seed" --check-integrity=true --seed-ratio=0.0 \
        --listen-port="$(free_port)" "$work/film.torrent" > "$work/seeder.out" 2>&1 &
    bench_pids+=("$!")
    sleep 2  # aria2c checks the file before it announces; the service retries in any case
}

start_service() {
    mkdir -p "$work/cloud-data" "$work/empty-library"
    "$cloud" --library "$work/empty-library" --data "$work/cloud-data" --web-port 0 --vod-port 0 \
        --login-port 0 --account-port 0 --movie-port 0 --bt-site-port 0 --bt-port 0 \
        --tracker "$tracker" > "$work/cloud.out" 2>&1 &
    cloud_pid=$!
    bench_pids+=("$cloud_pid")
    local _
    for _ in $(seq 1 100); do
        grep -q 'cloud on-demand listing' "$work/cloud.out" && break
        sleep 0.1
    done
    cloud_web=$(sed -n 's|.*program web site *\(http://[^ ]*\)/$|\1|p' "$work/cloud.out")
    cloud_vod=$(sed -n 's|.*cloud on-demand listing *\(http://[^ ]*\)/$|\1|p' "$work/cloud.out")
    [ -n "$cloud_vod" ] || die "the service did not start"
}

start_tracker
start_seeder "$mib"
start_service
media="$cloud_web/media/$hash/0"
size=$((mib * 1024 * 1024))
middle=$((size / 2))

listing_s=$(curl -s -o "$work/listing" -w '%{time_total}' \
    "$cloud_vod/req_subBT/info_hash/$hash/req_num/1000/req_offset/0")
grep -q '"index": 0' "$work/listing" || die "no metadata: $(head -c 200 "$work/listing")"

# The play page's first request, then a seek into the middle: time to the first byte of each.
first_s=$(curl -s -m 60 -o /dev/null -r 0-65535 -w '%{time_total}' "$media") \
    || die "the first request got no answer within 60 s"
seek_s=$(curl -s -m 60 -o "$work/seek" -r "$middle-$((middle + 65535))" -w '%{time_total}' "$media") \
    || die "the seek got no answer within 60 s"
cmp "$work/seek" <(tail -c +$((middle + 1)) "$work/seed/film.webm" | head -c 65536) \
    || die "the seek answered wrong bytes"

# The whole file from the service, then the same torrent by aria2c from the same seeder. The
# service starts again with an empty cache: the requests above have already fetched some.
kill "$cloud_pid"
wait "$cloud_pid" 2>/dev/null || true
rm -rf "$work/cloud-data"
start_service
media="$cloud_web/media/$hash/0"
curl -s -o /dev/null "$cloud_vod/req_subBT/info_hash/$hash/req_num/1000/req_offset/0"
whole_s=$(curl -sS -m 600 -o "$work/whole" -w '%{time_total}' "$media") \
    || die "the whole-file stream stalled"
cmp "$work/whole" "$work/seed/film.webm" || die "the stream answered wrong bytes"
rm -f "$work/whole"
mkdir -p "$work/aria"
aria_start=$(date +%s.%N)
aria2c "${aria_quiet[@]}" -d "$work/aria" --seed-time=0 --listen-port="$(free_port)" \
    "$work/film.torrent" > "$work/aria.out" 2>&1
aria_s=$(echo "$(date +%s.%N) - $aria_start" | bc)
peak_kib=$(status_kib "$cloud_pid" VmHWM)

report() {
    printf '%-44s %s\n' "$1" "$2"
}
echo "swarm_bench: $mib MiB from a local aria2c seeder, $(nproc) cores"
report "listing of an unseen hash (metadata)" "${listing_s} s"
report "first 64 KiB, bytes=0- (goal < 1 s)" "${first_s} s"
report "first 64 KiB of a seek to the middle" "${seek_s} s"
report "whole file: service" "$(echo "scale=1; $mib / $whole_s" | bc) MiB/s (${whole_s} s)"
report "whole file: aria2c" "$(echo "scale=1; $mib / $aria_s" | bc) MiB/s (${aria_s} s)"
report "ratio service / aria2c" "$(echo "scale=2; $aria_s / $whole_s" | bc)"
report "service peak RSS, whole-file stream" "$((peak_kib / 1024)) MiB"

if [ "${SWARM_BENCH_BIG:-0}" = 1 ]; then
    kill "$cloud_pid"
    rm -rf "$work/seed" "$work/cloud-data" "$work/aria"
    start_seeder 1024
    start_service
    curl -s -o /dev/null "$cloud_vod/req_subBT/info_hash/$hash/req_num/1000/req_offset/0"
    got=$(curl -sS -m 900 -o /dev/null -w '%{size_download} %{time_total}' \
        "$cloud_web/media/$hash/0") || die "the 1 GiB stream stalled"
    [ "${got%% *}" = $((1024 * 1024 * 1024)) ] || die "the 1 GiB stream ended short: $got"
    report "1 GiB stream" "$(echo "scale=1; 1024 / ${got#* }" | bc) MiB/s (${got#* } s)"
    report "1 GiB stream: service peak RSS (goal < 150)" \
        "$(($(status_kib "$cloud_pid" VmHWM) / 1024)) MiB"
fi
