#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
[ "$jobs" -gt 4 ] && jobs=4
"$top/tools/deps.sh"
cmake --preset default -S "$top" >/dev/null
cmake --build "$top/build/default" -j"$jobs"
ctest --test-dir "$top/build/default" --output-on-failure -j"$jobs" --timeout 300
