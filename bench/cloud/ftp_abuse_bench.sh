#!/usr/bin/env bash
# The ftp proxy under one hostile client address (16 connections trickling 2 KB/s, then 16
# asking a server that never greets) while an honest client from another address asks for a
# 64 KiB range every 0.5 s through pyftpdlib. Goal: the honest client gets its 206 every time.
#   bench/cloud/ftp_abuse_bench.sh [binary] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bin="${1:-$top/build/cloud/xinglan-cloud}"
seconds=${2:-60}
[ -x "$bin" ] || { echo "build xinglan-cloud first: $bin" >&2; exit 1; }
py=/usr/bin/python3  # Debian's, which has pyftpdlib
"$py" -c "import pyftpdlib" 2>/dev/null || { echo "needs python3-pyftpdlib (apt-get install python3-pyftpdlib)" >&2; exit 1; }
# shellcheck source=bench/cloud/lib.sh
. "$here/lib.sh"

load_note
bench_begin ftp-abuse
mkdir -p "$work/library" "$work/ftp"
random_file "$work/library/clip.webm" 1
random_file "$work/ftp/big.bin" 64
ftp_port=$(free_port)
"$py" -m pyftpdlib -i 127.0.0.1 -p "$ftp_port" -d "$work/ftp" > "$work/ftp.log" 2>&1 &
bench_pids+=($!)
silent_port=$(free_port)
# Accepts and never says a word.
python3 -c "
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', $silent_port)); s.listen(512)
held = []
while True:
    held.append(s.accept()[0])
    held = held[-2000:]
" &
bench_pids+=($!)
start_cloud "$bin" "$work/library" 1
for _ in $(seq 1 50); do
    curl -sf -o /dev/null "ftp://127.0.0.1:$ftp_port/big.bin" -r 0-0 && break
    sleep 0.1
done
python3 "$here/ftp_abuse.py" "${cloud_web##*:}" "ftp://127.0.0.1:$ftp_port/big.bin" \
    "ftp://127.0.0.1:$silent_port/a.webm" "$seconds"
alive_or_die "$cloud_pid" xinglan-cloud
echo "service peak RSS: $(awk '/VmHWM/ {print $2, $3}' "/proc/$cloud_pid/status")"
