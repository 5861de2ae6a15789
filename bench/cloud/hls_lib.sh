# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154  # set here for, and from, the scripts that source it
# Shared by viewers_bench.sh and cache_bench.sh (sourced after lib.sh, not run): the service on
# a library of its own with a fresh data folder, and the way to a library item's playlist.
# Needs $cloud (the binary), $work and bench_pids from bench_begin.

die() {
    echo "BROKEN: $1" >&2
    [ -z "${svc_out:-}" ] || tail -n 20 "$svc_out" >&2 2> /dev/null || true
    exit 1
}
note() { echo "... $*" >&2; }

# forget PID: a process that has ended is no longer ours to end.
forget() {
    local keep=() p
    for p in "${bench_pids[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
    bench_pids=("${keep[@]}")
}

# bench_end cannot take an empty list: everything may have been stopped and forgotten already.
hls_end() {
    if [ ${#bench_pids[@]} -eq 0 ]; then rm -rf "$work"; else bench_end; fi
}

services=0
# start_service LIBRARY ITEMS [FLAG...]: a fresh data folder each time, so every probe and
# conversion is a first one. Sets svc_pid, svc_web, svc_data and svc_out.
start_service() {
    local library=$1 items=$2 _
    shift 2
    services=$((services + 1))
    svc_data="$work/data-$services"
    svc_out="$work/cloud-$services.out"
    mkdir -p "$svc_data"
    "$cloud" --library "$library" --data "$svc_data" --web-port 0 --vod-port 0 --login-port 0 \
        --account-port 0 --movie-port 0 --bt-site-port 0 --bt-port 0 "$@" > "$svc_out" 2>&1 &
    svc_pid=$!
    bench_pids+=("$svc_pid")
    for _ in $(seq 1 600); do
        [ "$(grep -c 'magnet:' "$svc_out")" -ge "$items" ] && break
        alive_or_die "$svc_pid" xinglan-cloud
        sleep 0.1
    done
    svc_web=$(sed -n 's|.*program web site *\(http://[^ ]*\)/$|\1|p' "$svc_out")
    if [ -z "$svc_web" ] || [ "$(grep -c 'magnet:' "$svc_out")" -lt "$items" ]; then
        die "xinglan-cloud did not come up"
    fi
}

stop_service() {
    kill "$svc_pid"
    wait "$svc_pid" 2> /dev/null || true
    forget "$svc_pid"
    rm -rf "$svc_data"
}

# src_of NAME: the media path of library item NAME.
src_of() {
    local hash
    hash=$(sed -n "s|.*magnet:?xt=urn:btih:\([0-9A-F]\{40\}\)  *$1\$|\1|p" "$svc_out")
    [ -n "$hash" ] || die "no library item $1"
    echo "/media/$hash/0"
}

# timed OUT URL [CURL ARG...]: seconds for the whole answer; anything but 200 or 206 is broken.
timed() {
    local out=$1 url=$2 got
    shift 2
    got=$(curl -sS -m 120 -o "$out" -w '%{http_code} %{time_total}' "$@" "$url") ||
        die "no answer from $url"
    case ${got%% *} in
        200 | 206) ;;
        *) die "$url answered ${got%% *}: $(head -c 300 "$out" 2> /dev/null)" ;;
    esac
    echo "${got#* }"
}

jfield() {
    python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2], ""))' "$1" "$2"
}

# jstring FILE KEY: a string field of the service's JSON answer, without a Python start, so the
# time between answers stays what a page spends there.
# Keys come in name order, so the answer's own "playlist" comes before its subtitles' ones.
jstring() { { grep -o '"'"$2"'": *"[^"]*"' "$1" || true; } | head -n 1 | sed 's/^[^:]*: *"//; s/"$//'; }

# info NAME WAY [AUDIO]: asks media-info for library item NAME (with audio track AUDIO), checks
# the way, sets info_s (seconds), src and base (the playlist's folder, ending in /).
info() {
    local query=""
    src=$(src_of "$1")
    [ -z "${3:-}" ] || query="&audio=$3"
    info_s=$(timed "$work/info.json" "$svc_web/media-info.json?src=$src$query")
    [ "$(jstring "$work/info.json" way)" = "$2" ] ||
        die "$1 plays $(jstring "$work/info.json" way), expected $2: $(cat "$work/info.json")"
    base=$(jstring "$work/info.json" playlist)
    base=${base%index.m3u8}
}

# segment_count SECONDS: how many 2 s segments a file of that length has.
seg=2
segment_count() {
    awk -v d="$1" -v s="$seg" 'BEGIN { n = d / s; print (n == int(n) ? n : int(n) + 1) }'
}
