#!/usr/bin/env bash
# cluster.sh CLOUD: three xinglan-cloud nodes over one PostgreSQL behind nginx, started by
# scripts/cluster.sh on free ports, driven by curl as the program drives one service. An account
# registered on node 1 logs in through the front (its check code from one node, its login on
# another), plays a library item and a torrent seeded by transmission-cli on loopback, and its
# history shows on node 3. The node that streams the torrent is killed mid-stream and the next
# ranged read goes on from another node; PostgreSQL is stopped, routes that need it answer 503
# and a login fails with the login's own answer, and all comes back once it runs again.
set -euo pipefail
cloud=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
chmod 711 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log "$work"/cluster/*.log "$work"/cluster/front/error.log; do
        [ -f "$f" ] && { echo "--- $f" >&2; tail -n 15 "$f" | tail -c 1500 >&2; }
    done
    exit 1
}
# A command that fails outside a check still says where, with the logs.
trap 'fail "a command failed at line $LINENO"' ERR
# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}

for tool in nginx mktorrent transmission-cli transmission-show; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 0; }
done
ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 ||
    { echo "no PostgreSQL server binaries: skipped"; exit 0; }

# Free ports: six for the front, six a node ten apart, one for PostgreSQL.
read -r front_port node_port pg_port < <(python3 - <<'EOF'
import random, socket
def free(ports):
    held = []
    try:
        for p in ports:
            s = socket.socket()
            held.append(s)
            s.bind(("127.0.0.1", p))
        return True
    except OSError:
        return False
    finally:
        for s in held:
            s.close()
for _ in range(200):
    base = random.randrange(20000, 32000, 100)  # below the ephemeral ports
    ports = [base + i for i in range(6)] + [base + 10 + 10 * n + i for n in range(3) for i in range(6)] + [base + 50]
    if free(ports):
        print(base, base + 10, base + 50)
        break
EOF
)
[ -n "$pg_port" ] || fail "no free ports"
front=http://127.0.0.1:$front_port
vod=http://127.0.0.1:$((front_port + 1))
login=http://127.0.0.1:$((front_port + 2))
node_web() { echo "http://127.0.0.1:$((node_port + 10 * ($1 - 1)))"; }
node_site() { echo "http://127.0.0.1:$((node_port + 10 * ($1 - 1) + $2))"; }

# The torrent only the seeder has.
mkdir -p "$work/seed"
head -c $((32 << 20)) /dev/urandom >"$work/seed/集群 样片.webm"
mktorrent -l 16 -o "$work/sample.torrent" "$work/seed/集群 样片.webm" >/dev/null || fail "mktorrent failed"
swarm_hash=$(transmission-show "$work/sample.torrent" | awk '/Hash( v1)?:/ { print toupper($NF); exit }')
[ ${#swarm_hash} -eq 40 ] || fail "no info hash from transmission-show"
seed_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
transmission-cli -g "$work/transmission" -w "$work/seed" -p "$seed_port" -ep \
    "$work/sample.torrent" >"$work/seeder.log" 2>&1 &
pids+=($!)
wait_for 30 grep -q "Seeding" "$work/seeder.log" || fail "transmission-cli does not seed"
# transmission takes one peer per address: the nodes reach it from addresses of their own.
relay_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$top/tests/e2e/loopback_relay.py" "$relay_port" "$seed_port" &
pids+=($!)

# The cluster.
XL_CLOUD_BINARY=$cloud XL_CLUSTER_DB=postgres XL_CLUSTER_DIR=$work/cluster \
    XL_CLUSTER_FRONT_PORT=$front_port XL_CLUSTER_NODE_PORT=$node_port XL_CLUSTER_PG_PORT=$pg_port \
    XL_CLUSTER_NODE_FLAGS="--allow-private-targets on --peer 127.0.0.1:$relay_port" \
    bash "$top/scripts/cluster.sh" --no-program >"$work/cluster.log" 2>&1 &
pids+=($!)
cluster_pid=$!
wait_for 120 test -f "$work/cluster/ready" || fail "the cluster did not come up"
source "$work/cluster/cluster.env"

md5up() { printf '%s' "$1" | md5sum | cut -c1-32 | tr a-f A-F; }
# log_in NAME PASSWORD: the program's login through the front; prints its answer and cookies.
log_in() {
    local code digest
    code=$(curl -s --max-time 20 -D - -o /dev/null "$login/check?u=$1&cachetime=1" |
        sed -n 's/^Set-Cookie: check_result=0:\([^;]*\).*/\1/p' | tr -d '\r')
    digest=$(md5up "$(md5up "$2")")
    curl -s --max-time 20 -D - --data-raw \
        "u=$1&p=$(md5up "$digest${code^^}")&verifycode=$code&login_enable=0&login_hour=720" \
        "$login/sec2login/"
}
play() { printf '%s' "$1" | base64 -w0; }

# Register on node 1, log in through the front.
curl -s --max-time 20 --data-raw "account=alice&password=pw1&password2=pw1" \
    "$(node_site 1 3)/register" | grep -q 'id="done"' || fail "registration on node 1"
answer=$(log_in alice pw1)
grep -q "blogresult=0" <<<"$answer" || fail "login through the front: $answer"
session=$(sed -n 's/^Set-Cookie: \(xlsession=[^;]*\).*/\1/p' <<<"$answer" | tr -d '\r')
[ -n "$session" ] || fail "no session cookie"

# A library item and the swarm torrent, played through the front.
start_page=$(curl -sf --max-time 20 "$front/start.html") || fail "the start page"
lib_hash=$(grep -o -m1 'btih:[0-9A-F]\{40\}' <<<"$start_page" | head -n1 | cut -d: -f2)
[ -n "$lib_hash" ] || fail "no library item on the start page"
for hash in "$lib_hash" "$swarm_hash"; do
    page=$(curl -sf --max-time 30 -b "$session" "$front/play.html?url=$(play "bt://$hash/0")") ||
        fail "the play page of $hash"
    grep -q "/media/$hash/0" <<<"$page" || fail "the play page of $hash plays no /media/$hash/0"
done
[ "$(curl -s --max-time 20 -r 0-99 -o /dev/null -w '%{http_code}' "$front/media/$lib_hash/0")" = 206 ] ||
    fail "ranged read of the library item"
# A node that has not seen the torrent starts it on the first request and answers 404 until
# its files are known, as the play page's player expects.
read_from() { curl -sf --max-time 120 -r "$1-" -o "$2" "$front/media/$swarm_hash/0"; }
wait_for 60 read_from 0 "$work/whole" || fail "the swarm torrent's media"
cmp -s "$work/whole" "$work/seed/集群 样片.webm" || fail "the swarm torrent's bytes differ"

# The history, on node 3.
history() { curl -s --max-time 20 -b "$session" -w '\n%{http_code}' "$1/req_history_play_list/req_num/20/req_offset/0"; }
listing=$(history "$(node_site 3 1)")
for hash in "$lib_hash" "$swarm_hash"; do
    grep -qi "$hash" <<<"$listing" || fail "node 3's history lacks $hash: $listing"
done

# The node that streams the torrent dies mid-stream; the next ranged read goes on elsewhere.
# Each node's whole status is read: a status poll for a hash starts that torrent on the node.
holder() {
    local i
    for i in 1 2 3; do
        [[ $(curl -s --max-time 5 "$(node_web "$i")/swarm/status.json") =~ \"streams\":\ [1-9] ]] &&
            { echo "$i"; return 0; }
    done
    return 1
}
curl -s --limit-rate 1M -o "$work/part1" "$front/media/$swarm_hash/0" &
reader=$!
pids+=($reader)
wait_for 30 holder >/dev/null || fail "no node streams the torrent"
node=$(holder)
size_over() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt "$2" ]; }
wait_for 30 size_over "$work/part1" $((1 << 20)) || fail "the stream does not flow"
kill -9 "$(cat "$work/cluster/node-$node.pid")"
# On a loaded machine the reader may be done before the kill: then the read after it starts
# half way, and is served by another node all the same.
wait "$reader" || true
got=$(stat -c %s "$work/part1")
if [ "$got" -ge $((32 << 20)) ]; then
    got=$((16 << 20))
    truncate -s "$got" "$work/part1"
fi
wait_for 60 read_from "$got" "$work/part2" || fail "the stream did not go on after node $node died"
cat "$work/part1" "$work/part2" | cmp -s - "$work/seed/集群 样片.webm" ||
    fail "the stream's bytes differ after node $node died"
echo "node $node killed at byte $got; the stream went on from another node"
# What was answered before the node died stays: the plays it recorded are in the history.
listing=$(history "$vod" || true)
for hash in "$lib_hash" "$swarm_hash"; do
    grep -qi "$hash" <<<"$listing" || fail "the history lost $hash when node $node died: $listing"
done

# PostgreSQL stops: 503 where it is needed, the login's failure answer, the rest goes on.
as_db_user() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
as_db_user "$pg_bin/pg_ctl" -D "$pg_data" -m fast stop >/dev/null || fail "pg_ctl stop"
for n in 1 2 3; do
    [ "$(history "$vod" | tail -n1)" = 503 ] || fail "history without the database is no 503"
done
answer=$(log_in alice pw1 || true)
grep -q "blogresult=0" <<<"$answer" && fail "a login without the database succeeded"
grep -q "blogresult=" <<<"$answer" || fail "a login without the database got no login answer: $answer"
[ "$(curl -s --max-time 20 -r 0-99 -o /dev/null -w '%{http_code}' "$front/media/$lib_hash/0")" = 206 ] ||
    fail "media without the database"
as_db_user "$pg_bin/pg_ctl" -D "$pg_data" -l "$work/cluster/postgres/server.log" -w -t 30 \
    -o "-c listen_addresses=127.0.0.1 -p $pg_port -c unix_socket_directories=$work/cluster/postgres/socket" \
    start >/dev/null || fail "PostgreSQL did not start again"
back() { [ "$(history "$vod" | tail -n1)" = 200 ]; }
wait_for 60 back || fail "the history did not come back with the database"
grep -q "blogresult=0" <<<"$(log_in alice pw1)" || fail "no login once the database is back"
echo "cluster: login, plays, history, a node killed mid-stream and a database outage all held"
kill "$cluster_pid"
