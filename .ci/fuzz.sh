#!/usr/bin/env bash
# Builds the libFuzzer target with clang in .ci-work/fuzz/, replays the kept
# regression inputs and fuzzes the table reader, the generator and the
# summary for a bounded time. Any finding fails, and its bytes are printed so
# they can be kept in fuzz/regressions/ from the log alone.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
ci_install clang-14 libclang-rt-14-dev cmake make

seconds=${FUZZ_SECONDS:-60}
out=.ci-work/fuzz
rm -rf "$out"
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DDABFORGE_FUZZ=ON -DDABFORGE_TESTS=OFF
cmake --build "$out" -j "$(nproc)"
fuzzer=$out/fuzz/fragment_fuzz
mkdir -p $out/corpus $out/findings

show_findings() {
  for finding in $out/findings/*; do
    [ -f "$finding" ] || continue
    echo "== finding $finding (base64; decode into fuzz/regressions/ to keep it):"
    base64 -w 0 "$finding"
    echo
  done
}

echo "== fuzz: replaying fuzz/regressions and fuzz/corpus"
replay=(fuzz/corpus/*)
for kept in fuzz/regressions/*; do
  [ -f "$kept" ] && [ "$(basename "$kept")" != README.md ] && replay+=("$kept")
done
if ! "$fuzzer" -artifact_prefix=$out/findings/ "${replay[@]}"; then
  show_findings
  echo "fuzz: FAILED on a kept input"
  exit 1
fi

echo "== fuzz: ${seconds} seconds"
# The seeds are copied, so the fuzzer only ever adds inputs inside .ci-work/fuzz/.
cp fuzz/corpus/* $out/corpus/
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=33000 \
  -artifact_prefix=$out/findings/ -print_final_stats=1 $out/corpus || status=$?
if [ "$status" -ne 0 ] || compgen -G "$out/findings/*" >/dev/null; then
  show_findings
  echo "fuzz: FAILED (exit status $status)"
  exit 1
fi
echo "fuzz: no finding"
