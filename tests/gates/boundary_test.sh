#!/usr/bin/env bash
# The host boundary as the build keeps it. In a scratch copy of the tree (its tracked files), a
# forbidden include is put into a core source and into the programs' routines, spelled and
# reached in several ways, and the build of that library alone must refuse it and name the
# boundary, the source and the header; so must a core source that reads the environment. The
# untouched copy builds.
# Usage: boundary_test.sh SOURCE_DIR CMAKE CXX_COMPILER
set -euo pipefail
top="$1"
cmake="$2"
cxx="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/quotaline-boundary.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The files git tracks, never a build folder.
tree="$work/tree"
mkdir "$tree"
git -c safe.directory="$top" -C "$top" ls-files -z --cached >"$work/files" ||
  fail "$top is not a git checkout: the scratch copy takes the files git tracks"
while IFS= read -r -d '' file; do
  [ -f "$top/$file" ] || continue  # removed from the working tree
  mkdir -p "$tree/$(dirname "$file")"
  cp -p "$top/$file" "$tree/$file"
done <"$work/files"
[ -f "$tree/CMakeLists.txt" ] || fail "no tracked files were found in $top"

build="$work/build"
"$cmake" -S "$tree" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DQUOTALINE_TESTS=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure failed"; }

# The library a file of the tree belongs to, and a routine of each program's folder.
library_of() {
  case "$1" in
    common/core/*) echo common_core ;;
    quotaline/*) echo quotaline_routines ;;
    setup/*) echo setup_routines ;;
    preview/*) echo preview_routines ;;
  esac
}
routine_in() {
  local source
  for source in "$tree/$1"/*.cpp; do
    [ "${source##*/}" = main.cpp ] || { echo "${source#"$tree"/}"; return; }
  done
}
# The core is built whole, since its objects are checked too; the routines are checked before
# they compile, so their checks alone are run here.
"$cmake" --build "$build" -j2 --target common_core quotaline_routines_boundary \
  setup_routines_boundary preview_routines_boundary >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "the untouched tree does not pass"; }

# A core header that includes a terminal header: reached through it, the include is refused too.
probe_header="common/core/boundary_probe.h"
probe_text=$'#pragma once\n#include <termios.h>'

# name | the file changed | what is put at its end ("\n" between lines) | what the refusal names
# The spaced sys/types.h comes after <string>, which has included it already.
cases=(
  "core, spaced|common/core/dospath.cpp|#  include <sys/types.h>|sys/types.h"
  "core, no space|common/core/dospath.cpp|#include<unistd.h>|<unistd.h>"
  "core, relative|common/core/dospath.cpp|#include \"../host/host.h\"|common/host/host.h"
  "core, indirect|common/core/dospath.cpp|#include \"boundary_probe.h\"|, through $probe_header, includes <termios.h>"
  "core, by a macro|common/core/dospath.cpp|#define QUOTALINE_PROBE <poll.h>\n#include QUOTALINE_PROBE|<poll.h>"
  "core, environment|common/core/dospath.cpp|#include <cstdlib>\nnamespace ql {\nconst char* ProbeHome() { return std::getenv(\"HOME\"); }\n}|uses getenv"
  "routine, spaced|quotaline/bulletin.cpp|#   include   <fcntl.h>|<fcntl.h>"
  "routine, relative|quotaline/bulletin.cpp|#include \"../common/host/host.h\"\n#include<unistd.h>\nnamespace ql {\nbool ProbeIsTerminal() { return isatty(0) == 1; }\n}|common/host/host.h"
  "routine, indirect|quotaline/bulletin.cpp|#include \"boundary_probe.h\"|, through $probe_header, includes <termios.h>"
  "setup routine, spaced|$(routine_in setup)|#  include <csignal>|<csignal>"
  "preview routine, spaced|$(routine_in preview)|# include <sys/ioctl.h>|<sys/ioctl.h>"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name file lines named <<<"$entry"
  library="$(library_of "$file")"
  cp -p "$tree/$file" "$work/original"
  printf '%s\n' "$probe_text" >"$tree/$probe_header"
  printf '\n%b\n' "$lines" >>"$tree/$file"
  status=0
  "$cmake" --build "$build" -j2 --target "$library" >"$work/case.log" 2>&1 || status=$?
  cp "$work/original" "$tree/$file"
  rm "$tree/$probe_header"
  log="$(tr -s ' \n' ' ' <"$work/case.log")"  # CMake wraps its messages
  [ "$status" -ne 0 ] || fail "$name: $library built with $file changed"
  for expected in "$library crosses the host boundary" "$file" "$named"; do
    grep -qF -- "$expected" <<<"$log" ||
      { cat "$work/case.log"; fail "$name: the refusal does not say \"$expected\""; }
  done
  echo "$name: $library refused: $(grep -m1 -F -- "  $file" "$work/case.log" | sed 's/^ *//')"
done
