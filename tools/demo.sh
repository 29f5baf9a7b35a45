#!/usr/bin/env bash
# Builds quotaline and runs it on the bundled demo board, in a scratch copy so demo/ stays clean.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
echo "== checking for the compiler, CMake and ncurses' terminfo library"
"$top/tools/deps.sh"
echo "== building quotaline and quotaline-setup in build/default (a few minutes the first time)"
cmake --preset default -S "$top" >/dev/null
cmake --build "$top/build/default" -j"$(nproc)" --target quotaline setup >/dev/null

board="$(mktemp -d "${TMPDIR:-/tmp}/quotaline-demo.XXXXXX")"
cp "$top"/demo/* "$board"/
cd "$board"
echo "== running quotaline on a copy of the demo board, in $board"
status=0
"$top/build/default/bin/quotaline" || status=$?
echo
echo "The demo board is in $board:"
ls -l "$board"
exit $status
