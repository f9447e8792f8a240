#!/usr/bin/env bash
# Packages: build the .deb and .tar.gz with CPack in .ci-work/pkg, lint the
# manual page in every output form man uses and the .deb (lintian: no error,
# warning or info), install the .deb into a throwaway root and run the
# installed dabforge from PATH on the sample table.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

# The installation, in a throwaway root: this script run again, as root, in
# a private mount namespace where /usr, /var and /etc are overlays whose
# changes go to a tmpfs in the folder $4. dpkg -i, man-db's trigger and
# dpkg -r see the machine as it is and change nothing of it; a dabforge the
# machine has stays as it was. Everything goes with the namespace.
if [ "${1:-}" = --in-throwaway-root ]; then
  deb=$2
  version=$3
  layers=$4
  mount -t tmpfs dabforge-throwaway-root "$layers" || fail "cannot mount a tmpfs on $layers"
  for dir in usr var etc; do
    mkdir -p "$layers/$dir/changes" "$layers/$dir/work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$layers/$dir/changes,workdir=$layers/$dir/work" "/$dir" ||
      fail "cannot lay an overlay over /$dir"
  done

  echo "== install $deb"
  dpkg -i "$deb" >/dev/null
  [ "$(command -v dabforge)" = /usr/bin/dabforge ] || fail "dabforge is not /usr/bin/dabforge on PATH"

  echo "== run the installed dabforge"
  [ "$(dabforge --version)" = "dabforge $version" ] || fail "dabforge --version says: $(dabforge --version)"
  if command -v man >/dev/null; then
    [ "$(man -w dabforge)" = /usr/share/man/man1/dabforge.1.gz ] || fail "man does not find dabforge.1.gz"
  fi
  # Inside the tmpfs: it goes with the namespace too.
  work=$layers/run
  mkdir "$work"
  cp examples/CUSTOMER.DBF "$work/"
  cd "$work"

  summary() {
    printf 'File Name          \021\020 CUSTOMER.DBF\n'
    printf 'Number Of Fields   \021\020 5\n'
    printf 'DBT File           \021\020 No\n'
    printf 'Last Update        \021\020 09/20/95\n'
    printf 'Number of Records  \021\020 3\n'
    printf 'Structure Length   \021\020 193\n'
    printf 'Record Length      \021\020 50\n'
    printf 'File Size          \021\020 344\n\n'
    printf 'Output %s to vars.prg\n' "$1"
    printf '\nDabforge brought to you by Quondrix!\n  \n\a'
  }

  status=0
  dabforge CUSTOMER.DBF VARS.PRG >first.out || status=$?
  [ "$status" -eq 0 ] || fail "the installed dabforge exited with $status"
  cmp -s first.out <(summary written) || fail "unexpected summary: $(od -c first.out | head -20)"
  [ "$(head -n 1 VARS.PRG)" = '/* FILENAME: CUSTOMER.DBF */' ] || fail "VARS.PRG does not start with its file head"
  grep -qx 'priv cName, nBalance, dJoined, lActive, mNotes ' VARS.PRG || fail "VARS.PRG lacks the declarations"
  grep -qxF 'aadd(aDbf, { "balance   ","N", 10,  2 } )' VARS.PRG || fail "VARS.PRG lacks the structure array"
  fragment=$(cat VARS.PRG; echo x)

  status=0
  dabforge CUSTOMER.DBF VARS.PRG >second.out || status=$?
  [ "$status" -eq 0 ] || fail "the second run exited with $status"
  cmp -s second.out <(summary appended) || fail "unexpected summary when appending"
  [ "$(cat VARS.PRG; echo x)" = "${fragment%x}${fragment}" ] || fail "the second fragment does not follow the first"

  status=0
  dabforge >syntax.out || status=$?
  [ "$status" -eq 1 ] || fail "a failure exited with $status, not 1"
  cmp -s syntax.out <(printf '\nDabforge brought to you by Quondrix!\n\nSyntax : dabforge <inputDbf> <outputFile>\n \n\a') ||
    fail "unexpected syntax message"
  cd "$src"

  echo "== remove the package"
  dpkg -r dabforge >/dev/null
  [ ! -e /usr/bin/dabforge ] || fail "dpkg -r left /usr/bin/dabforge behind"
  exit 0
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
. .ci/packages.sh
# dpkg-dev and file serve cpack where the link falls back to dynamic
# (dpkg-shlibdeps), mandoc and groff-base lint the manual page, man-db finds
# it once installed, lintian lints the package; the throwaway root is made
# with unshare and mount of util-linux, which every Debian system has.
ci_install cmake g++ make dpkg-dev file mandoc groff-base man-db lintian

echo "== build the packages"
out=.ci-work/pkg
rm -rf "$out"
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DDABFORGE_TESTS=OFF >/dev/null
# The version and its date as the build declares them.
. "$out/release.env"
version=$DABFORGE_VERSION
release_date=$DABFORGE_RELEASE_DATE
cmake --build "$out" -j "$(nproc)"
(cd "$out" && cpack -G "DEB;TGZ")
deb=$(ls "$out"/dabforge_"$version"_*.deb)
tgz=$(ls "$out"/dabforge-"$version"-*.tar.gz)

echo "== manual page lint"
page=$out/man/dabforge.1
[ "$(head -n 1 "$page")" = ".TH DABFORGE 1 $release_date \"Dabforge $version\" \"User Commands\"" ] ||
  fail "the manual page's title line is not version $version of $release_date: $(head -n 1 "$page")"
lint=$(mandoc -Tlint -Wall "$page" 2>&1) || true
[ -z "$lint" ] || fail "mandoc warns about $page:"$'\n'"$lint"
# man renders the page for the locale: UTF-8, Latin-1, or ASCII with no
# locale set. A glyph a form lacks is a warning, and its text would be lost.
if command -v groff >/dev/null; then
  for device in utf8 latin1 ascii; do
    lint=$(groff -man -T"$device" -ww -z "$page" 2>&1) || true
    [ -z "$lint" ] || fail "groff -T$device warns about $page:"$'\n'"$lint"
  done
  # The arrows drawn where the form has them, and <> where it has not.
  for form in utf8:◄► latin1:'<>' ascii:'<>'; do
    groff -man -T"${form%%:*}" -P-cbou "$page" 2>/dev/null | grep -qF "File Name          ${form#*:} CUSTOMER.DBF" ||
      fail "groff -T${form%%:*} does not draw the arrows as ${form#*:}"
  done
fi

# Both packages hold the tool, its manual page, the copyright file and the
# changelog; the .deb also the lintian override for the static binary.
deb_files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in usr/bin/dabforge usr/share/man/man1/dabforge.1.gz usr/share/doc/dabforge/copyright \
  usr/share/doc/dabforge/changelog.gz; do
  grep -qx "./$file" <<<"$deb_files" || fail "$deb has no $file"
done
tgz_files=$(tar -tzf "$tgz")
for file in bin/dabforge share/man/man1/dabforge.1.gz share/doc/dabforge/copyright share/doc/dabforge/changelog.gz; do
  grep -q "/$file\$" <<<"$tgz_files" || fail "$tgz has no $file"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb is not version $version"
# The manual page in the package is the one linted above, compressed.
cmp -s <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/dabforge.1.gz | gunzip) "$page" ||
  fail "the manual page in $deb is not $page"

echo "== lintian"
# Any error, warning or info fails the run (--show-overrides is left out:
# with it lintian 2.116 fails on the overridden tags too).
status=0
lintian --fail-on error,warning,info -I "$deb" || status=$?
[ "$status" -eq 0 ] || fail "lintian finds errors, warnings or infos in $deb (status $status)"
echo "lintian: no error, no warning, no info"

# What the machine has of dabforge, which the installation must leave as it
# was: the package's state and the program at its path.
machine_dabforge() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' dabforge 2>/dev/null || echo "no package"
  if [ -e /usr/bin/dabforge ]; then sha256sum /usr/bin/dabforge; else echo "no /usr/bin/dabforge"; fi
}
before=$(machine_dabforge)
layers=$(mktemp -d)
status=0
"${as_root[@]}" unshare --mount --propagation private bash "$src/.ci/package.sh" --in-throwaway-root "$deb" "$version" \
  "$layers" || status=$?
rmdir "$layers"
[ "$status" -eq 0 ] || exit "$status"
[ "$(machine_dabforge)" = "$before" ] || fail "the machine's own dabforge changed: $(machine_dabforge)"
echo "packages, installation and manual page: ok; the machine's own dabforge untouched"
