#!/usr/bin/env bash
# Measures quotaline's performance and writes the figures to docs/PERFORMANCE.md:
# micro-benchmarks, whole runs on growing daily-limits files, bytes sent to the terminal, and
# start-up time. Usage: tools/bench.sh [--quick]   (--quick: smaller files, fewer repetitions)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
quick=0
[ "${1:-}" = "--quick" ] && quick=1

"$top/tools/deps.sh" benchmark ncurses
build="$top/build/bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOTALINE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
bin="$build/bin"

work="$(mktemp -d "${TMPDIR:-/tmp}/quotaline-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# --- whole runs: every level accepted with a fee, output to a file ---
sizes="10 1000 100000 1000000"
[ $quick = 1 ] && sizes="10 1000 100000"
scale_rows=""
first_rss=""
last_rss=""
first_cpu=""
first_n=""
for n in $sizes; do
  board="$work/board-$n"
  mkdir -p "$board"
  printf 'DLIMITS.DAT\r\nScale BBS\r\nJoe Sysop\r\nBULLETIN.BBS\r\n' >"$board/QUOTALIN.CFG"
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "%d,60,3,30,10,1024000\r\n", i % 10000 }' \
    >"$board/DLIMITS.DAT"
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "\n10\n"; printf "\nn\n" }' >"$board/answers"
  read -r user sys rss < <(cd "$board" && "$bin/measure" answers run.log "$bin/quotaline")
  rows=$(($(grep -c 'Free!\|@X1C     10' "$board/BULLETIN.BBS" || true)))
  per_record=$(awk -v u="$user" -v s="$sys" -v n="$n" 'BEGIN { printf "%.2f", (u + s) / n * 1e6 }')
  # What each record adds beyond the smallest run, which is mostly start-up.
  marginal="-"
  if [ -n "$first_cpu" ]; then
    marginal=$(awk -v u="$user" -v s="$sys" -v n="$n" -v c="$first_cpu" -v m="$first_n" \
      'BEGIN { printf "%.2f", (u + s - c) / (n - m) * 1e6 }')
  fi
  scale_rows+="| $(printf "%'d" "$n") | $rows | $user | $sys | $per_record | $marginal | $rss |"$'\n'
  [ -z "$first_cpu" ] && first_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') && first_n=$n
  [ -z "$first_rss" ] && first_rss=$rss
  last_rss=$rss
  rm -f "$board/run.log" "$board/BULLETIN.BBS"
done
rss_growth=$((last_rss - first_rss))

# --- bytes sent to the terminal ---
read -r _ main_flushes main_pty main_frames main_payload main_naive main_curses main_ratio < <(
  "$bin/terminal_bytes" "$bin/quotaline" "$bin/setup" | grep '^main ')
read -r _ setup_flushes setup_pty setup_frames setup_payload setup_naive setup_curses setup_ratio < <(
  "$bin/terminal_bytes" "$bin/quotaline" "$bin/setup" | grep '^setup ')

# --- start-up ---
start_board="$work/start"
mkdir -p "$start_board"
cp "$top/demo/QUOTALIN.CFG" "$top/demo/DLIMITS.DAT" "$start_board/"
runs=50
[ $quick = 1 ] && runs=10
read -r start_ours start_true < <("$bin/startup_time" "$bin/quotaline" "$start_board" "$runs")

# --- micro-benchmarks ---
min_time=0.5
[ $quick = 1 ] && min_time=0.1
micro="$("$bin/micro_bench" --benchmark_min_time=$min_time 2>/dev/null | sed -n '/^Benchmark/,$p')"

cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
compiler="$(c++ --version | head -1)"

cat >"$top/docs/PERFORMANCE.md" <<DOC
# Performance

Reproduce every figure here with one command (it rewrites this file):

    tools/bench.sh

Last run: $(date -u +%Y-%m-%d) on $(uname -m), ${cpu:-unknown CPU}, $(nproc) cores, $compiler,
Release build.

## Whole runs on growing daily-limits files

\`quotaline < answers > run.log\` with every level accepted and a fee of 10, the transcript written
to a file. CPU is user and system time of the whole process; memory is its peak resident set.

| records | rows written | user s | system s | CPU per record (µs) | each record beyond the first 10 (µs) | peak memory (KB) |
|---:|---:|---:|---:|---:|---:|---:|
${scale_rows}
Peak memory from the smallest to the largest file grows by ${rss_growth} KB (target: within 1,024 KB);
the CPU per record stays flat as the file grows (target: under 20 µs).

## Bytes sent to the terminal

The Overview's typical run (three records, fee 10, one declined, fee 0, no comment; menus: Y, one
node, a directory, level 10, a description) and a whole setup run, typed into the real programs in
a pseudo-terminal (TERM=xterm-256color, UTF-8). Beside them, for the same sequence of screens
recorded on the model: the payload bound (the UTF-8 bytes of the cells that change between
flushes and are not blank afterwards), a naive full repaint at every flush, and ncurses drawing
the same screens (only its refreshes counted).

| run | flushes | quotaline in the pty | quotaline without REP | payload bound | naive repaint | ncurses | pty / ncurses |
|---|---:|---:|---:|---:|---:|---:|---:|
| main | $main_flushes | $main_pty | $main_frames | $main_payload | $main_naive | $main_curses | $main_ratio |
| setup | $setup_flushes | $setup_pty | $setup_frames | $setup_payload | $setup_naive | $setup_curses | $setup_ratio |

Targets: the main run at most 0.8 times ncurses, setup fewer bytes than ncurses. The means: only
changed cells are sent, a colour change names only the parameters that change, runs of blanks
are erased (ECH), short gaps are written over rather than stepped over, and runs of one glyph are
repeated (REP) where the terminal's terminfo entry declares it, as xterm-256color's does (the
column without REP is the same run for a terminal that does not). REP is why the setup run, whose
background is one glyph over and over, goes below the payload bound. A test rebuilds every
screen of both runs, with and without REP, from the stream in a terminal emulator.

## Start-up

From starting the program in a pseudo-terminal to the first byte of its first frame (the demo
board), next to \`true\` started the same way (to its end); medians of $runs runs.

| program | milliseconds |
|---|---:|
| quotaline, first frame | $start_ours |
| true, whole run | $start_true |

## Micro-benchmarks (Google Benchmark)

The item and line readers beside a plain memchr scan of the same 8 MB (the floor); the screen
model's print, clear and scroll; the renderer's diff of two screens.

\`\`\`
$micro
\`\`\`
DOC
echo "Wrote $top/docs/PERFORMANCE.md"
