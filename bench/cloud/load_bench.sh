#!/usr/bin/env bash
# xinglan-cloud beside nginx serving the same library, under many players at once:
#   streams: 200 open-ended Range streams of a 64 MiB file together; aggregate throughput
#   seeks:   50 clients each asking 8 Range requests of 4 MiB at seeded random offsets of a
#            100 MiB file, one after another on their connection; first-byte times and CPU time
# Every body is compared with the file. Targets for the service: seek first-byte p99 at most
# nginx's, CPU time at most 1.2x nginx's.
#   bench/cloud/load_bench.sh [binary]
# Exits non-zero only when something is broken: a wrong answer or a server that died.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bin="${1:-$top/build/cloud/xinglan-cloud}"
[ -x "$bin" ] || { echo "build xinglan-cloud first: $bin" >&2; exit 1; }
# shellcheck source=bench/cloud/lib.sh
. "$here/lib.sh"

stream_count=200
stream_mib=64
stream_rounds=2
seek_clients=50
seek_requests=8
seek_mib=4
seek_file_mib=100
seek_rounds=3
seek_seed=1214
# One nginx worker: the clients need the other core, and one event loop with sendfile is the
# peer an event-driven service is held against. Connections: the streams plus headroom.
nginx_workers=${XL_NGINX_WORKERS:-1}
tick=$(getconf CLK_TCK)

start_load=$(load_note)
bench_begin load-bench
lib="$work/library"
mkdir -p "$lib" "$work/seek"
random_file "$lib/stream.webm" "$stream_mib"
random_file "$lib/seek.webm" "$seek_file_mib"
start_cloud "$bin" "$lib" 2
start_nginx "$lib" "$nginx_workers" 1024
mapfile -t nginx_procs < <(with_children "$nginx_pid")
declare -A url=(
    [cloud.stream]=$(cloud_media_url stream.webm) [cloud.seek]=$(cloud_media_url seek.webm)
    [nginx.stream]="$nginx_base/stream.webm" [nginx.seek]="$nginx_base/seek.webm")
declare -A procs=([cloud]="$cloud_pid" [nginx]="${nginx_procs[*]}")
declare -A ticks=([cloud.stream]=0 [nginx.stream]=0 [cloud.seek]=0 [nginx.seek]=0)
declare -A bytes=([cloud]=0 [nginx]=0)
declare -A seconds=([cloud]=0 [nginx]=0)
declare -A rounds=([cloud]="" [nginx]="")
declare -A failed=([cloud]=0 [nginx]=0)
declare -A seek_failed=([cloud]=0 [nginx]=0)
broken=0

# alive SERVER: both servers must outlive every run.
alive() {
    local p
    # shellcheck disable=SC2086
    for p in ${procs[$1]}; do alive_or_die "$p" "$1 ($p)"; done
}

# timed SERVER WHAT COMMAND...: runs COMMAND and adds the server's CPU ticks to ticks[SERVER.WHAT].
timed() {
    local server=$1 what=$2 before after rc=0
    shift 2
    # shellcheck disable=SC2086
    before=$(cpu_ticks ${procs[$server]})
    "$@" || rc=$?
    alive "$server"
    # shellcheck disable=SC2086
    after=$(cpu_ticks ${procs[$server]})
    ticks[$server.$what]=$((ticks[$server.$what] + after - before))
    return $rc
}

# stream_round SERVER ROUND: wrong answers are broken; streams the server let go of are counted.
stream_round() {
    local out="$work/streams.$1.$2" got took lost
    if ! timed "$1" stream nice -n 19 python3 "$here/range_streams.py" "${url[$1.stream]}" \
        "$lib/stream.webm" "$stream_count" > "$out" 2> "$out.err"; then
        echo "BROKEN: $1 streams, round $2:" >&2
        head -5 "$out.err" >&2
        broken=1
    fi
    got=$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' "$out")
    took=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$out")
    lost=$(sed -n 's/.*failed=\([0-9]*\).*/\1/p' "$out")
    bytes[$1]=$((bytes[$1] + ${got:-0}))
    seconds[$1]=$(awk -v a="${seconds[$1]}" -v b="${took:-0}" 'BEGIN {print a + b}')
    rounds[$1]="${rounds[$1]:+${rounds[$1]}, }${took:-?} s"
    failed[$1]=$((failed[$1] + ${lost:-0}))
    grep -h '^failed' "$out.err" | sed "s/^/$1 round $2 /" >> "$work/streams.failures" || true
}

# Seeks: one curl per client, its requests one after another on one connection; the bodies
# go through sha1sum, each request's status, size and first-byte time to a file. The clients
# run niced: a hundred of them would otherwise starve a server with few threads of its share of
# the two cores, and the first-byte times would measure the scheduler, not the server.
python3 "$here/seek_plan.py" "$lib/seek.webm" "$seek_clients" "$seek_requests" \
    $((seek_mib * 1024 * 1024)) "$seek_seed" "$work/seek"
seek_config() {  # SERVER CLIENT
    local range first=1
    while read -r range; do
        [ "$first" = 1 ] || echo next
        first=0
        printf 'url = "%s"\nrange = "%s"\nsilent\nshow-error\nmax-time = 60\n' "${url[$1.seek]}" "$range"
        printf 'write-out = "%%{stderr}%%{http_code} %%{size_download} %%{time_starttransfer}\\n"\n'
    done < "$work/seek/$2.ranges"
}
for server in cloud nginx; do
    for i in $(seq 0 $((seek_clients - 1))); do seek_config "$server" "$i" > "$work/seek/$server.$i.cfg"; done
done
: > "$work/seek/cloud.first"
: > "$work/seek/nginx.first"

# shellcheck disable=SC2317  # run through timed
seek_clients_run() {  # SERVER ROUND
    local i clients=()
    for i in $(seq 0 $((seek_clients - 1))); do
        { nice -n 19 curl -K "$work/seek/$1.$i.cfg" 2> "$work/seek/$1.$2.$i.log" |
            nice -n 19 sha1sum > "$work/seek/$1.$2.$i.got"; } &
        clients+=("$!")
    done
    wait "${clients[@]}" || true  # judged by the checks below
}

# seek_round SERVER ROUND: runs the clients, checks each body and collects first-byte times.
# A request the server let go of (curl status 000) is counted; any other wrong answer, or a
# wrong body when every answer looked right, is broken.
seek_round() {
    local i log wrong=0
    timed "$1" seek seek_clients_run "$1" "$2"
    for i in $(seq 0 $((seek_clients - 1))); do
        log="$work/seek/$1.$2.$i.log"
        awk '$1 == 206 {print $3 * 1000}' "$log" >> "$work/seek/$1.first"
        seek_failed[$1]=$((seek_failed[$1] + $(awk '$1 == "000" {n++} END {print n + 0}' "$log")))
        if awk -v want=$((seek_mib * 1024 * 1024)) -v n="$seek_requests" \
            '/^[0-9][0-9][0-9] / {if ($1 == 206 && $2 == want) ok++; else if ($1 == "000") lost++; else bad++}
             END {exit !(bad == 0 && ok + lost == n)}' "$log"; then
            grep -q '^000 ' "$log" && continue
            cmp -s <(cut -d' ' -f1 "$work/seek/$1.$2.$i.got") "$work/seek/$i.sha1" && continue
        fi
        wrong=$((wrong + 1))
    done
    grep -h '^curl: ' "$work/seek/$1.$2".*.log | sed "s/^/$1 round $2 /" >> "$work/seek.failures" || true
    if [ "$wrong" -gt 0 ]; then
        echo "BROKEN: $1 seeks, round $2: $wrong clients got wrong answers or bytes, e.g." >&2
        grep -hv '^206 ' "$work/seek/$1.$2".*.log | sort | uniq -c | head -5 >&2
        broken=1
    fi
}

for r in $(seq 1 "$stream_rounds"); do  # alternating, so both see the same machine state
    if [ $((r % 2)) = 1 ]; then order="cloud nginx"; else order="nginx cloud"; fi
    for server in $order; do stream_round "$server" "$r"; done
done
for r in $(seq 1 "$seek_rounds"); do
    if [ $((r % 2)) = 1 ]; then order="cloud nginx"; else order="nginx cloud"; fi
    for server in $order; do seek_round "$server" "$r"; done
done
peak=$(status_kib "$cloud_pid" VmHWM)

cpu() { awk -v t="$1" -v k="$tick" 'BEGIN {printf "%.2f", t / k}'; }
rate() { awk -v b="${bytes[$1]}" -v s="${seconds[$1]}" 'BEGIN {printf "%.1f", b / 1048576 / s}'; }
declare -A med p99
for server in cloud nginx; do
    med[$server]=$(median < "$work/seek/$server.first")
    p99[$server]=$(pct 99 < "$work/seek/$server.first")
done

echo "xinglan-cloud beside nginx ($nginx_workers worker, sendfile on) on loopback: $bin"
echo "$start_load"
echo
echo "$stream_count Range streams at once of a $stream_mib MiB file (bytes=OFFSET-, offsets spread evenly)," \
    "every byte checked, $stream_rounds rounds each"
for server in cloud nginx; do
    printf '  %-15s %9s MiB/s   CPU %6s s   %s streams failed   rounds %s\n' \
        "$([ $server = cloud ] && echo xinglan-cloud || echo nginx)" "$(rate $server)" \
        "$(cpu "${ticks[$server.stream]}")" "${failed[$server]}" "${rounds[$server]}"
done
[ -s "$work/streams.failures" ] && sed 's/^/    /' "$work/streams.failures"
awk -v c="$(rate cloud)" -v n="$(rate nginx)" \
    -v tc="${ticks[cloud.stream]}" -v tn="${ticks[nginx.stream]}" \
    'BEGIN {printf "  ratio cloud/nginx  throughput %.2f, CPU %.2f\n", c / n, (tn ? tc / tn : 0)}'
echo
echo "$seek_clients clients at once, each $seek_requests Range requests of $seek_mib MiB at seeded random" \
    "offsets of a $seek_file_mib MiB file, $seek_rounds rounds each ($((seek_clients * seek_requests * seek_rounds))" \
    "requests a server), every body checked"
echo "  first byte (curl time_starttransfer)   median       p99      CPU   failed"
printf '  %-36s %7.1f ms %7.1f ms %6s s %6d\n' xinglan-cloud "${med[cloud]}" "${p99[cloud]}" \
    "$(cpu "${ticks[cloud.seek]}")" "${seek_failed[cloud]}"
printf '  %-36s %7.1f ms %7.1f ms %6s s %6d\n' nginx "${med[nginx]}" "${p99[nginx]}" \
    "$(cpu "${ticks[nginx.seek]}")" "${seek_failed[nginx]}"
[ -s "$work/seek.failures" ] && sort "$work/seek.failures" | uniq -c | head -5 | sed 's/^/    /'
awk -v c="${p99[cloud]}" -v n="${p99[nginx]}" -v tc="${ticks[cloud.seek]}" -v tn="${ticks[nginx.seek]}" 'BEGIN {
    r = c / n; u = tn ? tc / tn : 0
    printf "  ratio cloud/nginx  p99 %.2f (%s <= 1.0), CPU %.2f (%s <= 1.2)\n",
        r, (r <= 1.0 ? "meets" : "misses"), u, (u <= 1.2 ? "meets" : "misses")
}'
echo
echo "xinglan-cloud peak RSS $(awk -v k="$peak" 'BEGIN {printf "%.1f MiB", k / 1024}')"
exit "$broken"
