#!/usr/bin/env bash
# play_swarm.sh CLOUD VOD: a torrent the cloud has never seen plays from its swarm. A short video
# is made with ffmpeg and seeded by transmission-cli on loopback; the cloud is told of that peer
# only (no tracker, no DHT); the program is handed the torrent's info hash and the play page's
# reports must show the video playing.
set -euo pipefail
cloud=$1
vod=$2
source "$(dirname "$0")/lib.sh"
for tool in ffmpeg mktorrent transmission-cli transmission-show; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 0; }
done
if curl -sf "$web/events" >/dev/null; then
    echo "an xinglan-cloud already runs on $web without this run's peer: skipped"
    exit 0
fi

# The video, its torrent and the seeder.
mkdir -p "$work/seed"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=duration=20:size=320x240:rate=25 \
    -c:v libvpx -deadline realtime -cpu-used 8 -b:v 400k "$work/seed/群体 样片.webm" || fail "ffmpeg could not make the video"
mktorrent -l 16 -o "$work/sample.torrent" "$work/seed/群体 样片.webm" >/dev/null ||
    fail "mktorrent failed"
hash=$(transmission-show "$work/sample.torrent" | awk '/Hash( v1)?:/ { print toupper($NF); exit }')
[ ${#hash} -eq 40 ] || fail "no info hash from transmission-show"
seed_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
transmission-cli -g "$work/transmission" -w "$work/seed" -p "$seed_port" -ep \
    "$work/sample.torrent" >"$work/seeder.log" 2>&1 &
pids+=($!)
wait_for 30 grep -q "Seeding" "$work/seeder.log" || fail "transmission-cli does not seed"

start_cloud "$cloud" --peer "127.0.0.1:$seed_port" --bt-port 0
before=$(events_now)
start_vod "$vod" "$work/prog"
timeout 180 "$work/prog/xinglan-vod" "$hash" || fail "the hand-off was not acknowledged"

wait_for 90 playing_since "$before" "$hash" ||
    fail "no playing report with t > 0 for $hash from the swarm"
echo "playing from the swarm: $(curl -sf "$web/events" | grep "$hash" | tail -n1)"
