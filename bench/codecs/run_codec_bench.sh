#!/usr/bin/env bash
# Runs the codec benchmark and prints each codec beside its peer of the same run as a ratio of
# times (below 1 is faster than the peer), with the goal of each, and the slowest conversion of
# input that cannot be converted. On a busy machine the CPU-time ratio is the steadier one. Extra arguments go to the benchmark binary.
set -euo pipefail
bin=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/bench/codecs/bench_codecs}
shift || true
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bin" --benchmark_format=console --benchmark_out="$json" --benchmark_out_format=json "$@"
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
times = {b["name"]: b["real_time"] for b in runs}
cpu = {b["name"]: b["cpu_time"] for b in runs}
pairs = [("BM_UrlEncode", "BM_Peer_IconvThenCurlEscape", 0.5),
         ("BM_UrlDecodeUtf8", "BM_Peer_CurlUnescapeThenIconv", 0.7),
         ("BM_Base64Encode", "BM_OpenSsl_EncodeBlock", None),
         ("BM_Base64Decode", "BM_OpenSsl_DecodeBlock", 1.0),
         ("BM_Base64Decode_WithPump", "BM_OpenSsl_DecodeBlock", 1.0)]
for ours, ref, goal in pairs:
    if ours in times and ref in times:
        goal_text = f" (goal <= {goal}x)" if goal else ""
        print(f"{ours} / {ref}: {times[ours] / times[ref]:.2f}x the time, "
              f"{cpu[ours] / cpu[ref]:.2f}x the CPU time{goal_text}")
bad = {k: v for k, v in times.items() if k.startswith("BM_Bad_")}
if bad:
    worst = max(bad, key=bad.get)
    print(f"slowest unconvertible 1 MiB: {worst} {bad[worst]:.1f} ms (goal well under 50 ms)")
PY
