#!/usr/bin/env bash
# Builds the Debian package of quotaline (a Release tree under /usr, without the tests) and
# checks it: lintian reports no error, and the changelog's latest entry is the package's version.
# Then, only as root on a dpkg system where quotaline is not installed (nor any of its files
# present): dpkg -i; the installed programs by name, their manual pages, and quotaline on a copy
# of the demo board with answers piped in; dpkg -r and --purge, after which none of the files
# that dpkg listed for the package is left. Elsewhere those steps are skipped, with a message.
# Usage: tools/package.sh
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
say() { echo "package: $*"; }
fail() { echo "package: FAIL: $*" >&2; exit 1; }

if ! command -v dpkg-deb >/dev/null 2>&1; then
  say "SKIP: not a dpkg system (no dpkg-deb), so no Debian package is built"
  exit 0
fi
"$top/tools/deps.sh" deb lintian
jobs="$(nproc)"
[ "$jobs" -gt 4 ] && jobs=4

# Debian's build flags (hardening, reproducible paths), from the folder they are computed for.
cd "$top"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake --preset package -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build --preset package -j"$jobs" >/dev/null
rm -f build/package/quotaline_*.deb
cpack --preset deb >build/package/cpack.log 2>&1 || { cat build/package/cpack.log; fail "cpack failed"; }
debs=(build/package/quotaline_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single package: ${debs[*]}"; fi
deb="$top/${debs[0]}"
say "built $deb"
dpkg-deb --field "$deb" Package Version Depends

work="$(mktemp -d "${TMPDIR:-/tmp}/quotaline-package.XXXXXX")"
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then dpkg --purge quotaline >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# lintian: every tag shown; an error fails. "E:" starts an error's line, "W:" a warning's.
lintian --info --fail-on error "$deb" >"$work/lintian.txt" 2>&1 ||
  { cat "$work/lintian.txt"; fail "lintian reports an error"; }
grep -v 'running with root privileges' "$work/lintian.txt" || true
say "lintian: $(grep -c '^E: ' "$work/lintian.txt" || true) errors," \
  "$(grep -c '^W: ' "$work/lintian.txt" || true) warnings," \
  "$(grep -c '^I: ' "$work/lintian.txt" || true) notes"

version="$(dpkg-deb --field "$deb" Version)"
mkdir "$work/contents"
dpkg-deb --extract "$deb" "$work/contents"
latest="$(gzip -dc "$work/contents/usr/share/doc/quotaline/changelog.gz" | head -n 1)"
case "$latest" in
  "quotaline ($version) "*) ;;
  *) fail "the changelog's latest entry is \"$latest\", not version $version: add an entry to packaging/changelog" ;;
esac

# --- installed on this machine ---
if [ "$(id -u)" -ne 0 ]; then
  say "SKIP: not root, so the package is not installed and removed here"
  exit 0
fi
status="$(dpkg-query --show --showformat='${db:Status-Status}' quotaline 2>/dev/null || true)"
if [ -n "$status" ] && [ "$status" != "not-installed" ]; then
  say "SKIP: quotaline is already known to dpkg ($status); it is left as it is"
  exit 0
fi
(cd "$work/contents" && find . ! -type d) | sed 's|^\.||' >"$work/files.txt"
while read -r file; do
  [ ! -e "$file" ] || { say "SKIP: $file exists outside the package; it is left as it is"; exit 0; }
done <"$work/files.txt"

installed=1
dpkg --install "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --install failed"; }
dpkg-query --listfiles quotaline >"$work/listed.txt"
# A clean environment: only what the package put on the PATH can be found.
run() { env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 "$@"; }

for program in quotaline quotaline-setup quotaline-preview; do
  [ "$(run sh -c "command -v $program")" = "/usr/bin/$program" ] || fail "$program is not on the PATH"
done

# --version prints the version, ends with status 0 and touches no file.
mkdir "$work/version"
shown=0
(cd "$work/version" && run quotaline --version </dev/null >out.txt 2>err.txt) || shown=$?
[ "$shown" -eq 0 ] && [ ! -s "$work/version/err.txt" ] && grep -qF "$version" "$work/version/out.txt" ||
  fail "quotaline --version (status $shown) printed: $(cat "$work/version/out.txt" "$work/version/err.txt")"
[ "$(ls "$work/version")" = "$(printf 'err.txt\nout.txt')" ] ||
  fail "quotaline --version left files: $(ls "$work/version")"
say "quotaline --version: $(cat "$work/version/out.txt")"
# Each output is taken whole before it is searched: grep -q leaving a pipe early would fail it.
for program in quotaline-setup quotaline-preview; do
  shown="$(run "$program" --version)"
  grep -qF "$version" <<<"$shown" || fail "$program --version says \"$shown\", not $version"
done

for page in quotaline quotaline-setup quotaline-preview; do
  where="$(run man -w "$page" 2>&1 || true)"
  [ "$where" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $where"
  shown="$(run MANWIDTH=80 man -P cat "$page" 2>&1 || true)"
  grep -q "^SYNOPSIS" <<<"$shown" || fail "man $page shows no page: $shown"
  grep -qw "$page" <<<"$shown" || fail "man $page does not name $page"
done

# The demo board, copied, with the README's answers: levels 10 to 50 accepted with fees 0 to 30,
# 100 and 255 declined, a comment, and no menu update.
board="$work/board"
mkdir "$board"
cp /usr/share/quotaline/demo/* "$board/"
printf '%s\n' '' 0 '' 10 '' 20 '' 30 n n 'Please Download REGISTER.ZIP For More Information.' n \
  >"$board/answers.txt"
(cd "$board" && run quotaline <answers.txt >run.log 2>errors.log) ||
  fail "quotaline on the demo board ended with status $?: $(cat "$board/errors.log")"
[ ! -s "$board/errors.log" ] || fail "quotaline wrote errors: $(cat "$board/errors.log")"
[ ! -e "$board/ERROR.LOG" ] || fail "quotaline failed on the demo board: $(head -n 3 "$board/ERROR.LOG")"
grep -q 'Velmora BBS' "$board/BULLETIN.BBS" || fail "the demo bulletin lacks the board's name"
grep -q 'Free!@X1F  10 ' "$board/BULLETIN.BBS" || fail "the demo bulletin lacks level 10, free"
grep -q '     30@X1F  50 ' "$board/BULLETIN.BBS" || fail "the demo bulletin lacks level 50 at 30"
! grep -q '@X1F  100 ' "$board/BULLETIN.BBS" || fail "the declined level 100 is in the demo bulletin"
grep -q 'REGISTER.ZIP' "$board/BULLETIN.BBS" || fail "the demo bulletin lacks the comment"
grep -q 'Valid as of' "$board/BULLETIN.BBS" || fail "the demo bulletin has no footer"

# quotaline-setup by its name writes a configuration.
mkdir "$work/setup"
(cd "$work/setup" && printf 'c:\\tribbs\\dlimits.dat\nThe Attic\nJane Doe\n\n' |
  run quotaline-setup >run.log 2>&1) || fail "quotaline-setup ended with status $?"
printf 'C:\\TRIBBS\\DLIMITS.DAT\r\nThe Attic\r\nJane Doe\r\nBULLETIN.BBS\r\n' >"$work/expected.cfg"
cmp -s "$work/expected.cfg" "$work/setup/QUOTALIN.CFG" ||
  fail "quotaline-setup wrote: $(cat -A "$work/setup/QUOTALIN.CFG")"

dpkg --remove quotaline >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --remove failed"; }
dpkg --purge quotaline >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
installed=0
status="$(dpkg-query --show --showformat='${db:Status-Status}' quotaline 2>/dev/null || true)"
[ -z "$status" ] || [ "$status" = "not-installed" ] || fail "dpkg still knows quotaline: $status"
# Every file is gone; a folder may stay only while something else is in it (/usr/bin).
while read -r path; do
  if [ -d "$path" ]; then
    [ -n "$(ls -A "$path")" ] || fail "the empty folder $path was left"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path was left after removal"
  fi
done <"$work/listed.txt"
say "installed, ran quotaline on the demo board, removed and purged: no file left"
