#!/usr/bin/env bash
# program_files.sh CLOUD VOD: where the real program keeps pz.ini, http, https, bfjl and
# SkinH_EL.dll. An installed copy keeps them in $XDG_CONFIG_HOME/xinglan-vod (made for the user
# alone) and writes nothing beside itself; a copy with a pz.ini beside it is portable and keeps
# them there. The cloud is not needed: a start without it shows the built-in notice.
set -euo pipefail
vod=$2
source "$(dirname "$0")/lib.sh"

files=(pz.ini http bfjl SkinH_EL.dll)

stop_vod() {
    kill "$vod_pid"
    wait_for 30 bash -c "! kill -0 $vod_pid 2>/dev/null" || fail "xinglan-vod did not end"
}

start_vod "$vod" "$work/installed"
config=$XDG_CONFIG_HOME/xinglan-vod
for f in "${files[@]}"; do
    wait_for 30 test -f "$config/$f" || fail "$f is not in $config"
done
[ "$(stat -c %a "$config")" = 700 ] || fail "$config has mode $(stat -c %a "$config")"
[ "$(ls "$work/installed")" = xinglan-vod ] || fail "beside the program: $(ls "$work/installed")"
stop_vod

mkdir -p "$work/portable"
printf '[\xc5\xe4\xd6\xc3]\r\n' >"$work/portable/pz.ini"  # "[配置]" in CP936
rm -rf "$config"
start_vod "$vod" "$work/portable"
for f in "${files[@]}"; do
    wait_for 30 test -f "$work/portable/$f" || fail "$f is not beside the portable copy"
done
[ ! -e "$config" ] || fail "the portable copy made $config"
stop_vod
echo "ok"
