#!/usr/bin/env bash
# The whole-process benchmark: dabforge against the floor, a program that does
# the same reads and writes and nothing else (bench/floor.c).
#
#   bench/run.sh [ROUNDS]          (default 400 rounds per table)
#
# Builds dabforge (Release, in build-perf/) unless DABFORGE names a binary to
# time instead, builds the floor and two helpers there, makes a 1-field and a
# 1024-field table, and then for the 1024-field table and the sample
# examples/CUSTOMER.DBF (and, after them, the 1024 fields under an alias
# written another way against the same fields under an ordinary one):
#   - runs dabforge and the floor alternately ROUNDS times, each a fresh
#     process, and prints the medians and the median of the per-round ratios;
#   - prints each one's peak resident set (VmHWM at exit).
# Last it counts the system calls of both tools with strace on the 1-field and
# the 1024-field table, and lists the files each opens, reads, writes and
# closes. The runs are pinned to one CPU (taskset) where it can.
# Needs cmake, a C and a C++ compiler, and strace for the counts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-400}

targets=(dabforge_floor dabforge_make_table dabforge_bench_runner)
[ -n "${DABFORGE:-}" ] || targets+=(dabforge)
cmake -S . -B build-perf -DCMAKE_BUILD_TYPE=Release -DDABFORGE_TESTS=OFF -DDABFORGE_SANITIZE=OFF \
  -DDABFORGE_BENCH=ON >/dev/null
cmake --build build-perf --target "${targets[@]}" -j "$(nproc)" >/dev/null
DABFORGE=${DABFORGE:-$root/build-perf/dabforge}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp build-perf/bench/dabforge_bench_runner "$work/runner"
cp build-perf/bench/dabforge_make_table "$work/make_table"
floor_link=static
if ! command -v readelf >/dev/null; then
  floor_link=unknown
elif readelf -l build-perf/bench/dabforge_floor | grep -q 'program interpreter'; then
  floor_link=dynamic
fi

# Both programs are copied the same way: how a binary's file was written
# (by the linker or by cp) changes its start-up by several per cent here,
# through the page cache.
cp "$DABFORGE" "$work/dabforge"
cp build-perf/bench/dabforge_floor "$work/floor"

cd "$work"
./make_table 1 ONE.DBF
./make_table 1024 WIDE1024.DBF
cp "$root/examples/CUSTOMER.DBF" .

pin=()
if command -v taskset >/dev/null && taskset -c 1 true 2>/dev/null; then
  cpu=$(($(nproc) - 1))
  pin=(taskset -c "$cpu")
fi

# The size of the fragment dabforge writes for a table: what the floor writes.
fragment_bytes() {
  rm -f SIZE.PRG
  ./dabforge "$1" SIZE.PRG >/dev/null
  stat -c %s SIZE.PRG
  rm -f SIZE.PRG
}

echo "== machine"
echo "  date     $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "  cpu      $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) CPUs"
echo "  system   $(uname -sr), $(. /etc/os-release 2>/dev/null && echo "$PRETTY_NAME")"
echo "  compiler $(c++ --version | head -n 1)"
echo "  dabforge $(stat -c %s dabforge) bytes, $(file -b dabforge 2>/dev/null | cut -d, -f1-2 || true)"
echo "  floor    $(stat -c %s floor) bytes, linked $floor_link"
echo "  pinned   ${pin[*]:-no}"

for table in WIDE1024.DBF CUSTOMER.DBF; do
  size=$(fragment_bytes "$table")
  echo "== $table: fragment of $size bytes, $rounds rounds"
  "${pin[@]}" ./runner "$rounds" OUT.PRG -- ./dabforge "$table" OUT.PRG -- ./floor "$table" OUT.PRG "$size"
  if [ -x /usr/bin/time ]; then
    rm -f OUT.PRG
    rss=$( { /usr/bin/time -f %M ./dabforge "$table" OUT.PRG >/dev/null; } 2>&1)
    echo "  /usr/bin/time maximum resident set of dabforge: $rss KiB"
    rm -f OUT.PRG
  fi
done

# The same 1024 fields under an alias written another way (NOTE is a
# command): a table with other spellings against an ordinary one.
cp WIDE1024.DBF NOTE.DBF
echo "== NOTE.DBF, the fields of WIDE1024.DBF under the alias note_, against WIDE1024.DBF, $rounds rounds"
"${pin[@]}" ./runner "$rounds" OUT.PRG -- ./dabforge NOTE.DBF OUT.PRG -- ./dabforge WIDE1024.DBF OUT.PRG

# Every system call after the exec, by name, for one run.
count_calls() {
  rm -f OUT.PRG
  strace -f -qq -o calls.txt "$@" >/dev/null
  rm -f OUT.PRG
  sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' calls.txt | tail -n +2 | sort | uniq -c |
    awk '{ total += $1; list = list sprintf(" %s %d,", $2, $1) } END { printf "%d calls:%s\n", total, list }' |
    sed 's/,$//'
}

if command -v strace >/dev/null; then
  echo "== system calls (strace -f, after the exec)"
  for table in ONE.DBF WIDE1024.DBF; do
    size=$(fragment_bytes "$table")
    echo "  dabforge $table: $(count_calls ./dabforge "$table" OUT.PRG)"
    echo "  floor    $table: $(count_calls ./floor "$table" OUT.PRG "$size")"
  done
  # The files each opens, reads, writes and closes, to be seen to match.
  size=$(fragment_bytes WIDE1024.DBF)
  for tool in dabforge floor; do
    args=(WIDE1024.DBF OUT.PRG)
    [ "$tool" = floor ] && args+=("$size")
    rm -f OUT.PRG
    strace -f -qq -e trace=openat,read,write,close -o rw.txt "./$tool" "${args[@]}" >/dev/null
    echo "  $tool WIDE1024.DBF opens, reads, writes and closes:"
    sed 's/^[0-9]* */    /; /^ *\(read\|write\)(/s/, ".*"\(\.\.\.\)\{0,1\}, / ..., /' rw.txt
  done
  rm -f OUT.PRG
else
  echo "== system calls: strace is not installed"
fi
