#!/usr/bin/env bash
# Several xinglan-cloud nodes on one machine, as a service for many people would run them:
# PostgreSQL (a fresh cluster in a temporary folder, loopback only, as an unprivileged user),
# three nodes on their own ports and data folders over that database and the same library, and
# nginx in front on the six usual ports (deploy/nginx/), then xinglan-vod as scripts/run.sh
# starts it. Ctrl-C or SIGTERM stops everything started here.
#
#   scripts/cluster.sh [--no-program]
#
# --no-program starts only the cluster and waits (tests, benchmarks). Environment:
#   XL_CLUSTER_NODES        nodes (default 3)
#   XL_CLUSTER_FRONT_PORT   the first of nginx's six ports, in the sites' usual order (18600)
#   XL_CLUSTER_NODE_PORT    node i's six sites from this + 10*(i-1) (default 28600)
#   XL_CLUSTER_PG_PORT      PostgreSQL's port (default 25432)
#   XL_CLUSTER_DB           postgres | sqlite (each node its own files) | auto (default: postgres
#                           when xinglan-cloud takes --database-file)
#   XL_CLUSTER_DIR          the work folder (default a new temporary folder, removed at the end)
#   XL_CLUSTER_NODE_FLAGS   more flags for every node, e.g. "--allow-private-targets on"
#   XL_CLUSTER_FRONT_RATE   requests a second nginx lets one client address make (default 200)
#   XL_CLOUD_BINARY, XL_VOD_BINARY  use these instead of building
# The work folder holds node-N.pid, node-N.log, the front's and PostgreSQL's folders, and
# cluster.env with the addresses, for scripts that drive the cluster.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

program=1
for arg in "$@"; do
    case $arg in
        --no-program) program=0 ;;
        -h | --help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "cluster.sh: unknown argument $arg" >&2; exit 2 ;;
    esac
done

nodes=${XL_CLUSTER_NODES:-3}
front_port=${XL_CLUSTER_FRONT_PORT:-18600}
node_port=${XL_CLUSTER_NODE_PORT:-28600}
pg_port=${XL_CLUSTER_PG_PORT:-25432}
db_mode=${XL_CLUSTER_DB:-auto}
read -r -a node_flags <<<"${XL_CLUSTER_NODE_FLAGS:-}"
sites=(web vod login account movie bt)
host=127.0.0.1

if [ -z "${XL_CLOUD_BINARY:-}" ] || { [ $program = 1 ] && [ -z "${XL_VOD_BINARY:-}" ]; }; then
    bash "$top/scripts/setup.sh"
    XL_BUILD_TARGETS="xinglan-cloud xinglan-vod" bash "$top/scripts/build.sh"
fi
cloud=${XL_CLOUD_BINARY:-$top/build/cloud/xinglan-cloud}
vod=${XL_VOD_BINARY:-$top/build/program/xinglan-vod}

if [ -n "${XL_CLUSTER_DIR:-}" ]; then
    dir=$XL_CLUSTER_DIR
    keep_dir=1
    mkdir -p "$dir"
else
    dir=$(mktemp -d)
    keep_dir=0
fi
# PostgreSQL's user and nginx's workers go through this folder to their own.
chmod 711 "$dir"

pids=()
pg_data=
# as_db_user CMD...: PostgreSQL refuses to run as root; then it runs as the postgres user.
as_db_user() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
stop_all() {
    # A second signal must not cut the stopping short.
    trap '' INT TERM
    trap - EXIT
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ -n "$pg_data" ]; then
        as_db_user "$pg_bin/pg_ctl" -D "$pg_data" -m fast stop >/dev/null 2>&1 || true
    fi
    [ $keep_dir = 1 ] || rm -rf "$dir"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "cluster.sh: $*" >&2
    exit 1
}

up() { curl -sf -o /dev/null "http://$host:$1/events"; }
# started PID PORT: the process answers on its port; it fails at once once the process is gone.
started() {
    local end=$((SECONDS + 60))
    until up "$2"; do
        kill -0 "$1" 2>/dev/null && [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}

if [ "$db_mode" = auto ]; then
    if "$cloud" --help 2>/dev/null | grep -q -- --database-file; then db_mode=postgres; else
        db_mode=sqlite
        echo "cluster.sh: this xinglan-cloud keeps its data in SQLite only: each node has its own"
    fi
fi

# --- PostgreSQL ---
database_flags=()
if [ "$db_mode" = postgres ]; then
    pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    [ -x "$pg_bin/initdb" ] || fail "no PostgreSQL server binaries under /usr/lib/postgresql (scripts/setup.sh installs them)"
    pg_dir=$dir/postgres
    mkdir -p "$pg_dir/socket"
    password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    (umask 077 && printf '%s\n' "$password" >"$pg_dir/password")
    [ "$(id -u)" != 0 ] || chown -R postgres: "$pg_dir"
    pg_data=$pg_dir/data
    as_db_user "$pg_bin/initdb" -D "$pg_data" -U xinglan --pwfile="$pg_dir/password" \
        -A scram-sha-256 -E UTF8 --no-locale >"$pg_dir/initdb.log" 2>&1 ||
        { pg_data=; fail "initdb failed: $(tail -n 5 "$pg_dir/initdb.log")"; }
    rm -f "$pg_dir/password"
    as_db_user "$pg_bin/pg_ctl" -D "$pg_data" -l "$pg_dir/server.log" -w -t 30 \
        -o "-c listen_addresses=$host -p $pg_port -c unix_socket_directories=$pg_dir/socket" \
        start >/dev/null || fail "PostgreSQL did not start: $(tail -n 5 "$pg_dir/server.log")"
    PGPASSWORD=$password "$pg_bin/createdb" -h "$host" -p "$pg_port" -U xinglan xinglan ||
        fail "could not create the database"
    # Only the nodes' user reads it; the password shows in no process list.
    (umask 077 && printf 'postgresql://xinglan:%s@%s:%s/xinglan\n' "$password" "$host" "$pg_port" \
        >"$dir/database")
    database_flags=(--database-file "$dir/database")
fi

# --- the nodes ---
front=http://$host:$front_port
for i in $(seq "$nodes"); do
    base=$((node_port + 10 * (i - 1)))
    "$cloud" --bind "$host" --web-port $base --vod-port $((base + 1)) --login-port $((base + 2)) \
        --account-port $((base + 3)) --movie-port $((base + 4)) --bt-site-port $((base + 5)) \
        --bt-port 0 --data "$dir/node-$i" --trusted-front "$host" \
        --max-per-address 4096 --front "$host:$front_port" \
        "${database_flags[@]}" "${node_flags[@]}" >"$dir/node-$i.log" 2>&1 &
    pids+=($!)
    echo $! >"$dir/node-$i.pid"
done
for i in $(seq "$nodes"); do
    started "$(cat "$dir/node-$i.pid")" $((node_port + 10 * (i - 1))) ||
        fail "node $i did not come up: $(tail -n 5 "$dir/node-$i.log")"
done

# --- nginx in front ---
conf=$dir/front
mkdir -p "$conf/temp"
chmod 755 "$conf"
user_line=
[ "$(id -u)" != 0 ] || user_line="user nobody nogroup;"
sed -e "s|@PREFIX@|$conf|g" -e "s|@LISTEN@|$host|g" -e "s|@USER_LINE@|$user_line|" \
    -e "s|@RATE@|${XL_CLUSTER_FRONT_RATE:-200}|" -e "s|@BURST@|$((${XL_CLUSTER_FRONT_RATE:-200} * 2))|" \
    -e "s|@CONN_PER_ADDRESS@|512|" \
    -e "s|@WEB_PORT@|$front_port|" -e "s|@VOD_PORT@|$((front_port + 1))|" \
    -e "s|@LOGIN_PORT@|$((front_port + 2))|" -e "s|@ACCOUNT_PORT@|$((front_port + 3))|" \
    -e "s|@MOVIE_PORT@|$((front_port + 4))|" -e "s|@BT_PORT@|$((front_port + 5))|" \
    "$top/deploy/nginx/xinglan-front.conf.in" >"$conf/nginx.conf"
for s in "${!sites[@]}"; do
    for i in $(seq "$nodes"); do
        echo "server $host:$((node_port + 10 * (i - 1) + s)) max_fails=1 fail_timeout=10s;"
    done >"$conf/nodes-${sites[$s]}.conf"
done
nginx -p "$conf" -c "$conf/nginx.conf" -e "$conf/error.log" -g "daemon off;" &
pids+=($!)
echo $! >"$dir/front.pid"
started "$(cat "$dir/front.pid")" "$front_port" || fail "nginx did not come up: $(tail -n 5 "$conf/error.log")"

{
    echo "front=$front"
    echo "front_port=$front_port"
    echo "node_port=$node_port"
    echo "nodes=$nodes"
    echo "database=$db_mode"
    echo "pg_bin=${pg_bin:-}"
    echo "pg_data=$pg_data"
    echo "pg_port=$pg_port"
} >"$dir/cluster.env"
echo "cluster up: nginx on $front (and the next five ports), $nodes nodes from port $node_port, data in $db_mode"

if [ $program = 0 ]; then
    echo "ready" >"$dir/ready"
    # Until a signal comes; a node that dies meanwhile is the front's to route around.
    sleep infinity &
    pids+=($!)
    wait $! || true
    exit 0
fi
echo "Starting xinglan-vod; paste a magnet link from the start page into the link box and press 播放."
"$vod"
