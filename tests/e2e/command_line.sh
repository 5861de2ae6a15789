#!/usr/bin/env bash
# command_line.sh VOD: --help and --version are answered by the start itself (never handed to a
# running instance as a link), and a start without a display says so in one line.
set -euo pipefail
vod=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$vod" --help) || fail "--help did not exit 0"
grep -q "^Usage: xinglan-vod" <<<"$out" || fail "--help printed no usage: $out"
out=$("$vod" --version) || fail "--version did not exit 0"
grep -q "^xinglan-vod [0-9.]* " <<<"$out" || fail "--version printed: $out"

set +e
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$(mktemp -d)" \
    timeout 20 "$vod" 2>&1 >/dev/null)
rc=$?
set -e
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || fail "a start without a display exited $rc"
[ "$(wc -l <<<"$err")" -eq 1 ] && grep -q "no display" <<<"$err" || fail "it said: $err"
echo "ok"
