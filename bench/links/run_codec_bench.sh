#!/usr/bin/env bash
# Runs the codec benchmark and prints our Base64 beside OpenSSL's as a ratio.
set -euo pipefail
bin=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/bench/links/bench_codecs}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bin" --benchmark_format=console --benchmark_out="$json" --benchmark_out_format=json
python3 - "$json" <<'PY'
import json, sys
times = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
for ours, ref in [("BM_Base64Encode", "BM_OpenSsl_EncodeBlock"),
                  ("BM_Base64Decode_WithPump", "BM_OpenSsl_DecodeBlock")]:
    print(f"{ours} / {ref}: {times[ours] / times[ref]:.2f}x the time")
PY
