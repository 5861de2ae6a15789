# shellcheck shell=bash
# Shared by the bench/cloud scripts (sourced, not run): a scratch folder cleaned on exit,
# xinglan-cloud and nginx as user processes on ephemeral loopback ports, and readings of a
# process's memory and CPU time from /proc.

# bench_begin NAME: a scratch folder in $work; everything started through here ends on exit.
bench_begin() {
    work=$(mktemp -d "/tmp/xl-$1-XXXXXX")
    chmod 755 "$work"  # nginx workers may run as another user
    bench_pids=()
    trap bench_end EXIT
}

bench_end() {
    local p _
    for p in "${bench_pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for _ in $(seq 1 50); do  # one that ignores SIGTERM gets SIGKILL after 5 s, no hang
        for p in "${bench_pids[@]}"; do kill -0 "$p" 2>/dev/null && break; done
        kill -0 "$p" 2>/dev/null || break
        sleep 0.1
    done
    for p in "${bench_pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# random_file PATH MIB: incompressible bytes; they need not be valid video, only travel.
random_file() {
    head -c $(($2 * 1024 * 1024)) /dev/urandom > "$1"
    chmod 644 "$1"
}

# start_cloud BINARY LIBRARY ITEMS: starts the service on ephemeral ports and waits for the
# magnet lines of ITEMS library items. Sets cloud_pid and cloud_web (http://127.0.0.1:PORT).
start_cloud() {
    local bin=$1 library=$2 items=$3
    mkdir -p "$work/cloud-data"
    "$bin" --library "$library" --data "$work/cloud-data" --web-port 0 --vod-port 0 \
        --login-port 0 --account-port 0 --movie-port 0 --bt-site-port 0 --allow-private-targets on \
        > "$work/cloud.out" 2>&1 &
    cloud_pid=$!
    bench_pids+=("$cloud_pid")
    local _
    for _ in $(seq 1 600); do  # making the torrents of large files takes a while
        [ "$(grep -c 'magnet:' "$work/cloud.out")" -ge "$items" ] && break
        kill -0 "$cloud_pid" 2>/dev/null || break
        sleep 0.1
    done
    cloud_web=$(sed -n 's|.*program web site *\(http://[^ ]*\)/$|\1|p' "$work/cloud.out")
    if [ -z "$cloud_web" ] || [ "$(grep -c 'magnet:' "$work/cloud.out")" -lt "$items" ]; then
        echo "xinglan-cloud did not come up:" >&2
        cat "$work/cloud.out" >&2
        exit 1
    fi
}

# cloud_media_url NAME: the service's URL of library item NAME (a top-level file).
cloud_media_url() {
    local hash
    hash=$(sed -n "s|.*magnet:?xt=urn:btih:\([0-9A-F]\{40\}\)  *$1\$|\1|p" "$work/cloud.out")
    [ -n "$hash" ] || { echo "no library item $1" >&2; exit 1; }
    echo "$cloud_web/media/$hash/0"
}

# start_nginx ROOT WORKERS CONNECTIONS: nginx serving ROOT with sendfile. Sets nginx_pid (the
# master) and nginx_base (http://127.0.0.1:PORT).
start_nginx() {
    local root=$1 workers=$2 connections=$3 nginx_bin port
    nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
    port=$(free_port)
    mkdir -p "$work/nginx/logs"
    chmod 755 "$root"
    cat > "$work/nginx/nginx.conf" <<CONF
worker_processes $workers;
worker_rlimit_nofile $((connections * 2 + 64));
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections $connections; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 10000;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { video/webm webm; }
    server {
        listen 127.0.0.1:$port;
        root $root;
    }
}
CONF
    "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
    nginx_pid=$!
    bench_pids+=("$nginx_pid")
    nginx_base="http://127.0.0.1:$port"
    local _
    for _ in $(seq 1 100); do
        curl -s -o /dev/null "$nginx_base/" && return 0
        sleep 0.1
    done
    echo "nginx did not come up:" >&2
    cat "$work/nginx/logs/error.log" >&2
    exit 1
}

# A process and its children (nginx's master and workers).
with_children() {
    echo "$1"
    cat "/proc/$1/task/"*/children 2>/dev/null | tr ' ' '\n' | sed '/^$/d'
}

# cpu_ticks PID...: user + system clock ticks of all their threads (fields 14 and 15).
cpu_ticks() {
    local p total=0 t
    for p in "$@"; do
        t=$(awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$p/stat")
        total=$((total + t))
    done
    echo "$total"
}

# status_kib PID FIELD: VmRSS, VmHWM ... of /proc/PID/status in KiB.
status_kib() {
    awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"
}

# How busy the machine's cores are over one second, from /proc/stat: with two cores, anyone
# else's build skews every figure. Read it before a run, while none of the run's own processes go.
load_note() {
    local a b
    a=$(head -1 /proc/stat)
    sleep 1
    b=$(head -1 /proc/stat)
    awk -v a="$a" -v b="$b" -v n="$(nproc)" 'BEGIN {
        split(a, x); split(b, y)
        for (i = 2; i <= 9; i++) { d = y[i] - x[i]; all += d; if (i != 5 && i != 6) busy += d }
        printf "cores busy with other work before the run: %.0f%% of %d\n", all ? 100 * busy / all : 0, n
    }'
}

alive_or_die() {
    kill -0 "$1" 2>/dev/null || { echo "BROKEN: $2 died" >&2; exit 1; }
}

# median / pct P (nearest rank): of numbers on stdin, one a line.
median() {
    sort -g | awk '{a[NR]=$1} END {print (NR == 0 ? "nan" : NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'
}
pct() {
    sort -g | awk -v p="$1" '{a[NR]=$1} END {
        if (NR == 0) { print "nan"; exit }
        i = int((NR * p + 99) / 100); if (i < 1) i = 1; print a[i] }'
}
