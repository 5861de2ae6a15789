#!/usr/bin/env bash
# HttpRequestBytes beside curl over loopback, in one run: a 100 MiB file from nginx with its length
# announced, and a file just under the engine's default body bound (127 MiB of 128) from a small
# server that sends no length and closes when done, where a growing buffer would overshoot.
# Runs are interleaved (curl, engine, curl, engine ...) so a busy machine slows every tool alike;
# the figures are medians of wall time and minor page faults and the highest peak resident memory.
# The engine keeps the whole body in memory, which curl -o /dev/null never does; curl writing to a
# memory file system (/dev/shm) shows what holding the bytes costs by itself.
# Usage: bash bench/net/run_http_bench.sh [build dir] [baseline bench_http_fetch]
#   build dir defaults to build; a baseline binary (an older build) is measured in the same run.
#   RUNS=n sets the runs per tool (default 7).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
fetch=$build/bench/net/bench_http_fetch
baseline=${2:-}
runs=${RUNS:-7}
[[ -x $fetch ]] || { echo "build the target bench_http_fetch first" >&2; exit 1; }
[[ -z $baseline || -x $baseline ]] || { echo "no such baseline binary: $baseline" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
shm=$(mktemp -p /dev/shm xl-bench-XXXXXX 2>/dev/null || mktemp)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$work" "$shm"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

mkdir -p "$work/www" "$work/logs"
head -c 100M /dev/urandom >"$work/www/big.bin"
head -c 127M /dev/urandom >"$work/www/near.bin"
chmod 644 "$work/www/big.bin" "$work/www/near.bin"
port=$(free_port)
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
pids+=($!)

# Files with no length: the body ends when the server closes the connection.
close_port=$(free_port)
python3 - "$work/www" "$close_port" <<'PY' &
import os, socket, sys, threading
root, port = sys.argv[1], int(sys.argv[2])
server = socket.create_server(("127.0.0.1", port), backlog=16)
def serve(conn):
    with conn:
        request = b""
        while b"\r\n\r\n" not in request:
            piece = conn.recv(4096)
            if not piece:
                return
            request += piece
        name = os.path.basename(request.split(b" ")[1].decode())
        with open(os.path.join(root, name), "rb") as f:
            # The head and the body's first bytes in one packet, as most servers send them.
            start = f.read(1000)
            conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + start)
            conn.sendfile(f, offset=len(start))
        conn.shutdown(socket.SHUT_WR)
        while conn.recv(4096):
            pass
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
PY
pids+=($!)

url=http://127.0.0.1:$port/big.bin
close_url=http://127.0.0.1:$close_port/near.bin
for u in "$url" "$close_url"; do
    for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$u" 2>/dev/null && break; sleep 0.1; done
done

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# Runs one tool: appends "wall_seconds peak_kib minor_faults" to $work/<name>.txt.
run_tool() {
    local name=$1 target=$2
    case $name in
    curl) set -- curl -s -o /dev/null "$target" ;;
    curl_shm) set -- curl -s -o "$shm" "$target" ;;
    engine) set -- "$fetch" "$target" ;;
    baseline) set -- "$baseline" "$target" ;;
    esac
    /usr/bin/time -f '%e %M %R' -o "$work/time.txt" "$@" >/dev/null
    cat "$work/time.txt" >>"$work/$name.txt"
}

# Measures the tools round by round against one address and prints a table.
measure() {
    local title=$1 target=$2
    shift 2
    local tools=("$@") tool
    for tool in "${tools[@]}"; do : >"$work/$tool.txt"; done
    for _ in $(seq "$runs"); do
        for tool in "${tools[@]}"; do run_tool "$tool" "$target"; done
    done
    echo "$title, median of $runs interleaved runs"
    local curl_wall
    curl_wall=$(cut -d' ' -f1 "$work/curl.txt" | median)
    for tool in "${tools[@]}"; do
        local wall rss faults label
        wall=$(cut -d' ' -f1 "$work/$tool.txt" | median)
        rss=$(cut -d' ' -f2 "$work/$tool.txt" | sort -n | tail -1)
        faults=$(cut -d' ' -f3 "$work/$tool.txt" | median)
        case $tool in
        curl) label="curl -o /dev/null" ;;
        curl_shm) label="curl -o $(dirname "$shm")/file" ;;
        engine) label="HttpRequestBytes" ;;
        baseline) label="HttpRequestBytes (baseline)" ;;
        esac
        printf '  %-30s %6s s  x%-5s peak RSS %7s KiB  minor faults %6s\n' \
            "$label" "$wall" "$(ratio "$wall" "$curl_wall")" "$rss" "$faults"
    done
}

with_baseline=()
[[ -n $baseline ]] && with_baseline=(baseline)
measure "100 MiB from nginx, length announced" "$url" curl curl_shm engine "${with_baseline[@]}"
measure "127 MiB without a length, ended by closing" "$close_url" curl engine "${with_baseline[@]}"
echo "x: wall time relative to curl -o /dev/null on the same address in the same run"
