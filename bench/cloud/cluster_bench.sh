#!/usr/bin/env bash
# Logins plus history pages a second, and their p99, with 50 clients (cluster_load.py), for:
# one node on SQLite, one node on PostgreSQL, three nodes on PostgreSQL behind nginx; and what
# nginx adds to the p99 (the same load through the front to one node against straight to it).
# Every setup is started by scripts/cluster.sh on ports below the ephemeral range.
#   bash bench/cloud/cluster_bench.sh [binary]
# CLUSTER_BENCH_SECONDS (10), CLUSTER_BENCH_CLIENTS (50), CLUSTER_BENCH_NODE_FLAGS (more node flags).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
binary=${1:-$top/build/cloud/xinglan-cloud}
seconds=${CLUSTER_BENCH_SECONDS:-10}
clients=${CLUSTER_BENCH_CLIENTS:-50}
work=$(mktemp -d /tmp/xl-cluster-bench-XXXXXX)
chmod 711 "$work"  # PostgreSQL's user and nginx's workers pass through
cluster_pid=
stop_cluster() {
    if [ -n "$cluster_pid" ]; then
        kill "$cluster_pid" 2>/dev/null || true
        wait "$cluster_pid" 2>/dev/null || true
    fi
    cluster_pid=
}
trap 'stop_cluster; rm -rf "$work"' EXIT

# start SETUP DB NODES: a fresh cluster; front at 23600.., nodes at 23700.., PostgreSQL 23800.
start() {
    stop_cluster
    rm -rf "${work:?}/$1"
    XL_CLOUD_BINARY=$binary XL_CLUSTER_DB=$2 XL_CLUSTER_NODES=$3 XL_CLUSTER_DIR=$work/$1 \
        XL_CLUSTER_FRONT_PORT=23600 XL_CLUSTER_NODE_PORT=23700 XL_CLUSTER_PG_PORT=23800 \
        XL_CLUSTER_FRONT_RATE=100000 XL_CLUSTER_NODE_FLAGS=${CLUSTER_BENCH_NODE_FLAGS:-} bash "$top/scripts/cluster.sh" --no-program \
        >"$work/$1.log" 2>&1 &
    cluster_pid=$!
    local end=$((SECONDS + 120))
    until [ -f "$work/$1/ready" ]; do
        kill -0 "$cluster_pid" 2>/dev/null && [ $SECONDS -lt $end ] ||
            { cat "$work/$1.log" >&2; exit 1; }
        sleep 0.2
    done
}
# load NAME BASE [CLIENTS]: prints "logins/s history/s login-p99 history-p99 errors".
load() {
    python3 "$top/bench/cloud/cluster_load.py" --base "$2" --clients "${3:-$clients}" \
        --seconds "$seconds" --name "$1"
}
row() {
    read -r logins pages login_p99 page_p99 errors <<<"$2"
    printf '| %-44s | %8s | %9s | %13s | %15s | %6s |\n' "$1" "$logins" "$pages" "$login_p99" \
        "$page_p99" "$errors"
}

node=http://127.0.0.1:23700
front=http://127.0.0.1:23600
printf '| %-44s | %8s | %9s | %13s | %15s | %6s |\n' setup "logins/s" "history/s" \
    "login p99 ms" "history p99 ms" errors
echo "|---|---|---|---|---|---|"
start sqlite sqlite 1
row "1 node, SQLite" "$(load s "$node")"
row "1 node, SQLite, through nginx" "$(load r "$front")"
# What nginx adds is read where nothing queues: 5 clients, each one request at a time.
sqlite_direct=$(load a "$node" 5)
sqlite_front=$(load b "$front" 5)
row "1 node, SQLite, 5 clients" "$sqlite_direct"
row "1 node, SQLite, 5 clients, through nginx" "$sqlite_front"
start pg1 postgres 1
row "1 node, PostgreSQL" "$(load d "$node")"
row "1 node, PostgreSQL, through nginx" "$(load f "$front")"
pg_direct=$(load g "$node" 5)
pg_front=$(load h "$front" 5)
row "1 node, PostgreSQL, 5 clients" "$pg_direct"
row "1 node, PostgreSQL, 5 clients, through nginx" "$pg_front"
start pg3 postgres 3
row "3 nodes, PostgreSQL, through nginx" "$(load t "$front")"
# added FRONT DIRECT: what nginx adds to the login's and the history page's p99.
added() {
    read -r _ _ direct_login direct_page _ <<<"$2"
    read -r _ _ front_login front_page _ <<<"$1"
    python3 -c "print(f'login {$front_login - $direct_login:+.1f} ms, history page {$front_page - $direct_page:+.1f} ms')"
}
echo
echo "nginx adds to the p99 with 5 clients (target at most 2 ms): on SQLite $(added "$sqlite_front" "$sqlite_direct");" \
    "on PostgreSQL $(added "$pg_front" "$pg_direct")"
