#!/usr/bin/env bash
# CI: the benchmarks, the helpers of bench/run.sh and its floor must build in
# a plain build of the benchmark configuration. Timing them is left to
# bench/run.sh on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive
if command -v apt-get >/dev/null; then
  apt-get update -qq || echo "apt-get update failed; using the package lists at hand"
  apt-get install -y -qq --no-install-recommends cmake g++ make libbenchmark-dev >/dev/null
fi

echo "== benchmarks build"
rm -rf build-bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDABFORGE_BENCH=ON -DDABFORGE_TESTS=OFF
cmake --build build-bench -j "$(nproc)"
# Without Google Benchmark the configuration builds only run.sh's helpers.
[ -x build-bench/bench/dabforge_bench ] || { echo "bench: dabforge_bench was not built" >&2; exit 1; }
