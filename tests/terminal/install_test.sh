#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed quotaline, from a clean
# environment, on a board that has no QUOTALIN.CFG, answers piped in: it must pass over the
# board's DOS SETUP.EXE and a `setup` the system cannot run, and never start a `setup` beside it
# or on the PATH; it must start the installed quotaline-setup, go on with the configuration that
# wrote, and write the bulletin.
# Usage: install_test.sh BUILD_DIR [CMAKE]
set -euo pipefail
build="$1"
cmake="${2:-cmake}"
work="$(mktemp -d "${TMPDIR:-/tmp}/quotaline-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

# The three commands on the PATH, none by a name another program may have, the manual pages
# (compressed, as man reads them anywhere), and the demo board.
for program in quotaline quotaline-setup quotaline-preview; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
[ ! -e "$prefix/bin/setup" ] || fail "a plain setup is installed, where another program of that name may stand"
for page in quotaline quotaline-setup quotaline-preview; do
  [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "the manual page $page.1.gz is not installed"
done
for file in QUOTALIN.CFG DLIMITS.DAT; do
  cmp -s "$prefix/share/quotaline/demo/$file" "$(dirname "$0")/../../demo/$file" ||
    fail "the demo board's $file is not installed"
done

board="$work/board"
mkdir "$board"
printf '10,60,3,30,10,1024000\r\n20,90,4,45,25,2048000\r\n' >"$board/DLIMITS.DAT"
# setup: the limits path, the board, the sysop, the bulletin; then quotaline: accept level 10
# with the fee 5, decline level 20, no comment, no menu update.
printf 'dlimits.dat\nInstalled BBS\nJane Doe\n\n\n5\nn\n\n\n' >"$board/answers.txt"
# What the board's folder of a DOS host holds, execute bits set as on a shared folder: its DOS
# SETUP.EXE, and a `setup` of no format the system knows (it refuses it with ENOEXEC).
printf 'MZ\220\0\3\0\0\0\4\0' >"$board/SETUP.EXE"
printf '\264\11\272\15\1\315\41' >"$board/setup"
chmod +x "$board/SETUP.EXE" "$board/setup"
# Other programs named setup, beside the installed quotaline and on the PATH: never started.
impostor="$work/path"
mkdir "$impostor"
for other in "$prefix/bin/setup" "$impostor/setup"; do
  printf '#!/bin/sh\ntouch "%s"\n' "$work/impostor-ran" >"$other"
  chmod +x "$other"
done
# A clean environment and a PATH without the build, so only the installation can be found.
(cd "$board" && env -i PATH="$impostor:/usr/bin:/bin" HOME="$work" "$prefix/bin/quotaline" \
  <answers.txt >run.log 2>errors.log) || fail "quotaline ended with status $?: $(cat "$board/errors.log")"
rm "$prefix/bin/setup"
[ ! -e "$work/impostor-ran" ] || fail "quotaline started another program named setup"

[ -s "$board/errors.log" ] && fail "quotaline wrote errors: $(cat "$board/errors.log")"
printf 'DLIMITS.DAT\r\nInstalled BBS\r\nJane Doe\r\nBULLETIN.BBS\r\n' >"$work/expected.cfg"
cmp -s "$work/expected.cfg" "$board/QUOTALIN.CFG" ||
  fail "QUOTALIN.CFG holds: $(cat -A "$board/QUOTALIN.CFG")"
grep -q 'Setup Complete!' "$board/run.log" || fail "setup did not run: $(cat "$board/run.log")"
[ -f "$board/BULLETIN.BBS" ] || fail "no bulletin was written"
grep -q 'Installed BBS' "$board/BULLETIN.BBS" || fail "the bulletin lacks the board's name"
grep -q '@X1C      5@X1F  10 ' "$board/BULLETIN.BBS" || fail "the bulletin lacks level 10's row"
! grep -q '  20  ' "$board/BULLETIN.BBS" || fail "the declined level 20 is in the bulletin"
grep -q 'Valid as of' "$board/BULLETIN.BBS" || fail "the bulletin has no footer"
echo "installed into $prefix: quotaline passed over the board's SETUP.EXE and setup, started quotaline-setup and wrote the bulletin"
