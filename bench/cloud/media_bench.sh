#!/usr/bin/env bash
# Playing every format, measured: 1080p test files made here with ffmpeg (H.264/AAC MP4 plays
# direct, H.264/AC3 MKV is remuxed, HEVC/AC3 MKV is transcoded), played from xinglan-cloud, each
# figure beside a peer in the same run (nginx for the direct file, the ffmpeg command line for
# conversions, run with the service's own options and niceness):
#   1. time to the first segment of each way (media-info + playlist + segment 0; direct:
#      media-info + the first 1 MiB) and of a seek to 75 % right after it;
#   2. the speed of the whole HEVC -> H.264 conversion, segments fetched in order at once;
#   3. the CPU time of remuxing per second of media;
#   4. resident memory with 4 transcodes at once, and the disk use of the conversions against
#      --transcode-cache 64M while two remuxes run ahead of their player.
#   bench/cloud/media_bench.sh [build dir] [seconds of media, default 60]
# MEDIA_BENCH_ROUNDS (default 3) sets the fresh starts behind each time of step 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="${1:-$top/build}"
seconds="${2:-60}"
rounds="${MEDIA_BENCH_ROUNDS:-3}"
window=30  # seconds the four transcodes are watched
cloud="$build/cloud/xinglan-cloud"
watch_py="$here/media_watch.py"
tck=$(getconf CLK_TCK)

# die, note, forget, hls_end, start_service, stop_service, src_of, timed, jfield and info.
# shellcheck source=bench/cloud/hls_lib.sh
. "$here/hls_lib.sh"
[ -x "$cloud" ] || die "build xinglan-cloud first: $cloud"
for p in ffmpeg ffprobe nginx curl; do
    command -v "$p" > /dev/null || [ -x "/usr/sbin/$p" ] || die "$p is needed"
done
[[ $(ffmpeg -hide_banner -encoders 2> /dev/null) == *libx265* ]] || die "ffmpeg lacks libx265"
# shellcheck source=bench/cloud/lib.sh
. "$here/lib.sh"

start_load=$(load_note)
run_start=$(date +%s)
bench_begin media-bench
trap hls_end EXIT

# ---- media ------------------------------------------------------------------------------------
play="$work/play"
mkdir -p "$play"
make_media() {
    local q=(-nostdin -hide_banner -loglevel error -y)
    local v=(-f lavfi -i "testsrc2=size=1920x1080:rate=25")
    local a=(-f lavfi -i "sine=frequency=440:sample_rate=48000")
    ffmpeg "${q[@]}" "${v[@]}" "${a[@]}" -t "$seconds" -c:v libx264 -preset ultrafast -crf 20 \
        -g 50 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 192k -movflags +faststart "$play/direct.mp4"
    ffmpeg "${q[@]}" -i "$play/direct.mp4" "${a[@]}" -map 0:v -map 1:a -t "$seconds" -c:v copy \
        -c:a ac3 -ac 6 -b:a 448k "$play/remux.mkv"
    note "encoding the HEVC file with libx265 ultrafast: this takes a few minutes on 2 cores"
    ffmpeg "${q[@]}" "${v[@]}" "${a[@]}" -t "$seconds" -c:v libx265 -preset ultrafast -crf 24 \
        -x265-params keyint=50:log-level=error -pix_fmt yuv420p -c:a ac3 -ac 6 -b:a 448k \
        "$play/hevc.mkv"
    chmod 644 "$play"/*
    # Other libraries share the bytes: a hard link is another library item at no cost.
    mkdir -p "$work/four" "$work/cache"
    for i in 1 2 3 4; do ln "$play/hevc.mkv" "$work/four/hevc-$i.mkv"; done
    for i in 1 2; do ln "$play/remux.mkv" "$work/cache/remux-$i.mkv"; done
}
note "making ${seconds} s 1080p25 test files (H.264/AAC MP4, H.264/AC3 MKV, HEVC/AC3 MKV)"
gen_start=$(date +%s)
make_media
gen_s=$(($(date +%s) - gen_start))
count=$(awk -v d="$seconds" -v s="$seg" 'BEGIN { n = d / s; print (n == int(n) ? n : int(n) + 1) }')
seek_n=$((count * 3 / 4))

# ---- the service ------------------------------------------------------------------------------
check_segment() {
    local codecs
    codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$1" | sed "/^$/d" | sort -u | tr '\n' ' ')
    [ "$codecs" = "aac h264 " ] || die "segment $2 holds '$codecs', not H.264 and AAC"
}

# fetch_all: every segment of $base in order on one connection, as fast as they come.
fetch_all() {
    local codes
    mkdir -p "$work/segs"
    codes=$(curl -sS -m 300 -w '%{http_code}\n' -o "$work/segs/#1.ts" \
        "$svc_web${base}[0-$((count - 1))].ts") || die "a segment of $base got no answer"
    [ "$(grep -c '^200$' <<< "$codes")" = "$count" ] ||
        die "segments of $base answered $(sort <<< "$codes" | uniq -c | tr '\n' ' ')"
    check_segment "$work/segs/$((count - 1)).ts" "$((count - 1))"
    rm -rf "$work/segs"
}

# Conversions of the service are its children; once reaped their CPU time is in its cutime.
no_children() { [ -z "$(cat "/proc/$svc_pid/task/"*/children 2> /dev/null | tr -d ' \n')" ]; }
wait_no_children() {
    local _
    for _ in $(seq 1 1200); do
        no_children && return 0
        sleep 0.1
    done
    die "conversions still running after 120 s"
}
own_ticks() { awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$svc_pid/stat"; }
child_ticks() { awk '{sub(/.*\) /, ""); print $14 + $15}' "/proc/$svc_pid/stat"; }

start_watch() {
    watch_json="$work/watch-$1.json"
    python3 "$watch_py" watch "$svc_pid" "$svc_data" "$watch_json" &
    watch_pid=$!
    bench_pids+=("$watch_pid")
}
stop_watch() {
    kill -TERM "$watch_pid"
    wait "$watch_pid" || die "the watcher failed"
    forget "$watch_pid"
}

# ---- the peers: the ffmpeg command line as the service runs it, on the file itself -------------
# conv_args WAY INPUT OUT FIRST: option for option what cloud/media/ffmpeg_args.cpp
# ConversionArgs gives these files (their streams 0 and 1 are the video and the audio), less
# nothing but the reading over HTTP: a change there belongs here too, or the ratios mean nothing.
copy_lead_in=12  # kCopyLeadIn: copied video is sought this far before its boundary
conv_args() {
    local way=$1 input=$2 out=$3 first=$4 start=$(($4 * seg)) target=$seg.000
    peer_args=(-nostdin -hide_banner -loglevel error -rw_timeout 60000000)
    if [ "$way" = remux ] && [ "$first" -gt 0 ]; then
        # From the key frame on the boundary, as a run from the start cuts there.
        local lead=$((start > copy_lead_in ? start - copy_lead_in : 0))
        [ "$lead" -eq 0 ] || peer_args+=(-ss "$lead.000")
        peer_args+=(-i "$input" -ss "$start.000" -output_ts_offset "$start.000")
    else
        [ "$first" -eq 0 ] || peer_args+=(-ss "$start.000")
        peer_args+=(-i "$input")
    fi
    peer_args+=(-map_metadata -1 -map_chapters -1 -sn -dn -map 0:0)
    if [ "$way" = remux ]; then
        peer_args+=(-c:v copy)
    else
        local preset=veryfast
        [ "$first" -eq 0 ] || preset=superfast
        peer_args+=(-vf "scale=w='min(iw,1920)':h=-2" -c:v libx264 -preset "$preset" -crf 23
            -pix_fmt yuv420p -profile:v high -force_key_frames "expr:gte(t,n_forced*$seg.000)"
            -sc_threshold 0 -g 100000)
        target=$(awk -v s="$seg" 'BEGIN { printf "%.3f", s * 0.75 }')
    fi
    peer_args+=(-map 0:1 -c:a aac -ac 2 -b:a 160k -copyts -start_at_zero -avoid_negative_ts disabled
        -max_muxing_queue_size 4096 -f hls -max_delay 5000000 -hls_time "$target"
        -hls_segment_type mpegts -start_number "$first" -hls_segment_filename "$out/%d.ts"
        -hls_list_size 0 -hls_flags temp_file -progress "$out/progress.txt" -y "$out/ffmpeg.m3u8")
    rm -rf "$out"
    mkdir -p "$out"
}

# peer_first WAY INPUT N: seconds until ffmpeg started by hand lists segment N.
peer_first() {
    conv_args "$1" "$2" "$work/peer" "$3"
    python3 "$watch_py" first-line "$work/peer/ffmpeg.m3u8" "$3.ts" 120 \
        nice -n 10 ffmpeg "${peer_args[@]}" || die "ffmpeg by hand made no segment $3 of $2"
}

# ---- 1. time to the first segment and to a seek -----------------------------------------------
# The first segment is timed as the page sees it: from asking how the file plays to the end of
# segment 0, the little work between the answers included (the service may start converting
# as soon as it has answered the first question).
now_s() { date +%s.%N; }
ours_first() {
    local way=$1 name=$2 t0 t_first t_seek
    t0=$(now_s)
    info "$name" "$way"
    if [ "$way" = direct ]; then
        timed /dev/null "$svc_web$src" -r 0-1048575 > /dev/null
        awk -v a="$t0" -v b="$(now_s)" 'BEGIN { print b - a }' >> "$work/o.direct.first"
        return
    fi
    timed "$work/index.m3u8" "$svc_web${base}index.m3u8" > /dev/null
    timed "$work/first.ts" "$svc_web${base}0.ts" > /dev/null
    t_first=$(awk -v a="$t0" -v b="$(now_s)" 'BEGIN { print b - a }')
    t_seek=$(timed "$work/seek.ts" "$svc_web${base}$seek_n.ts")
    check_segment "$work/first.ts" 0
    check_segment "$work/seek.ts" "$seek_n"
    echo "$t_first" >> "$work/o.$way.first"
    echo "$t_seek" >> "$work/o.$way.seek"
}

start_nginx "$play" 1 64
for r in $(seq 1 "$rounds"); do
    note "round $r of $rounds: first segment and seek, by hand and from a fresh service"
    timed /dev/null "$nginx_base/direct.mp4" -r 0-1048575 >> "$work/p.direct.first"
    for way in remux transcode; do
        file=remux.mkv
        [ "$way" = remux ] || file=hevc.mkv
        peer_first "$way" "$play/$file" 0 >> "$work/p.$way.first"
        peer_first "$way" "$play/$file" "$seek_n" >> "$work/p.$way.seek"
    done
    start_service "$play" 3
    ours_first direct direct.mp4
    ours_first remux remux.mkv
    wait_no_children  # the remux runs on to the end by itself
    ours_first transcode hevc.mkv
    stop_service
done
kill "$nginx_pid"
wait "$nginx_pid" 2> /dev/null || true
forget "$nginx_pid"

# ---- 2. conversion speed ----------------------------------------------------------------------
note "the whole HEVC file converted by the service, segments fetched in order"
start_service "$play" 3
info hevc.mkv transcode
start_watch transcode
(while :; do  # what ffmpeg itself says of its speed
    curl -s -m 5 "$svc_web/conversions.json" || true
    echo
    sleep 1
done) > "$work/conversions.log" &
poll_pid=$!
bench_pids+=("$poll_pid")
c0=$(child_ticks)
t0=$(date +%s.%N)
fetch_all
t1=$(date +%s.%N)
wait_no_children
c1=$(child_ticks)
kill "$poll_pid"
wait "$poll_pid" 2> /dev/null || true
forget "$poll_pid"
stop_watch
ours_conv_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
ours_conv_cpu=$(awk -v a="$c0" -v b="$c1" -v t="$tck" 'BEGIN { printf "%.1f", (b - a) / t }')
ours_child_hwm=$(jfield "$watch_json" child_hwm_max_kib)
ffmpeg_says=$(python3 -c '
import json, sys
speed = ""
for line in open(sys.argv[1]):
    try:
        for c in json.loads(line)["conversions"]:
            if c["way"] == "transcode" and c["speed"] > 0:
                speed = "%.2f" % c["speed"]
    except (ValueError, KeyError):
        pass
print(speed or "?")' "$work/conversions.log")

note "the same conversion by the ffmpeg command line"
conv_args transcode "$play/hevc.mkv" "$work/peer" 0
read -r peer_conv_s peer_conv_cpu peer_rss < <(python3 "$watch_py" rusage nice -n 10 ffmpeg "${peer_args[@]}")
[ "$(grep -c '\.ts$' "$work/peer/ffmpeg.m3u8")" = "$count" ] || die "ffmpeg by hand made too few segments"

# ---- 3. remux CPU -----------------------------------------------------------------------------
note "the whole remux, CPU time of the service's ffmpeg and of ffmpeg by hand"
wait_no_children
# Counted from before media-info: its answer starts the conversion of segment 0.
c0=$(child_ticks)
s0=$(own_ticks)
info remux.mkv remux
fetch_all
wait_no_children
c1=$(child_ticks)
s1=$(own_ticks)
remux_child_cpu=$(awk -v a="$c0" -v b="$c1" -v t="$tck" 'BEGIN { print (b - a) / t }')
remux_own_cpu=$(awk -v a="$s0" -v b="$s1" -v t="$tck" 'BEGIN { print (b - a) / t }')
stop_service
conv_args remux "$play/remux.mkv" "$work/peer" 0
read -r _ peer_remux_cpu _ < <(python3 "$watch_py" rusage nice -n 10 ffmpeg "${peer_args[@]}")
rm -rf "$work/peer"

# ---- 4. four transcodes at once; the conversion cache bound -----------------------------------
note "four transcodes at once for $window s (--max-transcodes 4)"
start_service "$work/four" 4 --max-transcodes 4
bases=()
for i in 1 2 3 4; do
    info "hevc-$i.mkv" transcode
    bases+=("$base")
done
start_watch four
players=()
for i in 0 1 2 3; do
    mkdir -p "$work/four-$i"
    timeout "$window" curl -s -o "$work/four-$i/#1.ts" "$svc_web${bases[$i]}[0-$((count - 1))].ts" &
    players+=($!)
    bench_pids+=($!)
done
sleep $((window * 2 / 3))
curl -s "$svc_web/conversions.json" > "$work/four.json"
for p in "${players[@]}"; do
    wait "$p" || true
    forget "$p"
done
stop_watch
four_running=$(python3 -c '
import json, sys
print(sum(1 for c in json.load(open(sys.argv[1]))["conversions"] if c["way"] == "transcode"))' \
    "$work/four.json")
four_segments=$(find "$work" -path "$work/four-*" -name '*.ts' | wc -l)
four_svc_peak=$(jfield "$watch_json" service_rss_peak_kib)
four_svc_hwm=$(jfield "$watch_json" service_hwm_kib)
four_child_hwm=$(jfield "$watch_json" child_hwm_max_kib)
four_children_sum=$(jfield "$watch_json" children_rss_sum_peak_kib)
four_children=$(jfield "$watch_json" children_peak_count)
stop_service
rm -rf "$work"/four-*

note "two remuxes running ahead of their player with --transcode-cache 64M"
start_service "$work/cache" 2 --transcode-cache 64M
info remux-1.mkv remux
base1=$base
info remux-2.mkv remux
start_watch cache
timed /dev/null "$svc_web${base1}0.ts" > /dev/null
timed /dev/null "$svc_web${base}0.ts" > /dev/null
wait_no_children
sleep 1.5  # the cache is counted once a second
stop_watch
cache_peak=$(jfield "$watch_json" conv_du_peak_bytes)
cache_last=$(jfield "$watch_json" conv_du_last_bytes)
remux_mib=$(($(stat -c %s "$play/remux.mkv") / 1048576))
stop_service

# ---- report -----------------------------------------------------------------------------------
med() { median < "$work/$1"; }
secs() { awk -v s="$1" 'BEGIN { printf "%.3f s", s }'; }
row() { printf '  %-34s %-16s %-22s %s\n' "$1" "$2" "$3" "$4"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f MiB", k / 1024 }'; }

echo "media_bench: ${seconds} s 1080p25 test files (made in ${gen_s} s), $(nproc) cores, $(date +%F)," \
    "run took $(($(date +%s) - run_start)) s"
echo "$start_load"
echo "Times to the first segment stand in for \"first frame on the play page\" (the page also"
echo "loads hls.js and decodes); each is the median of $rounds fresh starts (first probe)."
row "" "xinglan-cloud" "peer" "target"
echo " time to the first segment"
row "direct: media-info + first 1 MiB" "$(secs "$(med o.direct.first)")" \
    "$(secs "$(med p.direct.first)") nginx 1 MiB" "<= 1 s"
row "remux: media-info+playlist+seg 0" "$(secs "$(med o.remux.first)")" \
    "$(secs "$(med p.remux.first)") ffmpeg" "<= 1.5 s"
row "transcode: same" "$(secs "$(med o.transcode.first)")" \
    "$(secs "$(med p.transcode.first)") ffmpeg" "<= 2.5 s"
echo " seek: segment $seek_n of $count (75 %) right after segment 0 (ffmpeg by hand: -ss, cold)"
row "remux" "$(secs "$(med o.remux.seek)")" "$(secs "$(med p.remux.seek)") ffmpeg" "<= 2 s"
row "transcode" "$(secs "$(med o.transcode.seek)")" "$(secs "$(med p.transcode.seek)") ffmpeg" "<= 2 s"
echo " HEVC -> H.264 of the whole ${seconds} s file (veryfast CRF 23, nice 10 both; superfast after a seek)"
pace() { awk -v w="$1" -v d="$seconds" 'BEGIN { printf "%.1f s (%.2fx)", w, d / w }'; }
row "wall time (x real time)" "$(pace "$ours_conv_s")" "$(pace "$peer_conv_s") ffmpeg" ""
row "ffmpeg's own speed report" "${ffmpeg_says}x" "" ""
row "ratio of wall times ours / ffmpeg" \
    "$(awk -v a="$ours_conv_s" -v b="$peer_conv_s" 'BEGIN { printf "%.2f", a / b }')" "" "<= 1.1"
row "CPU seconds of the conversion" "$ours_conv_cpu s" "$(secs "$peer_conv_cpu") ffmpeg" ""
echo " remux CPU per second of media (% of one core)"
row "ffmpeg children (+ service itself)" \
    "$(awk -v c="$remux_child_cpu" -v o="$remux_own_cpu" -v d="$seconds" \
        'BEGIN { printf "%.1f %% (+ %.1f %%)", 100 * c / d, 100 * o / d }')" \
    "$(awk -v c="$peer_remux_cpu" -v d="$seconds" 'BEGIN { printf "%.1f %% ffmpeg", 100 * c / d }')" \
    "<= 5 %"
echo " $four_running transcodes at once for $window s ($four_children children at the peak, $four_segments segments fetched)"
row "service RSS, its own (peak; VmHWM)" "$(mib "$four_svc_peak"); $(mib "$four_svc_hwm")" "" ""
row "ffmpeg child VmHWM, largest" "$(mib "$four_child_hwm")" "$(mib "$peer_rss") ffmpeg alone" ""
row "  one conversion alone (step 2)" "$(mib "$ours_child_hwm")" "" ""
row "all children together (peak)" "$(mib "$four_children_sum")" "" ""
echo " disk of media/conv and media/cache, two remuxes of ${remux_mib} MiB each fetched at segment 0 only"
row "peak; at the end" "$(awk -v p="$cache_peak" -v l="$cache_last" \
    'BEGIN { printf "%.0f MiB; %.0f MiB", p / 1048576, l / 1048576 }')" "" "cap 64 MiB"
