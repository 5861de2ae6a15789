#!/usr/bin/env bash
# The conversion cache under many conversions, and switching the audio track:
#   disk   8 remuxes at once of 8 different high-bitrate files (1080p H.264 with 5.1 AC3 in
#          MKV), each player fetching as fast as it can and seeking to 25 %, 75 % and 50 %,
#          with --transcode-cache 64M --max-transcodes 8: the peak of `du` over the service's
#          data/media folder, sampled every 0.2 s, beside the cap, and the segments served.
#   audio  a file with 3 audio tracks, played on a1 to segment n, then switched to a2: the
#          time from asking segment n of a2 (media-info with the track, its playlist, the
#          segment) to its answer, beside the first segment of a1 from the same fresh service.
#          Once for a remux (H.264 with 3 AC3 tracks) and once for a transcode (MPEG-4 AVI).
#   bench/cloud/cache_bench.sh [build dir] [modes, default disk,audio]
# CACHE_BENCH_SECONDS (60) is each file's length; CACHE_BENCH_ROUNDS (3) the fresh services
# behind each audio switch figure (their median).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="${1:-$top/build}"
modes=",${2:-disk,audio},"
seconds="${CACHE_BENCH_SECONDS:-60}"
rounds="${CACHE_BENCH_ROUNDS:-3}"
cloud="$build/cloud/xinglan-cloud"
# shellcheck source=bench/cloud/lib.sh
. "$here/lib.sh"
# shellcheck source=bench/cloud/hls_lib.sh
. "$here/hls_lib.sh"
[ -x "$cloud" ] || die "build xinglan-cloud first: $cloud"
for p in ffmpeg ffprobe curl python3; do command -v "$p" > /dev/null || die "$p is needed"; done

start_load=$(load_note)
run_start=$(date +%s)
bench_begin cache-bench
trap hls_end EXIT
count=$(segment_count "$seconds")
q=(-nostdin -hide_banner -loglevel error -y)
v1080=(-f lavfi -i "testsrc2=size=1920x1080:rate=25")
v360=(-f lavfi -i "testsrc2=size=640x360:rate=25")
tone() { echo -f lavfi -i "sine=frequency=$1:sample_rate=48000"; }

# ---- disk -------------------------------------------------------------------------------------
if [[ $modes == *,disk,* ]]; then
    note "making 8 different ${seconds} s 1080p H.264/AC3 MKVs (about 16 Mbit/s)"
    mkdir -p "$work/disk"
    # shellcheck disable=SC2046
    ffmpeg "${q[@]}" "${v1080[@]}" $(tone 440) -t "$seconds" -c:v libx264 -preset ultrafast \
        -crf 20 -g 50 -pix_fmt yuv420p -c:a ac3 -ac 6 -b:a 448k "$work/base.mkv"
    for i in 1 2 3 4 5 6 7 8; do  # other bytes, so other torrents and other conversions
        ffmpeg "${q[@]}" -i "$work/base.mkv" -map 0 -c copy -metadata "title=copy $i" \
            "$work/disk/movie-$i.mkv"
    done
    rm "$work/base.mkv"
    chmod 644 "$work/disk"/*
    file_mib=$(($(stat -c %s "$work/disk/movie-1.mkv") / 1048576))
    start_service "$work/disk" 8 --transcode-cache 64M --max-transcodes 8
    bases=()
    for i in 1 2 3 4 5 6 7 8; do
        info "movie-$i.mkv" remux
        bases+=("$base")
    done
    # du fails on a file removed while it counts, and says the total all the same.
    (while :; do
        { du -sk "$svc_data/media" 2> /dev/null || true; } | cut -f1
        sleep 0.2
    done) > "$work/du.log" &
    du_pid=$!
    bench_pids+=("$du_pid")
    note "8 players, each: segments 0-2, then 3 from 25 %, from 75 % and from 50 %, at once (20 s each at most)"
    players=()
    players_start=$(date +%s)
    for i in 0 1 2 3 4 5 6 7; do
        b=${bases[$i]}
        (for first in 0 $((count / 4)) $((count * 3 / 4)) $((count / 2)); do
            curl -s -m 20 -o /dev/null -w '%{http_code}\n' "${svc_web}${b}[$first-$((first + 2))].ts" || true
        done) > "$work/codes-$i.log" &
        players+=($!)
        bench_pids+=($!)
    done
    for p in "${players[@]}"; do
        wait "$p" || true
        forget "$p"
    done
    players_s=$(($(date +%s) - players_start))
    # The conversions run on after their players; the cache must hold them to the cap too.
    # Sampling ends once the service has no child and the folder stayed the same for 2 s.
    for _ in $(seq 1 1200); do
        if [ -z "$(cat "/proc/$svc_pid/task/"*/children 2> /dev/null | tr -d ' \n')" ] &&
            [ "$(tail -n 10 "$work/du.log" | sort -u | wc -l)" = 1 ]; then
            break
        fi
        sleep 0.1
    done
    sleep 1.5  # the cache is counted once a second
    kill "$du_pid" || die "the du sampler stopped early"
    wait "$du_pid" 2> /dev/null || true
    forget "$du_pid"
    disk_peak=$(sort -n "$work/du.log" | tail -1)
    disk_last=$(tail -1 "$work/du.log")
    disk_samples=$(wc -l < "$work/du.log")
    disk_over=$(awk '$1 > 65536' "$work/du.log" | wc -l)
    cat "$work"/codes-*.log > "$work/codes.log"
    stop_service
fi

# ---- audio ------------------------------------------------------------------------------------
if [[ $modes == *,audio,* ]]; then
    note "making ${seconds} s files with 3 audio tracks: H.264/AC3 MKV and MPEG-4/MP3 AVI"
    mkdir -p "$work/audio"
    # shellcheck disable=SC2046
    ffmpeg "${q[@]}" "${v1080[@]}" $(tone 440) $(tone 550) $(tone 660) -t "$seconds" \
        -map 0 -map 1 -map 2 -map 3 -c:v libx264 -preset ultrafast -crf 20 -g 50 \
        -pix_fmt yuv420p -c:a ac3 -ac 2 -b:a 192k "$work/audio/three.mkv"
    # shellcheck disable=SC2046
    ffmpeg "${q[@]}" "${v360[@]}" $(tone 440) $(tone 550) $(tone 660) -t "$seconds" \
        -map 0 -map 1 -map 2 -map 3 -c:v mpeg4 -q:v 4 -g 50 -c:a libmp3lame -b:a 128k \
        "$work/audio/three.avi"
    chmod 644 "$work/audio"/*
    switch_n=$((count / 3))
    first_pts() {
        ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -read_intervals "%+#1" \
            -of csv=p=0 "$1" | head -1 | tr -d ,
    }
    for r in $(seq 1 "$rounds"); do
        for way in remux transcode; do
            name=three.mkv
            [ "$way" = remux ] || name=three.avi
            note "round $r of $rounds, $way: a1 from a fresh service, then a2 at segment $switch_n"
            start_service "$work/audio" 2
            info "$name" "$way"
            [[ $base == */a1/ ]] || die "$name starts on $base, not a1"
            t_list=$(timed /dev/null "$svc_web${base}index.m3u8")
            t_first=$(timed "$work/first.ts" "$svc_web${base}0.ts")
            awk -v a="$info_s" -v b="$t_list" -v c="$t_first" 'BEGIN { print a + b + c }' \
                >> "$work/a1.$way"
            # Played so far: to the segment before the switch.
            codes=$(curl -sS -m 120 -o /dev/null -w '%{http_code}\n' \
                "$svc_web${base}[1-$((switch_n - 1))].ts") || die "a1 of $name got no answer"
            [ "$(grep -c '^200$' <<< "$codes")" = "$((switch_n - 1))" ] ||
                die "a1 of $name answered $(sort <<< "$codes" | uniq -c | tr '\n' ' ')"
            info "$name" "$way" 1  # the second track: media-info counts tracks from 0
            [[ $base == */a2/ ]] || die "the second track of $name plays $base, not a2"
            t_list=$(timed /dev/null "$svc_web${base}index.m3u8")
            t_seg=$(timed "$work/switch.ts" "$svc_web${base}$switch_n.ts")
            awk -v a="$info_s" -v b="$t_list" -v c="$t_seg" 'BEGIN { print a + b + c }' \
                >> "$work/a2.$way"
            echo "$t_seg" >> "$work/a2seg.$way"
            # The picture goes on: segment n of a2 starts n segments after segment 0 of a1
            # (the service's timestamps need not start at 0). A remux cut at the key frame
            # before may start early, which the player shows again: reported, not fatal.
            t0=$(first_pts "$work/first.ts")
            tn=$(first_pts "$work/switch.ts")
            awk -v a="$t0" -v b="$tn" -v w="$((switch_n * seg))" \
                'BEGIN { printf "%.2f\n", b - a - w }' >> "$work/a2jump.$way"
            awk -v a="$t0" -v b="$tn" -v w="$((switch_n * seg))" -v s="$seg" \
                'BEGIN { d = b - a - w; exit !(d > -2 * s && d < s) }' ||
                die "segment $switch_n of a2 starts at $tn s, segment 0 of a1 at $t0 s"
            stop_service
        done
    done
fi

# ---- report -----------------------------------------------------------------------------------
echo "cache_bench: ${seconds} s test files, $(nproc) cores, $(date +%F), run took" \
    "$(($(date +%s) - run_start)) s"
echo "$start_load"
if [[ $modes == *,disk,* ]]; then
    served=$(grep -c '^200$' "$work/codes.log" || true)
    asked=$((8 * 4 * 3))
    echo "8 remuxes of different ${file_mib} MiB 1080p H.264/AC3 MKVs, each player fetching segments"
    echo "0-2, then 3 each from 25 %, 75 % and 50 % at once; --transcode-cache 64M --max-transcodes 8;"
    echo "du -sk of data/media every 0.2 s ($disk_samples samples; the players took ${players_s} s)"
    printf '  %-34s %s\n' "peak du of data/media" "$((disk_peak / 1024)) MiB (cap 64 MiB)" \
        "at the end" "$((disk_last / 1024)) MiB" \
        "samples over the cap" "$disk_over of $disk_samples" \
        "segments served (200) / asked" "$served / $asked" \
        "other answers (000: none in 20 s)" \
        "$(grep -v '^200$' "$work/codes.log" | sort | uniq -c | tr -s ' \n' ' ')"
fi
if [[ $modes == *,audio,* ]]; then
    med() { median < "$work/$1" | awk '{ printf "%.3f s", $1 }'; }
    echo "Switching audio: a1 played to segment $((switch_n - 1)) of $count, then media-info with"
    echo "audio=1 (the second track), the a2 playlist and its segment $switch_n; median of $rounds fresh services."
    printf '  %-10s %-22s %-30s %s\n' "" "first segment of a1" "switch to a2 (segment alone)" \
        "a2's picture starts (vs. 2 s x n)"
    for way in remux transcode; do
        printf '  %-10s %-22s %-30s %s\n' "$way" "$(med "a1.$way")" \
            "$(med "a2.$way") ($(med "a2seg.$way"))" "$(sort -g "$work/a2jump.$way" | uniq | tr '\n' ' ')s"
    done
fi
