#!/usr/bin/env bash
# HttpRequestBytes beside curl on the same 100 MiB file from a loopback nginx, in one run: median
# wall time of five whole-process runs each, the ratio, and the peak resident memory. The engine
# keeps the whole body in memory, which curl -o /dev/null never does; curl writing to a memory
# file system (/dev/shm) shows what holding the bytes costs by itself.
# Usage: bash bench/net/run_http_bench.sh [build dir]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
fetch=$build/bench/net/bench_http_fetch
runs=5
[[ -x $fetch ]] || { echo "build the target bench_http_fetch first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
nginx_pid=
cleanup() {
    [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/logs"
head -c 100M /dev/urandom >"$work/www/big.bin"
chmod 644 "$work/www/big.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events {}
http {
    access_log off;
    client_body_temp_path $work/tmp;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        sendfile on;
    }
}
CONF
nginx -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf" &
nginx_pid=$!
url=http://127.0.0.1:$port/big.bin
for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$url" && break; sleep 0.1; done

# Prints "wall_seconds peak_kib" of one run.
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
    cat "$work/time.txt"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

shm=$(mktemp -p /dev/shm xl-bench-XXXXXX 2>/dev/null || mktemp)
trap 'rm -f "$shm"; cleanup' EXIT
declare -A wall rss
for tool in curl curl_shm engine; do
    : >"$work/$tool.txt"
    for _ in $(seq $runs); do
        case $tool in
        curl) measure curl -s -o /dev/null "$url" ;;
        curl_shm) measure curl -s -o "$shm" "$url" ;;
        engine) measure "$fetch" "$url" ;;
        esac >>"$work/$tool.txt"
    done
    wall[$tool]=$(cut -d' ' -f1 "$work/$tool.txt" | median)
    rss[$tool]=$(cut -d' ' -f2 "$work/$tool.txt" | sort -n | tail -1)
done

echo "100 MiB over loopback from nginx, median of $runs runs"
printf '%-28s %8s s  peak RSS %7s KiB\n' "curl -s -o /dev/null" "${wall[curl]}" "${rss[curl]}"
printf '%-28s %8s s  peak RSS %7s KiB\n' "curl -s -o $(dirname "$shm")/file" "${wall[curl_shm]}" "${rss[curl_shm]}"
printf '%-28s %8s s  peak RSS %7s KiB\n' "HttpRequestBytes" "${wall[engine]}" "${rss[engine]}"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo "wall-time ratio engine / curl to /dev/null: $(ratio "${wall[engine]}" "${wall[curl]}")"
echo "wall-time ratio engine / curl to $(dirname "$shm"): $(ratio "${wall[engine]}" "${wall[curl_shm]}")"
