#!/usr/bin/env bash
# Builds quotaline and runs it on the bundled demo board, in a scratch copy so demo/ stays clean.
# It builds the programs alone, without the tests, so it needs only what they build with
# (tests/gates/demo_build_test.sh configures this preset on a machine without the tests' packages).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
preset=release
echo "== checking for the compiler, CMake, make and ncurses' terminfo library"
"$top/tools/deps.sh"
echo "== building quotaline and quotaline-setup in build/$preset (a minute or so the first time)"
cmake --preset "$preset" -S "$top" >/dev/null
cmake --build "$top/build/$preset" -j"$(nproc)" --target quotaline setup >/dev/null

board="$(mktemp -d "${TMPDIR:-/tmp}/quotaline-demo.XXXXXX")"
cp "$top"/demo/* "$board"/
cd "$board"
echo "== running quotaline on a copy of the demo board, in $board"
status=0
"$top/build/$preset/bin/quotaline" || status=$?
echo
echo "The demo board is in $board:"
ls -l "$board"
exit $status
