#!/usr/bin/env bash
# CI: the benchmarks and the helpers of bench/run.sh must build. Timing them
# is left to bench/run.sh on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
ci_install cmake g++ make libbenchmark-dev

echo "== benchmarks build"
rm -rf .ci-work/bench
cmake -S . -B .ci-work/bench -DCMAKE_BUILD_TYPE=Release -DDABFORGE_BENCH=ON -DDABFORGE_TESTS=OFF
cmake --build .ci-work/bench -j "$(nproc)"
