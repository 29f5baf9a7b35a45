#!/usr/bin/env bash
# Builds everything and runs every test: the format check, the normal build (g++), the Debian
# package (built, checked, and on a dpkg system as root installed, run and removed), the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang), and each fuzz harness for
# a short while. Both builds treat a warning as an error.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
[ "$jobs" -gt 4 ] && jobs=4
echo "== checking for the build's and the tests' packages"
"$top/tools/deps.sh" tests clang clang-format tmux locales vterm ansilove chromium faketime
echo "== the format of the C++ sources"
"$top/tools/format.sh" --check
echo "== building everything in build/default, then the tests"
cmake --preset default -S "$top" -DQUOTALINE_WERROR=ON >/dev/null
cmake --build "$top/build/default" -j"$jobs"
ctest --test-dir "$top/build/default" --output-on-failure -j"$jobs" --timeout 300

echo "== the Debian package"
"$top/tools/package.sh"

echo "== the tests again, under the sanitizers"
cmake --preset sanitize -S "$top" -DQUOTALINE_WERROR=ON >/dev/null
cmake --build "$top/build/sanitize" -j"$jobs"
ctest --test-dir "$top/build/sanitize" --output-on-failure -j"$jobs" --timeout 300

echo "== the fuzz harnesses, ${QUOTALINE_FUZZ_SECONDS:-15} s each"
"$top/tools/fuzz.sh" "${QUOTALINE_FUZZ_SECONDS:-15}"
