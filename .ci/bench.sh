#!/usr/bin/env bash
# CI: the benchmarks, the helpers of bench/run.sh and its floor must build in
# a plain build of the benchmark configuration. Timing them is left to
# bench/run.sh on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
ci_install cmake g++ make libbenchmark-dev

echo "== benchmarks build"
rm -rf .ci-work/bench
cmake -S . -B .ci-work/bench -DCMAKE_BUILD_TYPE=Release -DDABFORGE_BENCH=ON -DDABFORGE_TESTS=OFF
cmake --build .ci-work/bench -j "$(nproc)"
# Without Google Benchmark the configuration builds only run.sh's helpers.
[ -x .ci-work/bench/bench/dabforge_bench ] || { echo "bench: dabforge_bench was not built" >&2; exit 1; }
