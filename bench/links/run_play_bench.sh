#!/usr/bin/env bash
# Runs the ResolveBt benchmark with repetitions and prints ResolveBt beside its libcurl peer as a
# ratio of median times (below 1 is faster than the peer), and the parse's peak heap per listing
# byte. Extra arguments go to the benchmark binary.
set -euo pipefail
bin=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/bench/links/play_bench}
shift || true
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bin" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=console --benchmark_out="$json" --benchmark_out_format=json "$@"
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
med = {b["run_name"]: b for b in runs if b.get("aggregate_name") == "median"}
ours, peer = "BM_ResolveBt1000Files", "BM_Peer_CurlFindUnescapeIconv1000Files"
if ours in med and peer in med:
    print(f"{ours} / {peer}: {med[ours]['real_time'] / med[peer]['real_time']:.2f}x the time, "
          f"{med[ours]['cpu_time'] / med[peer]['cpu_time']:.2f}x the CPU time (medians; goal <= 1.2x)")
for name, b in med.items():
    if "peak_per_input_byte" in b:
        print(f"{name}: peak heap {b['peak_per_input_byte']:.2f}x the listing")
PY
