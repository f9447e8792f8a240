#!/usr/bin/env bash
# Cross-builds dabforge.exe with MinGW-w64 in .ci-work/win/exe, checks that it
# needs no DLL beside it, packs and checks the .zip, and runs the end-to-end
# suites against it under wine, in a throwaway wine prefix and without a
# display. The suites themselves are built for Linux in .ci-work/win/tests
# and drive the .exe.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
# locales holds the definitions from which a test makes the Japanese, Chinese
# and Korean locales that give wine their code pages.
# mandoc makes the manual HTML, zip and unzip write and read the .zip.
ci_install cmake g++ make libgtest-dev g++-mingw-w64-x86-64-posix wine wine64 locales mandoc zip unzip

fail() {
  echo "windows.sh: $*" >&2
  exit 1
}

jobs=$(nproc)
rm -rf .ci-work/win

echo "== Windows cross build"
cmake -S . -B .ci-work/win/exe -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build .ci-work/win/exe -j "$jobs"
exe="$PWD/.ci-work/win/exe/dabforge.exe"

# Only DLLs that every Windows has: the C++ runtime and threads are inside.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -u)
echo "dabforge.exe imports: $(echo $imports)"
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll) ;;
    *) echo "dabforge.exe needs $dll beside it" >&2; exit 1 ;;
  esac
done

# The manifest that lets Windows 10 and later take long ordinary paths.
if ! grep -aq '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' "$exe"; then
  echo "dabforge.exe has no long-path-aware manifest" >&2
  exit 1
fi
echo "dabforge.exe declares itself long-path aware"

echo "== the .zip"
(cd .ci-work/win/exe && cpack -G ZIP >/dev/null)
. .ci-work/win/exe/release.env
top=dabforge-$DABFORGE_VERSION-win64
zip=.ci-work/win/exe/$top.zip
# One folder: the program, the manual as HTML, the README and the texts.
entries=$(printf '%s\n' "$top/" "$top/README.txt" "$top/changelog.txt" "$top/copyright.txt" "$top/dabforge.exe" \
  "$top/dabforge.html")
[ "$(unzip -Z1 "$zip")" = "$entries" ] || fail "$zip holds: $(unzip -Z1 "$zip" | tr '\n' ' ')"
# The manual is the manual page of this version, as a page a browser opens.
html=$(unzip -p "$zip" "$top/dabforge.html")
grep -qF '<title>DABFORGE(1)</title>' <<<"$html" || fail "dabforge.html is not the manual page"
grep -qF "Dabforge $DABFORGE_VERSION" <<<"$html" || fail "dabforge.html is not the manual of $DABFORGE_VERSION"
grep -qF 'CUSTOMER.DBF' <<<"$html" || fail "dabforge.html lacks the manual's example"
# The README tells how to run the program and where the manual is, with
# Windows line ends.
readme=$(unzip -p "$zip" "$top/README.txt")
grep -qF "Dabforge $DABFORGE_VERSION for Windows" <<<"$readme" || fail "README.txt does not name the version"
grep -qF 'dabforge.html' <<<"$readme" || fail "README.txt does not name the manual"
[ "$(tr -cd '\n' <<<"$readme" | wc -c)" -eq "$(tr -cd '\r' <<<"$readme" | wc -c)" ] ||
  fail "README.txt does not end its lines with CR LF"
mkdir -p .ci-work/win/unzipped
unzip -q -o "$zip" -d .ci-work/win/unzipped
packed_exe="$PWD/.ci-work/win/unzipped/$top/dabforge.exe"

echo "== end-to-end suites for Linux, to drive the .exe"
cmake -S . -B .ci-work/win/tests -DCMAKE_BUILD_TYPE=Release
cmake --build .ci-work/win/tests -j "$jobs" --target dabforge_e2e dabforge_windows_e2e

echo "== end-to-end suites against dabforge.exe under wine"
unset DISPLAY WAYLAND_DISPLAY
# Wine passes the arguments and the Linux file names in the locale's encoding
# and takes the ANSI code page from its language: UTF-8 and the Western code
# page 1252, which the tests of names in other scripts expect.
export LC_ALL=C.UTF-8
export WINEPREFIX="$PWD/.ci-work/win/wineprefix" WINEDEBUG=-all WINEARCH=win64
# No .NET or HTML engine: they would only slow the prefix's creation.
export WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
# One server kept for the whole run, so each test's run starts quickly and
# wine's own services are started once, with nothing of ours as their output.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
# The program in the .zip names the manual beside it.
[ "$(wine "$packed_exe" --help </dev/null | tail -n 1)" = "See dabforge.html, beside dabforge.exe, for the details." ] ||
  fail "the packed dabforge.exe --help does not name dabforge.html"
echo "the .zip holds dabforge.exe, its manual dabforge.html and README.txt"
export DABFORGE_E2E_RUNNER=wine DABFORGE_E2E_BINARY="$exe"
export DABFORGE_E2E_WINDOWS_HELPER="$PWD/.ci-work/win/exe/dabforge_windows_helper.exe"
status=0
for suite in dabforge_e2e dabforge_windows_e2e; do
  log=".ci-work/win/$suite.log"
  ".ci-work/win/tests/$suite" >"$log" 2>&1 || status=1
  cat "$log"
done
exit "$status"
