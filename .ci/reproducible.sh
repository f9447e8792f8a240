#!/usr/bin/env bash
# Reproducible packages: the tree is built twice from scratch, each time from
# its own copy in its own folder, one build after the other, with another
# umask and time zone the second time; the .deb and .tar.gz of the Linux
# build and the .zip of the Windows build must come out byte for byte the
# same.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
# mandoc makes the Windows manual, zip writes the .zip again in order.
ci_install cmake g++ make dpkg-dev file mandoc zip g++-mingw-w64-x86-64-posix

fail() {
  echo "reproducible.sh: $*" >&2
  exit 1
}

jobs=$(nproc)
out=$PWD/.ci-work/reproducible
rm -rf "$out"

# Builds the packages of a copy of the tree (tracked files and new ones, as
# they are now) in the folder $1.
build_packages() {
  local folder=$1
  mkdir -p "$folder/source"
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$folder/source"
  cmake -S "$folder/source" -B "$folder/linux" -DCMAKE_BUILD_TYPE=Release -DDABFORGE_TESTS=OFF >/dev/null
  cmake --build "$folder/linux" -j "$jobs" >/dev/null
  (cd "$folder/linux" && cpack -G "DEB;TGZ" >/dev/null)
  cmake -S "$folder/source" -B "$folder/windows" -DCMAKE_BUILD_TYPE=Release -DDABFORGE_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$folder/source/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build "$folder/windows" -j "$jobs" >/dev/null
  (cd "$folder/windows" && cpack -G ZIP >/dev/null)
}

echo "== first build, in $out/first"
(umask 022 && TZ=UTC build_packages "$out/first")
# Every file of the second build is written at least a second later.
sleep 1
echo "== second build, in $out/second/of/another/depth"
(umask 027 && TZ=Asia/Tokyo build_packages "$out/second/of/another/depth")

. "$out/first/linux/release.env"
packages=()
for pattern in linux/dabforge_"$DABFORGE_VERSION"_*.deb linux/dabforge-"$DABFORGE_VERSION"-*.tar.gz \
  windows/dabforge-"$DABFORGE_VERSION"-*.zip; do
  found=$(cd "$out/first" && compgen -G "$pattern") || fail "the first build made no $pattern"
  packages+=("$found")
done
status=0
for package in "${packages[@]}"; do
  first=$out/first/$package
  second=$out/second/of/another/depth/$package
  [ -f "$first" ] && [ -f "$second" ] || fail "no $package"
  if cmp "$first" "$second"; then
    echo "same bytes: $package ($(sha256sum <"$first" | cut -c1-16))"
  else
    status=1
  fi
done
[ "$status" -eq 0 ] || fail "two builds of one tree gave different packages"
echo "reproducible packages: ok"
