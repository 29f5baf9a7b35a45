#!/usr/bin/env bash
# Installs the system packages a build needs when they are missing (Debian and Ubuntu): always
# what the programs build with (the compiler, CMake, make and ncurses' terminfo library), and
# the extras named as arguments, e.g. `tools/deps.sh tests` for what the tests build with.
set -euo pipefail

need=()
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f /usr/include/term.h ] || need+=(libncurses-dev)
for extra in "$@"; do
  case "$extra" in
    # GoogleTest and GoogleMock; zlib, for the preview's tests read PNG pictures; git, which
    # lists the sources that the format check and the build's gates take.
    tests) [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev) ;
           [ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev) ;
           [ -f /usr/include/zlib.h ] || need+=(zlib1g-dev) ;
           command -v git >/dev/null 2>&1 || need+=(git) ;;
    clang-format) command -v clang-format >/dev/null 2>&1 || need+=(clang-format) ;;
    clang) command -v clang++ >/dev/null 2>&1 || need+=(clang) ;
           ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev) ;;
    tmux) command -v tmux >/dev/null 2>&1 || need+=(tmux) ;;
    # The CP437 charmap and the en_US source, from which the tests build a CP437 locale.
    locales) { [ -e /usr/share/i18n/locales/en_US ] &&
               ls /usr/share/i18n/charmaps/IBM437* >/dev/null 2>&1; } || need+=(locales) ;;
    benchmark) [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev) ;;
    ncurses) [ -f /usr/include/ncurses.h ] || need+=(libncurses-dev) ;;
    vterm) [ -f /usr/include/vterm.h ] || need+=(libvterm-dev) ;;
    # The preview's export tests render its ANSI art and open its HTML page with these.
    ansilove) command -v ansilove >/dev/null 2>&1 || need+=(ansilove) ;;
    chromium) command -v chromium >/dev/null 2>&1 || need+=(chromium) ;
              command -v python3 >/dev/null 2>&1 || need+=(python3) ;;  # drives it
    # The Debian package: its shared-library dependencies (dpkg-shlibdeps, which CPack finds the
    # binaries for with file), its checker, and man to read the installed pages.
    deb) command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev) ;
         command -v file >/dev/null 2>&1 || need+=(file) ;
         command -v man >/dev/null 2>&1 || need+=(man-db) ;;
    lintian) command -v lintian >/dev/null 2>&1 || need+=(lintian) ;;
    # The cron run's tests fix the clock with it.
    faketime) command -v faketime >/dev/null 2>&1 || need+=(faketime) ;;
    *) need+=("$extra") ;;
  esac
done

[ ${#need[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${need[*]}" >&2
if ! command -v apt-get >/dev/null 2>&1; then
  echo "apt-get is not available; please install: ${need[*]}" >&2
  exit 1
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${need[@]}"
