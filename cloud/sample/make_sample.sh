#!/usr/bin/env bash
# Regenerates the sample media library: one single-file item and one three-episode folder, a few
# seconds each of generated test picture and tone in WebM (VP8 + Vorbis), small enough to commit.
# Output is bit-stable for one ffmpeg build (bit-exact mode, no dates or versions in the files), so
# running it again does not change the info hashes the service makes from the files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="${1:-$here/library}"

make_clip() { # file, seconds, test-picture pattern, tone frequency
    ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "$3=size=160x120:rate=15:duration=$2" \
        -f lavfi -i "sine=frequency=$4:sample_rate=22050:duration=$2" \
        -c:v libvpx -b:v 48k -deadline good -cpu-used 4 -auto-alt-ref 0 -g 30 \
        -c:a libvorbis -ac 1 -q:a 0 \
        -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1 \
        -f webm "$1"
}

mkdir -p "$out/测试剧集"
make_clip "$out/测试影片.webm" 4 testsrc 440
for n in 1 2 3; do
    make_clip "$out/测试剧集/第${n}集.webm" 3 smptebars $((300 + 200 * n))
done
ls -l "$out" "$out/测试剧集"
