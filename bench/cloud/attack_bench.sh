#!/usr/bin/env bash
# xinglan-cloud under two hostile client patterns from loopback, while a fresh curl fetches the
# notice page once a second: how long the notice takes and how much memory the service holds.
#   slow-byte:    300 connections each send a header that never ends, one byte every 3 s
#   header flood: 16 connections each send header lines as fast as the service reads them
# The attackers open a new connection for each one the service cuts, so the count stays up.
# The flood's "sent" is what the attackers' sockets took: a service that reads all of it, or
# socket buffers that fill before a cut one's reset comes back.
# Targets: notice page under 100 ms, service under 100 MB resident.
#   bench/cloud/attack_bench.sh [binary]
# Exits non-zero only when something is broken: a wrong notice page or a service that died.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bin="${1:-$top/build/cloud/xinglan-cloud}"
[ -x "$bin" ] || { echo "build xinglan-cloud first: $bin" >&2; exit 1; }
# shellcheck source=bench/cloud/lib.sh
. "$here/lib.sh"

samples=20           # notice fetches per attack, one a second, each on a fresh connection
notice_timeout=40    # per fetch
slow_count=300
slow_interval=3
flood_count=16
flood_line=256       # bytes per header line
flood_seconds=30
# The flood grows an unbounded server by hundreds of MB a second; it stops early at this
# resident size so the machine's other users keep their memory. Far above the target anyway.
rss_cap_mib=${XL_ATTACK_RSS_CAP_MIB:-2048}

start_load=$(load_note)
bench_begin attack-bench
mkdir -p "$work/library"
random_file "$work/library/clip.webm" 1
start_cloud "$bin" "$work/library" 1
notice_url="$cloud_web/notice.html"
web_port=${cloud_web##*:}
curl -sf -o "$work/notice.ref" "$notice_url" || { echo "BROKEN: no notice page" >&2; exit 1; }

mib() { awk -v k="$1" 'BEGIN {printf "%.1f MiB", k / 1024}'; }
rss_verdict() {  # KiB against 100 MB
    awk -v k="$1" 'BEGIN {print (k * 1024 < 100e6 ? "meets < 100 MB" : "misses < 100 MB")}'
}
clear_peak() { echo 5 > "/proc/$cloud_pid/clear_refs" 2>/dev/null || true; }

# watch_rss OUT [ATTACKER]: VmRSS every half second into OUT; stops ATTACKER past the cap.
watch_rss() {
    local out=$1 attacker=${2:-} kib
    : > "$out"
    while kib=$(status_kib "$cloud_pid" VmRSS 2>/dev/null); do
        echo "$kib" >> "$out"
        if [ -n "$attacker" ] && [ "$kib" -gt $((rss_cap_mib * 1024)) ] && [ ! -e "$out.capped" ]; then
            kill -TERM "$attacker" 2>/dev/null || true
            date +%s.%N > "$out.capped"
        fi
        sleep 0.5
    done
}

# notice_fetches TAG COUNT [GUARD_PID]: COUNT fetches one a second, each waiting for its answer
# on its own; with GUARD_PID, no new fetch starts once that process has ended.
notice_fetches() {
    local tag=$1 count=$2 guard=${3:-} i fetchers=()
    for i in $(seq 1 "$count"); do
        [ -n "$guard" ] && ! kill -0 "$guard" 2>/dev/null && break
        curl -s -o "$work/$tag.$i.body" --max-time "$notice_timeout" \
            -w '%{http_code} %{time_total}\n' "$notice_url" > "$work/$tag.$i.time" 2>/dev/null &
        fetchers+=("$!")
        sleep 1
    done
    wait "${fetchers[@]}" 2>/dev/null || true
}

# notice_report TAG: latency median and max; wrong pages are broken, failures are counted.
notice_report() {
    local tag=$1 f code t ok=0 failed=0 timed_out=0 wrong=0
    : > "$work/$tag.ms"
    for f in "$work/$tag".*.time; do
        read -r code t < "$f" || { code=000; t=$notice_timeout; }
        echo "$t" | awk '{print $1 * 1000}' >> "$work/$tag.ms"
        if [ "$code" = 200 ]; then
            if cmp -s "${f%.time}.body" "$work/notice.ref"; then ok=$((ok + 1)); else wrong=$((wrong + 1)); fi
        elif awk -v t="$t" -v m="$notice_timeout" 'BEGIN {exit !(t >= m - 0.5)}'; then
            timed_out=$((timed_out + 1))
        else
            failed=$((failed + 1))
        fi
    done
    local med p90 max n
    med=$(median < "$work/$tag.ms")
    p90=$(pct 90 < "$work/$tag.ms")
    max=$(pct 100 < "$work/$tag.ms")
    n=$(wc -l < "$work/$tag.ms")
    awk -v med="$med" -v p90="$p90" -v max="$max" -v n="$n" -v ok="$ok" -v to="$timed_out" \
        -v fl="$failed" -v limit="$notice_timeout" 'BEGIN {
        printf "  notice page   median %.1f ms, p90 %.1f ms, max %.1f ms over %d fetches", med, p90, max, n
        printf " (%d answered, %d timed out at %d s, %d failed); %s\n", ok, to, limit, fl,
            (max < 100 && ok == n ? "meets < 100 ms" : "misses < 100 ms")
    }'
    [ "$wrong" -eq 0 ] || { echo "BROKEN: $wrong notice pages with wrong bytes" >&2; exit 1; }
}

# kv FILE KEY: a value of the attack clients' key=value lines.
kv() { sed -n "s/.*\b$2=\([0-9.]*\).*/\1/p" "$1"; }

# attack_report HELD SUMMARY: what the service did to the attacking connections; HELD is their
# status while the attack ran, SUMMARY their last word.
attack_report() {
    grep -q 'opened=' "$2" || { echo "BROKEN: the attack clients failed" >&2; exit 1; }
    local cut life=""
    cut=$(kv "$2" cut)
    [ "$cut" -eq 0 ] || life="; a cut one lived $(kv "$2" median_life_s) s (median)"
    echo "  attackers     $(kv "$1" open) open while it ran, $(kv "$2" opened) opened in all," \
        "$cut cut ($(kv "$2" cut_answered) answered then closed, $(kv "$2" cut_closed) closed," \
        "$(kv "$2" cut_reset) reset, $(kv "$2" stalled) stalled)$life;" \
        "$(kv "$2" connect_failed) connects failed"
}

echo "xinglan-cloud under attack: $bin"
echo "notice page fetched once a second by a fresh curl from 127.0.0.1, $samples times per phase"
echo "$start_load"
echo

# Quiet reference.
clear_peak
notice_fetches quiet 5
echo "quiet"
notice_report quiet
echo "  resident      $(mib "$(status_kib "$cloud_pid" VmRSS)")"
echo

# Slow-byte.
clear_peak
python3 "$here/attack_clients.py" slow 127.0.0.1 "$web_port" "$slow_count" "$slow_interval" \
    "$work/slow.status" > "$work/slow.summary" &
slow_pid=$!
bench_pids+=("$slow_pid")
for _ in $(seq 1 150); do  # all connected
    grep -qs "opened=$slow_count " "$work/slow.status" && break
    sleep 0.1
done
sleep "$slow_interval"  # each has sent a byte or more
watch_rss "$work/slow.rss" &
watch_pid=$!
notice_fetches slow "$samples"
kill "$watch_pid" 2>/dev/null || true
cp "$work/slow.status" "$work/slow.held"
kill -TERM "$slow_pid" 2>/dev/null || true
wait "$slow_pid" || true
alive_or_die "$cloud_pid" xinglan-cloud
echo "slow-byte: $slow_count connections, one header byte every $slow_interval s"
attack_report "$work/slow.held" "$work/slow.summary"
notice_report slow
during=$(pct 100 < "$work/slow.rss")
peak=$(status_kib "$cloud_pid" VmHWM)
echo "  resident      during max $(mib "$during"), peak $(mib "$peak"); $(rss_verdict "$peak")"
echo

# Header flood.
clear_peak
python3 "$here/attack_clients.py" flood 127.0.0.1 "$web_port" "$flood_count" "$flood_line" \
    "$work/flood.status" > "$work/flood.summary" &
flood_pid=$!
bench_pids+=("$flood_pid")
flood_start=$(date +%s.%N)
echo "open=0" > "$work/flood.held"
watch_rss "$work/flood.rss" "$flood_pid" &
watch_pid=$!
sleep 2
notice_fetches flood "$samples" "$flood_pid" &
fetch_pid=$!
while kill -0 "$flood_pid" 2>/dev/null &&
    awk -v s="$flood_start" -v n="$(date +%s.%N)" -v d="$flood_seconds" 'BEGIN {exit !(n - s < d)}'; do
    cp "$work/flood.status" "$work/flood.held" 2>/dev/null || true
    sleep 0.5
done
flood_end=$(cat "$work/flood.rss.capped" 2>/dev/null || date +%s.%N)
flood_secs=$(awk -v s="$flood_start" -v e="$flood_end" 'BEGIN {printf "%.1f", e - s}')
kill -TERM "$flood_pid" 2>/dev/null || true
wait "$flood_pid" || true
kill "$watch_pid" 2>/dev/null || true
wait "$fetch_pid" || true
alive_or_die "$cloud_pid" xinglan-cloud
peak=$(status_kib "$cloud_pid" VmHWM)
during=$(pct 100 < "$work/flood.rss")
sleep 5
after=$(status_kib "$cloud_pid" VmRSS)
alive_or_die "$cloud_pid" xinglan-cloud
sent=$(kv "$work/flood.summary" sent_bytes)
echo "header flood: $flood_count connections, $flood_line-byte header lines, ${flood_secs} s" \
    "($(awk -v b="$sent" -v s="$flood_secs" 'BEGIN {printf "%.0f MiB sent, %.1f MiB/s", b / 1048576, b / 1048576 / s}'))"
[ -e "$work/flood.rss.capped" ] &&
    echo "  stopped early: the service passed the ${rss_cap_mib} MiB cap (XL_ATTACK_RSS_CAP_MIB)"
attack_report "$work/flood.held" "$work/flood.summary"
notice_report flood
echo "  resident      during max $(mib "$during"), peak $(mib "$peak"), 5 s after $(mib "$after");" \
    "$(rss_verdict "$peak")"
