#!/usr/bin/env bash
# The service's libraries and the swarm's tests built with clang and its thread-safety analysis
# as errors: a member marked XL_GUARDED_BY is touched only with its mutex held, a function
# marked XL_REQUIRES is called only so (platform/thread_safety.h). GCC ignores the marks; this
# build is what checks them. Builds without Qt Widgets. Build directory: build-tsa/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${XL_BUILD_DIR:-$top/build-tsa}
bash "$top/scripts/setup.sh"
# Boost 1.74 looks for co_await under clang only in libc++'s <experimental/coroutine>; clang
# has it with libstdc++'s <coroutine> too, which Asio then uses.
flags="-Wthread-safety -Werror=thread-safety -DBOOST_ASIO_HAS_CO_AWAIT=1"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXL_WERROR=ON -DXL_WITH_UI=OFF \
    -DXL_BUILD_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_CXX_FLAGS=$flags" "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" \
    --target xl_cloud_http xl_cloud cloud_piece_plan_test cloud_swarm_test
"$dir/tests/cloud/cloud_piece_plan_test" --gtest_brief=1
