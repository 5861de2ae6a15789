# Shared by the whole-program end-to-end scripts: a temporary work folder removed at exit with
# every process started here, polling with a deadline, the cloud on its default ports and the
# program from a program folder of its own, its files in a configuration folder of the run's own.
# Source it; it sets `work` and `web`.
web=http://127.0.0.1:18600
work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }; done
    exit 1
}

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}

# start_cloud CLOUD [FLAGS...]: uses the xinglan-cloud already running on the default ports, else
# starts one with its data in the work folder and the flags given. Sets cloud_data to the folder
# whose torrents it serves (empty for one already running: its data is wherever its operator put
# it).
start_cloud() {
    if curl -sf "$web/events" >/dev/null; then
        echo "using the xinglan-cloud already running on $web"
        cloud_data=
    else
        "$1" --data "$work/data" --allow-private-targets on "${@:2}" >"$work/cloud.log" 2>&1 &
        pids+=($!)
        wait_for 30 curl -sf "$web/events" -o /dev/null || fail "xinglan-cloud did not come up"
        cloud_data=$work/data
    fi
}

# events_now: how many play reports the service holds; only later ones count (it keeps 200).
events_now() {
    local n
    n=$(curl -sf "$web/events" | wc -l)
    [ "$n" -lt 200 ] && echo "$n" || echo 0
}

# playing_since BEFORE [TEXT]: a "playing" report with t > 0 among those after the first BEFORE,
# for a media address that contains TEXT (any /media/ address without it).
playing_since() {
    curl -sf "$web/events" | tail -n +$(($1 + 1)) |
        awk -v h="${2:-/media/}" '$1 == "playing" && index($2, h) && $3 + 0 > 0 { ok = 1 } END { exit !ok }'
}

# vod_files DIR: where the program copied into DIR keeps its files: beside it when a pz.ini is
# there (a portable copy), else in $XDG_CONFIG_HOME/xinglan-vod.
vod_files() {
    if [ -f "$1/pz.ini" ]; then echo "$1"; else echo "$XDG_CONFIG_HOME/xinglan-vod"; fi
}

# start_vod VOD DIR: copies the program into DIR and starts it there as the running instance.
# Sets vod_pid.
start_vod() {
    mkdir -p "$2"
    cp "$1" "$2/xinglan-vod"
    local files
    files=$(vod_files "$2")
    "$2/xinglan-vod" >"$work/vod.log" 2>&1 &
    local pid=$!
    pids+=($pid)
    vod_pid=$pid
    # Start-up writes the skin package first; by then the instance is claimed and listening.
    wait_for 30 test -f "$files/SkinH_EL.dll" ||
        fail "xinglan-vod did not start (is another instance running for this user?)"
    kill -0 "$pid" 2>/dev/null || fail "xinglan-vod ended at once: another instance runs"
}
