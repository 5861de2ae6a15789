#!/usr/bin/env bash
# ed2k_bench.sh [CLOUD] [SEED] [RUNS]: an ed2k link through the service beside a stock amuled
# given the same link by hand, each from a fresh seed on a test host of its own (a seed that has
# served a host queues it the next time). Two network namespaces on a private /24 (aMule will
# not transfer over loopback); needs root.
#   service: from the play page's open, the first byte of a GET of the media address, the first
#            frame ffmpeg decodes from it, and the rate (size over first byte to complete);
#   aMule:   from its start (the service starts its amuled at the page's open too), the first
#            bytes and the first whole part in its .part.met, and the rate the same way.
# Defaults: build/cloud/xinglan-cloud, build/tests/cloud/ed2k_seed, 3 runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cloud=${1:-$top/build/cloud/xinglan-cloud}
seed=${2:-$top/build/tests/cloud/ed2k_seed}
runs=${3:-3}
for tool in ffmpeg amuled ip jq python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
web=http://127.0.0.1:18600
work=$(mktemp -d)
stem=xb$$
nsa=${stem}a
nsb=${stem}b
net=10.$((192 + ($$ >> 8) % 64)).$((($$ + 128) % 256))
pids=()
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    ip netns delete "$nsa" 2>/dev/null || true
    ip netns delete "$nsb" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
ip netns add "$nsa" && ip netns add "$nsb"
ip link add "${stem}va" type veth peer name "${stem}vb"
ip link set "${stem}va" netns "$nsa" && ip link set "${stem}vb" netns "$nsb"
ip -n "$nsa" addr add "$net.1/24" dev "${stem}va" && ip -n "$nsb" addr add "$net.2/24" dev "${stem}vb"
for side in a b; do ip -n "$stem$side" link set lo up && ip -n "$stem$side" link set "${stem}v$side" up; done

now() { date +%s.%N; }
on_b() { ip netns exec "$nsb" env TMPDIR="$work/tmp" "$@"; }
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}
# start_seed DIR PORT: a fresh seed of the film on host A; sets link.
start_seed() {
    "$seed" --netns "$nsa" --file "$film" --dir "$1" --tcp-port "$2" --ec-port $(($2 + 50)) \
        >"$1.out" 2>"$1.log" &
    seed_pid=$!
    pids+=($seed_pid)
    wait_for 90 grep -q '^ed2k://' "$1.out" || { echo "the seed did not start" >&2; exit 1; }
    link=$(grep -m1 '^ed2k://' "$1.out")
}
stop() { kill "$1" 2>/dev/null || true; while kill -0 "$1" 2>/dev/null; do sleep 0.1; done; }
complete() { [ "$(on_b curl -sf "$web/ed2k/status.json" | jq -r '.downloads[0].state // empty')" = complete ]; }
span() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$@"; }

# About 20 MB: two whole parts and a tail, so the first part is not the whole file.
mkdir -p "$work/tmp"
film=$work/bench.mp4
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 \
    -f lavfi -i sine=frequency=440 -t 50 -c:v libx264 -preset ultrafast -b:v 3000k -g 50 \
    -pix_fmt yuv420p -c:a aac -movflags +faststart "$film"
size=$(stat -c %s "$film")
echo "file: $size bytes; $runs runs"
echo "run first_byte_s first_frame_s service_MBps amule_first_bytes_s amule_first_part_s amule_MBps" |
    tee "$work/rows"

port=4662
for run in $(seq "$runs"); do
    # The service, fresh, from the play page's open.
    start_seed "$work/seed-s$run" $port
    # Started by ip itself, which becomes the service: $! is the service's pid.
    ip netns exec "$nsb" env TMPDIR="$work/tmp" "$cloud" --data "$work/data$run" \
        --allow-private-targets on >"$work/cloud$run.log" 2>&1 &
    cloud_pid=$!
    pids+=($cloud_pid)
    wait_for 30 on_b curl -sf "$web/events" -o /dev/null
    t0=$(now)
    page=$(on_b curl -sf "$web/play.html?url=$(printf %s "$link" | base64 -w0)")
    src=$(echo "$page" | grep -o 'data-src="[^"]*"' | head -n1 | sed 's/^data-src="//; s/"$//; s/&amp;/\&/g')
    on_b ffmpeg -nostdin -v error -i "$web$src" -frames:v 1 -f null - 2>/dev/null &&
        echo "$(now)" >"$work/frame" &
    frame_pid=$!
    first=$(on_b curl -s -o /dev/null -r 0-65535 -w '%{time_starttransfer}' "$web$src")
    wait "$frame_pid" || true
    t_first=$(python3 -c "print($t0 + $first)")
    # Between two test hosts aMule can stall, queued at a seed that cannot call it back: such
    # a run is said and left out of the figures.
    if ! wait_for 300 complete; then
        echo "run $run: the service's download stalled: $(on_b curl -sf "$web/ed2k/status.json")"
        stop "$cloud_pid"
        stop "$seed_pid"
        port=$((port + 2))
        continue
    fi
    t_done=$(now)
    s_first=$(span "$t0" "$t_first")
    s_frame=$(span "$t0" "$(cat "$work/frame")")
    s_rate=$(python3 -c "print('%.3f' % ($size / 1e6 / ($t_done - $t_first)))")
    stop "$cloud_pid"
    stop "$seed_pid"
    port=$((port + 1))

    # A stock amuled on the same host B, given the same link by hand, from a fresh seed.
    start_seed "$work/seed-a$run" $port
    "$seed" --netns "$nsb" --get "$link" --dir "$work/amule$run" >"$work/amule$run.out" \
        2>"$work/amule$run.log" &
    get_pid=$!
    pids+=($get_pid)
    if ! wait_for 300 grep -q '^complete' "$work/amule$run.out"; then
        echo "run $run: aMule's own download stalled: $(tail -n 3 "$work/amule$run.out" | tr '\n' ' ')"
        stop "$get_pid"
        stop "$seed_pid"
        port=$((port + 1))
        continue
    fi
    at() { awk -v e="$1" '$1 == e { print $2; exit }' "$work/amule$run.out"; }
    a_bytes=$(span "$(at start)" "$(at first-byte)")
    a_part=$(span "$(at start)" "$(at first-part)")
    a_rate=$(python3 -c "print('%.3f' % ($size / 1e6 / ($(at complete) - $(at first-byte))))")
    stop "$get_pid"
    stop "$seed_pid"
    port=$((port + 1))
    echo "$run $s_first $s_frame $s_rate $a_bytes $a_part $a_rate" | tee -a "$work/rows"
done

# min / median / max of each column, and the two ratios against their goals.
python3 - "$work/rows" <<'EOF'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
head, data = rows[0], [[float(x) for x in r] for r in rows[1:]]
if not data:
    sys.exit("no run completed on both sides")
def mmm(values):
    return "%.2f / %.2f / %.2f" % (min(values), statistics.median(values), max(values))
for i, name in enumerate(head[1:], 1):
    print("%-20s %s" % (name, mmm([r[i] for r in data])))
frame = [r[2] / r[5] for r in data]
rate = [r[3] / r[6] for r in data]
print("%-20s %s   (goal <= 1.2)" % ("first_frame/part", mmm(frame)))
print("%-20s %s   (goal >= 0.95)" % ("rate/amule_rate", mmm(rate)))
EOF
