#!/usr/bin/env bash
# The demo needs only what the programs build with: the preset tools/demo.sh configures, on a
# machine where GoogleTest, libvterm, zlib and Google Benchmark cannot be found (the finders
# made blind to them), configures and builds the three programs. The blindness is checked too:
# with the tests on, the same configuration fails for want of GoogleTest, then of libvterm.
# Usage: demo_build_test.sh SOURCE_DIR CMAKE
set -euo pipefail
top="$1"
cmake="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/quotaline-demo-build.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

preset="$(sed -n 's/^preset=\([a-z]*\)$/\1/p' "$top/tools/demo.sh")"
[ -n "$preset" ] || fail "tools/demo.sh names no preset (a line preset=NAME)"

# libvterm is looked for by path and library, so those finders come back empty for it; the
# packages found by find_package are turned away by CMake itself.
cat >"$work/no_test_packages.cmake" <<'CMAKE'
macro(find_path variable)
  if("${ARGN}" MATCHES "vterm")
    set(${variable} "${variable}-NOTFOUND")
  else()
    _find_path(${variable} ${ARGN})
  endif()
endmacro()
macro(find_library variable)
  if("${ARGN}" MATCHES "vterm")
    set(${variable} "${variable}-NOTFOUND")
  else()
    _find_library(${variable} ${ARGN})
  endif()
endmacro()
CMAKE
without_gtest=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON
               -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
without_vterm=(-DCMAKE_PROJECT_INCLUDE="$work/no_test_packages.cmake")

configure() {
  local build="$1"
  shift
  "$cmake" --preset "$preset" -S "$top" -B "$work/$build" "$@" >"$work/$build.log" 2>&1
}

configure demo "${without_gtest[@]}" "${without_vterm[@]}" ||
  { cat "$work/demo.log"; fail "the $preset preset does not configure without the tests' packages"; }
"$cmake" --build "$work/demo" -j3 --target quotaline setup quotaline-preview >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log"; fail "the programs do not build in the $preset preset"; }
for program in quotaline quotaline-setup quotaline-preview; do
  [ -x "$work/demo/bin/$program" ] || fail "the $preset preset built no $program"
done
echo "the $preset preset configured and built the programs without GoogleTest and libvterm"

# The same blindness stops a configuration with the tests: first at GoogleTest, then at libvterm.
! configure with-tests "${without_gtest[@]}" "${without_vterm[@]}" -DQUOTALINE_TESTS=ON ||
  fail "a configuration with the tests found GoogleTest where it was hidden"
grep -q "GTest" "$work/with-tests.log" || { cat "$work/with-tests.log"; fail "it did not stop at GoogleTest"; }
! configure with-gtest "${without_vterm[@]}" -DQUOTALINE_TESTS=ON ||
  fail "a configuration with the tests found libvterm where it was hidden"
grep -q "libvterm not found" "$work/with-gtest.log" ||
  { cat "$work/with-gtest.log"; fail "it did not stop at libvterm"; }
echo "with the tests on, the same configuration stops at GoogleTest, then at libvterm"
