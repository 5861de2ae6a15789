#!/usr/bin/env bash
# A flood of unknown info hashes against the service, which is told of one real seeder
# (transmission-cli, loopback only, behind a relay that counts the service's calls), then a
# real stream of that seeder's 40 MiB file. Two rounds, each with a fresh service:
#   one address:   200 random hashes in 60 s from 127.0.0.2 (its budget of new torrents binds)
#   20 addresses:  200 random hashes in 60 s from 127.0.1.1-20 (every one is admitted)
# Reported per round: the flood's answers, the real listing's time and the stream's first
# 64 KiB (goal under 2 s) right after the flood, calls to the peer a second (during the flood,
# its worst second, and 60-100 s after it), how long until no torrent without metadata is left
# (goal within 2 minutes), and the service's peak resident memory. A first round without a
# flood is the control. SWARM_FLOOD_ROUNDS=control,one,many picks rounds.
#   bench/cloud/swarm_flood_bench.sh [binary]
# Exits non-zero only when something is broken: wrong bytes or a service that died.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bin="${1:-$top/build/cloud/xinglan-cloud}"
[ -x "$bin" ] || { echo "build xinglan-cloud first: $bin" >&2; exit 1; }
command -v transmission-cli > /dev/null || { echo "transmission-cli is needed" >&2; exit 1; }
# shellcheck source=bench/cloud/lib.sh
. "$here/lib.sh"

mib=40
flood_count=200
flood_seconds=60

start_load=$(load_note)
bench_begin swarm-flood

# The seeder: transmission-cli with DHT, local discovery, peer exchange and port mapping off.
mkdir -p "$work/seed" "$work/seed-config"
random_file "$work/seed/film.webm" "$mib"
mktorrent -l 18 -a http://127.0.0.1:9/announce -o "$work/film.torrent" "$work/seed/film.webm" \
    > /dev/null
hash=$(transmission-show "$work/film.torrent" | sed -n 's/^ *Hash: *//p' | tr a-f A-F)
cat > "$work/seed-config/settings.json" <<JSON
{"dht-enabled": false, "lpd-enabled": false, "pex-enabled": false,
 "port-forwarding-enabled": false, "utp-enabled": false, "speed-limit-up-enabled": false,
 "alt-speed-enabled": false, "bind-address-ipv4": "127.0.0.1", "bind-address-ipv6": "::1"}
JSON
seed_port=$(free_port)
transmission-cli -w "$work/seed" -g "$work/seed-config" -p "$seed_port" -M "$work/film.torrent" \
    > "$work/seeder.out" 2>&1 &
bench_pids+=("$!")
for _ in $(seq 1 300); do
    grep -qs Seeding "$work/seeder.out" && break
    sleep 0.1
done
grep -q Seeding "$work/seeder.out" || { echo "BROKEN: the seeder did not start" >&2; exit 1; }

relay_port=$(free_port)
python3 "$here/peer_counter.py" "$relay_port" "$seed_port" "$work/calls" &
bench_pids+=("$!")
: > "$work/calls"

start_service() {
    rm -rf "$work/cloud-data"
    mkdir -p "$work/cloud-data" "$work/empty-library"
    "$bin" --library "$work/empty-library" --data "$work/cloud-data" --web-port 0 --vod-port 0 \
        --login-port 0 --account-port 0 --movie-port 0 --bt-site-port 0 --bt-port 0 \
        --peer "127.0.0.1:$relay_port" --allow-private-targets on > "$work/cloud.out" 2>&1 &
    cloud_pid=$!
    bench_pids+=("$cloud_pid")
    for _ in $(seq 1 100); do
        grep -qs 'cloud on-demand listing' "$work/cloud.out" && break
        sleep 0.1
    done
    cloud_web=$(sed -n 's|.*program web site *\(http://[^ ]*\)/$|\1|p' "$work/cloud.out")
    cloud_vod=$(sed -n 's|.*cloud on-demand listing *\(http://[^ ]*\)/$|\1|p' "$work/cloud.out")
    [ -n "$cloud_vod" ] || { echo "BROKEN: the service did not start" >&2; cat "$work/cloud.out" >&2; exit 1; }
}

# calls_per_second FROM TO: calls to the peer a second between two epoch times.
calls_per_second() {
    awk -v a="$1" -v b="$2" '$1 >= a && $1 < b {n++} END {printf "%.1f", n / (b - a)}' "$work/calls"
}
worst_second() {
    awk -v a="$1" -v b="$2" '$1 >= a && $1 < b {s[int($1)]++} END {
        m = 0; for (k in s) if (s[k] > m) m = s[k]; print m }' "$work/calls"
}
unresolved() {
    curl -s "$cloud_web/swarm/status.json" | grep -o '"metadata": false' | wc -l
}
report() {
    printf '  %-52s %s\n' "$1" "$2"
}

# round TITLE COUNT SOURCE...: a flood of COUNT hashes and what follows it.
round() {
    local title=$1 count=$2
    shift 2
    start_service
    clear_from=$(date +%s.%N)
    local answers listing_s first_s flood_end left_s gone
    local seconds=$flood_seconds
    [ "$count" -gt 0 ] || seconds=0
    answers=$(python3 "$here/hash_flood.py" "$cloud_vod" "$count" "$seconds" "$@")
    flood_end=$(date +%s.%N)
    alive_or_die "$cloud_pid" "xinglan-cloud"
    listing_s=$(curl -s -m 30 -o "$work/listing" -w '%{time_total}' \
        "$cloud_vod/req_subBT/info_hash/$hash/req_num/1000/req_offset/0")
    # A stream that gets nothing in 60 s, or no media, is a figure; wrong bytes are broken.
    local got
    got=$(curl -s -m 60 -o "$work/first" -r 0-65535 -w '%{http_code} %{time_total}' \
        "$cloud_web/media/$hash/0") || true
    if [ "${got%% *}" = 206 ]; then
        first_s="${got#* } s"
        cmp -s "$work/first" <(head -c 65536 "$work/seed/film.webm") \
            || { echo "BROKEN: the stream answered wrong bytes" >&2; exit 1; }
    else
        first_s="status ${got%% *} after ${got#* } s, $(stat -c %s "$work/first" 2>/dev/null || echo 0) bytes"
    fi
    grep -q '"index": 0' "$work/listing" || listing_s="$listing_s (no files)"
    gone="still there after 150 s"
    for _ in $(seq 1 150); do
        if [ "$(unresolved)" -eq 0 ]; then
            gone="$(echo "$(date +%s.%N) - $flood_end" | bc | xargs printf '%.0f') s"
            break
        fi
        sleep 1
    done
    # Calls long after the flood, once every leftover should be gone.
    left_s=$(echo "$flood_end + 100" | bc)
    [ "$count" -eq 0 ] || while [ "$(echo "$(date +%s.%N) < $left_s" | bc)" = 1 ]; do sleep 1; done
    echo "$title"
    report "flood answers (status:count)" "$answers"
    report "real listing right after (metadata)" "${listing_s} s"
    report "real stream, first 64 KiB (goal < 2 s)" "$first_s"
    report "calls to the peer a second during the flood" \
        "$(calls_per_second "$clear_from" "$flood_end") (worst second $(worst_second "$clear_from" "$flood_end"))"
    report "calls to the peer a second 60-100 s after it" \
        "$(calls_per_second "$(echo "$flood_end + 60" | bc)" "$left_s")"
    report "torrents without metadata gone (goal < 120 s)" "$gone after the flood"
    report "service peak RSS" "$(($(status_kib "$cloud_pid" VmHWM) / 1024)) MiB"
    kill "$cloud_pid"
    wait "$cloud_pid" 2>/dev/null || true
}

echo "swarm_flood_bench: $flood_count random hashes in $flood_seconds s, a $mib MiB seeder, $(nproc) cores"
echo "$start_load"
only=${SWARM_FLOOD_ROUNDS:-control,one,many}
[[ $only != *control* ]] || round "no flood (control)" 0 127.0.0.2
[[ $only != *one* ]] || round "one address (127.0.0.2)" "$flood_count" 127.0.0.2
many=()
for i in $(seq 1 20); do many+=("127.0.1.$i"); done
[[ $only != *many* ]] || round "20 addresses (127.0.1.1-20)" "$flood_count" "${many[@]}"
