#!/usr/bin/env bash
# Streams a 100 MiB library file with Range requests from xinglan-cloud and the same file from
# nginx (a user process on a loopback port), both fetched by curl in one run, and reports the
# throughput of each, their ratio and the service's peak resident memory.
#   bench/cloud/stream_bench.sh [build dir] [runs]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="${1:-$top/build}"
runs="${2:-5}"
cloud="$build/cloud/xinglan-cloud"
[ -x "$cloud" ] || { echo "build xinglan-cloud first: $cloud" >&2; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d /tmp/xl-stream-bench-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"  # nginx workers may run as another user
mkdir -p "$work/library" "$work/data" "$work/nginx/logs"
# Need not be valid video: the bytes only have to travel.
head -c $((100 * 1024 * 1024)) /dev/urandom > "$work/library/big.webm"
chmod 644 "$work/library/big.webm"
chmod 755 "$work/library"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The service: ephemeral ports, read back from its start-up lines.
"$cloud" --library "$work/library" --data "$work/data" --web-port 0 --vod-port 0 \
    > "$work/cloud.out" 2>&1 &
cloud_pid=$!
pids+=("$cloud_pid")
for _ in $(seq 1 300); do grep -q 'magnet:' "$work/cloud.out" && break; sleep 0.1; done
web=$(sed -n 's|.*program web site *\(http://[^ ]*\)/$|\1|p' "$work/cloud.out")
hash=$(sed -n 's|.*magnet:?xt=urn:btih:\([0-9A-F]\{40\}\).*|\1|p' "$work/cloud.out")
[ -n "$web" ] && [ -n "$hash" ] || { cat "$work/cloud.out"; exit 1; }
cloud_url="$web/media/$hash/0"

nginx_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { video/webm webm; }
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/library;
    }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=("$!")
for _ in $(seq 1 100); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/big.webm" -r 0-0 && break; sleep 0.1; done
nginx_url="http://127.0.0.1:$nginx_port/big.webm"

# Both answer the same bytes for an open range.
cmp <(curl -s -H 'Range: bytes=1000000-' "$cloud_url") <(curl -s -H 'Range: bytes=1000000-' "$nginx_url") \
    || { echo "answers differ" >&2; exit 1; }

# One fetch: bytes per second for the open range a video element asks first.
fetch() { curl -s -o /dev/null -H 'Range: bytes=0-' -w '%{speed_download}\n' "$1"; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

: > "$work/cloud.speeds"
: > "$work/nginx.speeds"
for _ in $(seq 1 "$runs"); do  # interleaved, so both see the same machine load
    fetch "$cloud_url" >> "$work/cloud.speeds"
    fetch "$nginx_url" >> "$work/nginx.speeds"
done
cloud_bps=$(median < "$work/cloud.speeds")
nginx_bps=$(median < "$work/nginx.speeds")
peak_kib=$(awk '/VmHWM/ {print $2}' "/proc/$cloud_pid/status")

awk -v c="$cloud_bps" -v n="$nginx_bps" -v r="$runs" -v rss="$peak_kib" 'BEGIN {
    printf "100 MiB file, Range bytes=0-, median of %d fetches by curl on loopback\n", r
    printf "  xinglan-cloud  %8.1f MiB/s\n", c / 1048576
    printf "  nginx          %8.1f MiB/s\n", n / 1048576
    printf "  ratio cloud/nginx  %.2f\n", c / n
    printf "  xinglan-cloud peak RSS  %.1f MiB\n", rss / 1024
}'
