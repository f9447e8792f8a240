#!/usr/bin/env bash
# The suites once more on a busy machine: a busy loop on every core while
# ctest runs twice as many tests at once as there are cores, so that a test
# that waits for a time instead of a state, or misses a state, fails here.
# A test that hangs is ended by ctest's timeout. The loops always stop.
# Usage: .ci/loaded.sh BUILD_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: .ci/loaded.sh BUILD_FOLDER}
cores=$(nproc)

loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_loops EXIT
for _ in $(seq "$cores"); do
  (while :; do :; done) &
  loops+=("$!")
done

ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$((2 * cores))" --timeout 300
