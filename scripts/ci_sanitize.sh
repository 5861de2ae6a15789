#!/usr/bin/env bash
# The unit and service tests under AddressSanitizer + UndefinedBehaviorSanitizer, with the
# standard library's assertions. Builds only the libraries below ui/ (XL_WITH_UI=OFF), so this
# build also proves that none of them reaches for Qt Widgets. Build directory: build-ci-sanitize/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${XL_BUILD_DIR:-$top/build-ci-sanitize}
bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXL_WERROR=ON -DXL_SANITIZE=ON \
    -DXL_WITH_UI=OFF -DXL_BUILD_BENCHMARKS=OFF "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
cd "$dir"
# Leaks are reported too; any sanitizer report fails the test that caused it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
ctest --output-on-failure --parallel 2 --timeout 900
