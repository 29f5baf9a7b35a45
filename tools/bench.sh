#!/usr/bin/env bash
# Measures quotaline's performance, judges every figure against its target, and writes them to
# docs/PERFORMANCE.md: whole runs on growing daily-limits files (next to mawk writing the same
# output, and with the answers from a pipe), a profile of the largest run, the bytes sent to the
# terminal for each terminal of the matrix next to ncurses, and on xterm run after run with the
# terminal's answer at once and a round trip late, start-up, the preview on hostile input, and
# micro-benchmarks.
# Usage: tools/bench.sh [--quick]   (--quick: files up to 100,000 records, fewer repetitions)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
quick=0
[ "${1:-}" = "--quick" ] && quick=1

"$top/tools/deps.sh" benchmark ncurses
command -v mawk >/dev/null 2>&1 || "$top/tools/deps.sh" mawk
build="$top/build/bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOTALINE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
bin="$build/bin"
mawk="$(command -v mawk)"

work="$(mktemp -d "${TMPDIR:-/tmp}/quotaline-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

sizes="10 1000 100000 1000000"
repeats=3
pairs=50
min_time=0.5
if [ $quick = 1 ]; then
  sizes="10 1000 100000"
  repeats=1
  pairs=10
  min_time=0.1
fi
largest="${sizes##* }"
runs_text="$repeats runs"
[ "$repeats" = 1 ] && runs_text="1 run"
judged_size=1000000
terms=(xterm-256color tmux-256color screen-256color vt100)
quiet_ms=250  # output quiet this long: the program is waiting
late_ms=50    # the round trip of a remote link: the terminal's answer comes this much later
steady_runs=5

# --- judging: every verdict is computed here, from the figure and its target ---

# "met" when FIGURE OP LIMIT holds, else "missed". FIGURE and LIMIT are awk expressions of the
# measured values, so nothing is judged on a figure rounded for the page.
verdict() {
  awk "BEGIN { print (($1) $2 ($3)) ? \"met\" : \"missed\" }"
}
# "met" when every argument is "met".
all_met() {
  local v
  for v in "$@"; do [ "$v" = met ] || { echo missed; return; }; done
  echo met
}
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
thousands() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'; }

# --- whole runs: every level accepted with a fee of 10, output to a file ---

make_board() {
  local board="$1" n="$2"
  mkdir -p "$board"
  printf 'DLIMITS.DAT\r\nScale BBS\r\nJoe Sysop\r\nBULLETIN.BBS\r\n' >"$board/QUOTALIN.CFG"
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "%d,60,3,30,10,1024000\r\n", i % 10000 }' \
    >"$board/DLIMITS.DAT"
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "\n10\n"; printf "\nn\n" }' >"$board/answers"
}

# Runs a program $repeats times in a board (measure's arguments follow the board) and prints the
# median run by CPU: "cpu_seconds max_rss_kb elapsed_seconds".
median_run() {
  local board="$1"
  shift
  local i
  for ((i = 0; i < repeats; i++)); do
    (cd "$board" && "$bin/measure" "$@") | awk '{ printf "%.3f %d %.3f\n", $1 + $2, $3, $4 }'
  done | sort -n | awk '{ line[NR] = $0 } END { print line[int((NR + 1) / 2)] }'
}

# The clock the frame showed, so mawk's transcript can show the same one.
shown_clock() { grep -m1 -x '[0-9][0-9]:[0-9][0-9]' "$1" || echo "??:??"; }
# Two transcripts the same but for the clock the frame showed (runs a minute apart differ there).
same_but_clock() {
  local hide='0,/^[0-9][0-9]:[0-9][0-9]$/s//HH:MM/'
  cmp -s <(sed "$hide" "$1") <(sed "$hide" "$2")
}

scale_rows=""
previous_per_record=""
previous_rss=""
min_rss=""
max_rss=""
all_identical=met
for n in $sizes; do
  board="$work/board-$n"
  make_board "$board" "$n"
  read -r cpu rss _ < <(median_run "$board" answers run.log "$bin/quotaline")
  mv "$board/run.log" "$board/ours.log"
  mv "$board/BULLETIN.BBS" "$board/ours.bbs"
  read -r awk_cpu _ _ < <(LC_ALL=C median_run "$board" answers awk.log "$mawk" \
    -v clock="$(shown_clock "$board/ours.log")" -v stamp="$(LC_ALL=C date +%b/%Y)" \
    -f "$top/bench/scale_run.awk")
  identical=yes
  cmp -s "$board/ours.log" "$board/awk.log" || identical="no: the transcripts differ"
  cmp -s "$board/ours.bbs" "$board/BULLETIN.BBS" || identical="no: the bulletins differ"
  [ "$identical" = yes ] || all_identical=missed
  rm -f "$board/awk.log"
  per_record=$(calc "%.2f" "$cpu / $n * 1e6")
  awk_per_record=$(calc "%.2f" "$awk_cpu / $n * 1e6")
  versus_awk=$(calc "%.2f" "$cpu / ($awk_cpu > 0 ? $awk_cpu : 0.001)")
  cpu_growth="-"
  rss_growth="-"
  if [ -n "$previous_per_record" ]; then
    cpu_growth="x $(calc "%.2f" "$per_record / $previous_per_record")"
    rss_growth="$(calc "%+d" "$rss - $previous_rss")"
  fi
  scale_rows+="| $(thousands "$n") | $cpu | $per_record | $cpu_growth | $awk_per_record | $versus_awk | $identical | $rss | $rss_growth |"$'\n'
  previous_per_record=$per_record
  previous_rss=$rss
  if [ -z "$min_rss" ] || [ "$rss" -lt "$min_rss" ]; then min_rss=$rss; fi
  if [ -z "$max_rss" ] || [ "$rss" -gt "$max_rss" ]; then max_rss=$rss; fi
  if [ "$n" = "$largest" ]; then
    largest_cpu=$cpu
    largest_awk_cpu=$awk_cpu
    largest_per_record=$per_record
    largest_versus_awk=$versus_awk
    largest_board=$board
  else
    rm -rf "$board"
  fi
done
rss_spread=$((max_rss - min_rss))
identical_summary="identical at every size"
[ "$all_identical" = met ] || identical_summary="differs: see the scale table"
rss_verdict=$(verdict "$rss_spread" "<=" 1024)
if [ "$largest" = "$judged_size" ]; then
  cpu_verdict=$(verdict "$largest_cpu / $largest * 1e6" "<=" 3)
  awk_verdict=$(verdict "$largest_cpu / ($largest_awk_cpu > 0 ? $largest_awk_cpu : 0.001)" "<=" 2)
else
  cpu_verdict="not judged (--quick stops at $(thousands "$largest") records)"
  awk_verdict="$cpu_verdict"
fi

# --- the same largest run with the answers from a pipe, against the figure of today ---
baseline_file="$top/bench/pipe_baseline.txt"
baseline=$(awk -v n="$largest" '$1 == n { print $2 }' "$baseline_file")
read -r pipe_cpu pipe_rss pipe_elapsed < <(median_run "$largest_board" --pipe answers run.log "$bin/quotaline")
pipe_per_record=$(calc "%.2f" "$pipe_cpu / $largest * 1e6")
pipe_same=yes
same_but_clock "$largest_board/run.log" "$largest_board/ours.log" || pipe_same="no: the transcript differs"
cmp -s "$largest_board/BULLETIN.BBS" "$largest_board/ours.bbs" ||
  pipe_same="no: the bulletin differs"
if [ -n "$baseline" ]; then
  pipe_limit=$(calc "%.2f" "$baseline * 2")
  pipe_verdict=$(verdict "$pipe_cpu / $largest * 1e6" "<=" "2 * $baseline")
else
  pipe_limit="?"
  pipe_verdict="not judged (no figure of today for $(thousands "$largest") records)"
fi
baseline_note="$(sed -n 's/.*\(measured [^)]*)\).*/\1/p' "$baseline_file" | head -1)"

# --- where the largest run spends its CPU ---
perf_report() {
  perf report -i "$work/perf.data" --stdio --no-children "$@" 2>/dev/null |
    grep -v '^#' | grep -v '^$' | sed 's/ *$//'
}
profile_by_object=""
syscalls_per_record=""
if perf record -q -e cpu-clock -o "$work/probe.data" -- true >/dev/null 2>&1; then
  profile_tool="\`perf record -e cpu-clock -F 999\` of the $(thousands "$largest")-record run, \`perf report --no-children\`: the functions above 1% of the samples"
  (cd "$largest_board" &&
    perf record -q -e cpu-clock -F 999 -o "$work/perf.data" -- "$bin/quotaline" <answers >run.log 2>/dev/null)
  profile="$(perf_report -F overhead,dso,sym --percent-limit 1 | head -30)"
  profile_by_object="$(perf_report --sort dso --percent-limit 0.5)"
  # System calls per record, counted on a smaller board (the figure hardly depends on its size).
  count_board="$work/board-count"
  make_board "$count_board" 100000
  if (cd "$count_board" && perf stat -x, -e raw_syscalls:sys_enter -o "$work/stat.txt" -- \
    "$bin/quotaline" <answers >run.log) 2>/dev/null; then
    syscalls_per_record=$(awk -F, '/raw_syscalls/ { printf "%.1f", $1 / 100000 }' "$work/stat.txt")
  fi
  rm -rf "$count_board"
else
  # No sampling here: count instructions under callgrind instead, on a smaller file (it is slow).
  command -v valgrind >/dev/null 2>&1 || "$top/tools/deps.sh" valgrind
  callgrind_board="$work/board-callgrind"
  make_board "$callgrind_board" 100000
  profile_tool="perf cannot sample here: \`valgrind --tool=callgrind\` of a 100,000-record run, \`callgrind_annotate\`: the functions by instructions"
  (cd "$callgrind_board" && valgrind -q --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$bin/quotaline" <answers >run.log)
  profile="$(callgrind_annotate "$work/callgrind.out" 2>/dev/null | sed -n '/Ir/,$p' | head -30)"
  rm -rf "$callgrind_board"
fi
rm -rf "$largest_board"

# --- bytes sent to the terminal, at each flush point, for each terminal ---
"$bin/terminal_bytes" --quiet "$quiet_ms" "$bin" "${terms[@]}" >"$work/bytes.txt"

# Ratio targets: a terminal that repeats any glyph (xterm), one that repeats ASCII only (tmux,
# screen), one that repeats nothing (vt100: no ratio target).
ratio_target() {
  case "$2:$1" in
    xterm*:main) echo 0.5 ;;
    xterm*:setup) echo 0.25 ;;
    tmux*:main | screen*:main) echo 0.65 ;;
    tmux*:setup | screen*:setup) echo 0.9 ;;
    *) echo - ;;
  esac
}
bytes_rows=""
points_verdicts=()
ratio_verdicts=()
points_not_below=0
while read -r _ run term pty_points model_points ours curses not_below echoed; do
  ratio=$(calc "%.3f" "$ours / $curses")
  target=$(ratio_target "$run" "$term")
  if [ "$target" = - ]; then
    ratio_verdict="no target"
  else
    ratio_verdict=$(verdict "$ours / $curses" "<=" "$target")
    ratio_verdicts+=("$ratio_verdict")
  fi
  points_verdict=$(verdict "$not_below" "<" 1)
  points="$pty_points"
  if [ "$pty_points" != "$model_points" ]; then
    points="$pty_points in the pty, $model_points on the model"
    points_verdict=missed
  fi
  points_verdicts+=("$points_verdict")
  points_not_below=$((points_not_below + not_below))
  [ "$echoed" = 0 ] || points+=" ($echoed writes echoed: those bytes are counted)"
  bytes_rows+="| $run | $term | $points | $ours | $curses | $ratio | ${target/#-/none} | $ratio_verdict | $not_below | $points_verdict |"$'\n'
done < <(grep '^total ' "$work/bytes.txt")
points_verdict_all=$(all_met "${points_verdicts[@]}")
ratios_verdict_all=$(all_met "${ratio_verdicts[@]}")
points_summary="$points_not_below points not below, over 2 runs on ${#terms[@]} terminals"
ratios_met=0
for v in "${ratio_verdicts[@]}"; do [ "$v" = met ] && ratios_met=$((ratios_met + 1)); done
ratios_summary="$ratios_met of ${#ratio_verdicts[@]} ratios within target"

# One table per run: a row per flush point, "ours / ncurses" per terminal.
point_table() {
  awk -v run="$1" -v terms="${terms[*]}" '
    BEGIN { n = split(terms, term, " ") }
    $1 == "point" && $2 == run { cell[$3, $4] = $5 " / " $6; if ($4 > last) last = $4 }
    END {
      printf "| flush point |"; for (t = 1; t <= n; t++) printf " %s |", term[t]; print ""
      printf "|---:|"; for (t = 1; t <= n; t++) printf "---:|"; print ""
      for (p = 1; p <= last; p++) {
        printf "| %d |", p
        for (t = 1; t <= n; t++) printf " %s |", ((term[t], p) in cell) ? cell[term[t], p] : "-"
        print ""
      }
    }' "$work/bytes.txt"
}
main_points="$(point_table main)"
setup_points="$(point_table setup)"

# --- the same bytes run after run: xterm, its answer at once and a round trip late ---
for delay in 0 "$late_ms"; do
  for ((i = 1; i <= steady_runs; i++)); do
    "$bin/terminal_bytes" --quiet "$quiet_ms" --reply-delay "$delay" "$bin" xterm-256color |
      awk -v delay="$delay" '$1 == "total" { print delay, $2, $6, $7 }'
  done
done >"$work/steady.txt"
# One row per run and delay: each distinct total with the number of runs that sent it, ncurses,
# the largest ratio, and whether every run sent the same bytes within the ratio target.
steady_rows=""
steady_verdicts=()
steady_summary=""
for run in main setup; do
  target=$(ratio_target "$run" xterm-256color)
  for delay in 0 "$late_ms"; do
    IFS=$'\t' read -r totals curses worst kinds < <(awk -v run="$run" -v delay="$delay" '
      $1 == delay && $2 == run {
        if (!($3 in count)) order[++n] = $3
        count[$3]++
        curses = $4
        if ($3 / $4 > worst) worst = $3 / $4
      }
      END {
        for (i = 1; i <= n; i++) list = list (i > 1 ? ", " : "") order[i] " x " count[order[i]]
        printf "%s\t%s\t%.6f\t%d\n", n ? list : "none", n ? curses : "?", worst, n
      }' "$work/steady.txt")
    answer="at once"
    [ "$delay" = 0 ] || answer="$delay ms late"
    same=no
    same_verdict=missed
    if [ "$kinds" = 1 ]; then
      same=yes
      same_verdict=met
    fi
    steady_verdict=$(all_met "$(verdict "$worst" "<=" "$target")" "$same_verdict")
    steady_verdicts+=("$steady_verdict")
    steady_rows+="| $run | $answer | $totals | $curses | $(calc "%.3f" "$worst") | $target | $same | $steady_verdict |"$'\n'
  done
  distinct=$(awk -v run="$run" '$2 == run { seen[$3] = 1 } END { print length(seen) }' "$work/steady.txt")
  steady_summary+="${steady_summary:+; }$run: $distinct distinct total(s) over $((2 * steady_runs)) runs"
done
steady_verdict_all=$(all_met "${steady_verdicts[@]}")

# --- start-up ---
start_board="$work/start"
mkdir -p "$start_board"
cp "$top/demo/QUOTALIN.CFG" "$top/demo/DLIMITS.DAT" "$start_board/"
read -r start_ours start_true start_difference < <("$bin/startup_time" "$bin/quotaline" \
  "$start_board" "$pairs" xterm-256color)
start_verdict=$(verdict "$start_difference" "<=" 2)
# Over a remote link the first frame waits one round trip for the terminal's answer, no more.
read -r late_ours late_true late_difference < <("$bin/startup_time" "$bin/quotaline" \
  "$start_board" "$pairs" xterm-256color 150 "$late_ms")
late_verdict=$(verdict "$late_difference" "<=" "$late_ms + 2")

# --- the preview on hostile input: 10 MB of each kind, in each way it is shown ---
preview_dir="$work/preview"
mkdir -p "$preview_dir"
preview_size=10000000
# A file of SIZE bytes of a kind: line ends alone, "@CLS@x" again and again, random bytes.
make_hostile() {
  local kind="$1" size="$2"
  case "$kind" in
    LF) head -c "$size" /dev/zero | tr '\0' '\n' ;;
    CLS) (set +o pipefail; yes -- '@CLS@x' | tr -d '\n' | head -c "$size") ;;
    random) head -c "$size" /dev/urandom ;;
  esac
}
# The measure arguments before the program for a mode: the terminal is a pseudo-terminal.
preview_mode_args() {
  case "$1" in
    terminal) echo "--pty xterm-256color out" ;;
    *) echo "/dev/null out" ;;
  esac
}
preview_mode_option() {
  case "$1" in
    ansi) echo "--ansi" ;;
    html) echo "--html" ;;
    *) echo "--security=10" ;;
  esac
}
preview_rows=""
preview_slowest=0
preview_slowest_run=""
preview_largest=0
preview_largest_run=""
preview_time_verdicts=()
preview_memory_verdicts=()
preview_linear_verdicts=()
# Random bytes change the colour in force only now and then (a colour code is a few bytes in a
# million), and a row on a coloured background is written out to its last column: the output of
# random input per byte shifts by up to a sixth within one file. Output that grows faster than
# the input (a full screen per @CLS@, a copy per line) is many times beyond this factor.
linear_factor=12
for kind in LF CLS random; do
  make_hostile "$kind" "$preview_size" >"$preview_dir/$kind.BBS"
  # The first tenth of the same bytes, so that both runs see the same content.
  head -c $((preview_size / 10)) "$preview_dir/$kind.BBS" >"$preview_dir/$kind-small.BBS"
  for mode in terminal plain ansi html; do
    # shellcheck disable=SC2046
    read -r p_cpu p_rss p_elapsed < <(median_run "$preview_dir" $(preview_mode_args "$mode") \
      "$bin/quotaline-preview" "$(preview_mode_option "$mode")" "$kind.BBS")
    p_out=$(wc -c <"$preview_dir/out")
    # shellcheck disable=SC2046
    (cd "$preview_dir" && "$bin/measure" $(preview_mode_args "$mode") "$bin/quotaline-preview" \
      "$(preview_mode_option "$mode")" "$kind-small.BBS" >/dev/null)
    p_small_out=$(wc -c <"$preview_dir/out")
    p_time_verdict=$(verdict "$p_elapsed" "<" 2)
    p_memory_verdict=$(verdict "$p_rss * 1024" "<" 100e6)
    p_linear_verdict=$(verdict "$p_out" "<=" "$linear_factor * $p_small_out + 4096")
    preview_time_verdicts+=("$p_time_verdict")
    preview_memory_verdicts+=("$p_memory_verdict")
    preview_linear_verdicts+=("$p_linear_verdict")
    p_per_byte=$(calc "%.3f" "$p_out / $preview_size")
    preview_rows+="| $kind | $mode | $p_elapsed | $p_cpu | $p_rss | $(thousands "$p_out") | $p_per_byte | $(thousands "$p_small_out") | $p_time_verdict | $p_memory_verdict | $p_linear_verdict |"$'\n'
    if [ "$(verdict "$p_elapsed" ">" "$preview_slowest")" = met ]; then
      preview_slowest=$p_elapsed
      preview_slowest_run="$kind, $mode"
    fi
    if [ "$p_rss" -gt "$preview_largest" ]; then
      preview_largest=$p_rss
      preview_largest_run="$kind, $mode"
    fi
  done
done
rm -rf "$preview_dir"
preview_time_verdict=$(all_met "${preview_time_verdicts[@]}")
preview_memory_verdict=$(all_met "${preview_memory_verdicts[@]}")
preview_linear_verdict=$(all_met "${preview_linear_verdicts[@]}")
preview_linear_met=0
for v in "${preview_linear_verdicts[@]}"; do [ "$v" = met ] && preview_linear_met=$((preview_linear_met + 1)); done

# --- micro-benchmarks ---
micro="$("$bin/micro_bench" --benchmark_min_time=$min_time 2>/dev/null | sed -n '/^Benchmark/,$p')"

cpu_name="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
compiler="$(c++ --version | head -1)"
commit="$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)"
[ -z "$(git -C "$top" status --porcelain -- . ':!docs/PERFORMANCE.md' 2>/dev/null)" ] ||
  commit+=" with changes not committed"
run_kind="tools/bench.sh"
[ $quick = 1 ] && run_kind="tools/bench.sh --quick"

cat >"$top/docs/PERFORMANCE.md" <<DOC
# Performance

Reproduce every figure here with one command (it rewrites this file; \`--quick\` runs smaller
files and fewer repetitions):

    tools/bench.sh

Last run: \`$run_kind\` on $(date -u +%Y-%m-%d), commit $commit.
Machine: $(uname -m), ${cpu_name:-unknown CPU}, $(nproc) cores; $compiler, Release build.

Each verdict is computed by the script from the measured figure and its target; none is written
by hand. A benchmark, not a test: a missed target fails nothing.

## Targets

| target | figure | verdict |
|---|---|---|
| CPU per record at 1,000,000 records: at most 3 µs | $largest_per_record µs at $(thousands "$largest") records | $cpu_verdict |
| CPU at 1,000,000 records: within 2 x of mawk writing the same output | $largest_versus_awk x mawk | $awk_verdict |
| output byte-identical to today's, bulletin and transcript, at every size | $identical_summary | $all_identical |
| peak memory flat from 10 to 1,000,000 records: within 1,024 KB | $rss_spread KB apart, up to $(thousands "$largest") records | $rss_verdict |
| answers from a pipe: CPU per record within 2 x of today's $baseline µs | $pipe_per_record µs at $(thousands "$largest") records | $pipe_verdict |
| start-up to the first frame: at most 2 ms above \`true\` | $start_difference ms above | $start_verdict |
| start-up to the first frame, the terminal's answer $late_ms ms late: at most $late_ms + 2 ms above \`true\` | $late_difference ms above | $late_verdict |
| terminal bytes: below ncurses at every flush point on every terminal | $points_summary | $points_verdict_all |
| terminal bytes: main and setup within their ratios to ncurses | $ratios_summary | $ratios_verdict_all |
| the preview on 10 MB of hostile input, every mode: under 2 s | slowest $preview_slowest s ($preview_slowest_run) | $preview_time_verdict |
| the preview on 10 MB of hostile input, every mode: under 100 MB resident | largest $preview_largest KB ($preview_largest_run) | $preview_memory_verdict |
| the preview on 10 MB of hostile input, every mode: output linear in the input | $preview_linear_met of ${#preview_linear_verdicts[@]} runs | $preview_linear_verdict |
| terminal bytes on xterm, its answer at once and $late_ms ms late: the same totals in every one of $steady_runs runs of each, within the ratios | $steady_summary | $steady_verdict_all |

## Whole runs on growing daily-limits files

\`quotaline < answers > run.log\` on a board whose every level is accepted with a fee of 10: the
answers come from a regular file, the transcript goes to a file. CPU is the user and system time
of the process (median of $runs_text); memory is its peak resident set. Beside it,
\`bench/scale_run.awk\` under mawk writes the same bulletin and transcript (given the clock that
quotaline's frame showed) with none of the screen work. "Identical" compares both files byte for
byte; that program writes today's bytes, so it is also the check that the output is unchanged.

| records | CPU s | CPU per record (µs) | per record, vs the size before | mawk per record (µs) | ours / mawk | identical to mawk's | peak memory (KB) | vs the size before (KB) |
|---:|---:|---:|---:|---:|---:|---|---:|---:|
${scale_rows}
### Answers from a pipe

\`cat answers | quotaline > run.log\` on the $(thousands "$largest")-record board, the program's CPU
only (median of $runs_text).

| CPU per record (µs) | elapsed (s) | peak memory (KB) | output as from a file | today's (µs) | target (µs) | verdict |
|---:|---:|---:|---|---:|---:|---|
| $pipe_per_record | $pipe_elapsed | $pipe_rss | $pipe_same | $baseline | $pipe_limit | $pipe_verdict |

Today's figure is kept in \`bench/pipe_baseline.txt\`: $baseline_note.

### Where the CPU goes

$profile_tool.

\`\`\`
$profile
\`\`\`

By object (the kernel's share is the work of the system calls):

\`\`\`
${profile_by_object:-(not available)}
\`\`\`

System calls per record (\`perf stat -e raw_syscalls:sys_enter\`, 100,000 records):
${syscalls_per_record:-not counted}.

## Bytes sent to the terminal

The typical main run (three records, fee 10, one declined, fee 0, no comment; menus: Y, one node,
a directory, level 10, a description) and a whole setup run, typed into the real programs in an
80x25 pseudo-terminal with TERM as below and LC_ALL=C.UTF-8. The harness answers the program's
terminal queries (XTVERSION, DA2, DA1) as that terminal would: xterm as XTerm(379), tmux and
screen as tmux 3.3a, vt100 to DA1 only. Its replies are not counted.

A flush point is a moment the program waits: the screen as an answer begins to be read, a pause
or a wait for a key, and the end. In the pseudo-terminal it is found from outside: once the
program's output has been quiet for $quiet_ms ms it is waiting; the bytes since the last answer are
counted, then the next answer is typed, all its keys at once. ncurses (\`newterm\` with the same
TERM, in an 80x25 raw pseudo-terminal of its own) draws the model's screen of each of those
moments, recorded with the answers given the same way (the screen shown just after an Enter is
not one: the next question follows at once), with one refresh per point. Every figure
is the bytes read from a pseudo-terminal; the last point includes giving the terminal back (the
program's exit, ncurses' \`endwin\`).

Targets: fewer bytes than ncurses at every flush point on every terminal; on a terminal that
repeats any glyph (xterm) main at most 0.5 x ncurses and setup at most 0.25 x; on one that
repeats ASCII only (tmux, screen) main at most 0.65 x and setup at most 0.9 x. vt100 repeats
nothing and has no ratio target.

| run | TERM | flush points | quotaline bytes | ncurses bytes | ratio | ratio target | verdict | points not below ncurses | verdict |
|---|---|---:|---:|---:|---:|---:|---|---:|---|
${bytes_rows}
Each flush point, quotaline / ncurses, main run:

${main_points}

Setup run:

${setup_points}

### The same bytes, run after run

A terminal that says it is xterm repeats any glyph with REP, the others ASCII alone: only its
answer tells. The program asks who the terminal is (XTVERSION, then DA1, which every terminal
answers, last) and its first frame waits for the DA1 answer, for at most 150 ms; so the bytes of a
run do not depend on how soon the answer comes. Each program's run on xterm-256color, $steady_runs
times with the answer at once and $steady_runs times with it $late_ms ms late (the pseudo-terminal
holds it back, as a remote link's round trip does); each distinct total with the number of runs
that sent it.

| run | the answer | quotaline bytes, each total x runs | ncurses bytes | largest ratio | ratio target | the same every run | verdict |
|---|---|---|---:|---:|---:|---|---|
${steady_rows}
## Start-up

From starting quotaline in a pseudo-terminal (TERM=xterm-256color, the demo board) to the last
byte of its first frame, next to \`true\` started the same way, to its end: $pairs pairs, the
order within each pair alternating. The first frame waits for the terminal's answer to who it
is: the pseudo-terminal answers at once, then $late_ms ms late, as over a remote link.

| the answer | quotaline to its first frame (ms, median) | true to its end (ms, median) | difference (ms, median of the pairs) | target (ms) | verdict |
|---|---:|---:|---:|---:|---|
| at once | $start_ours | $start_true | $start_difference | 2 | $start_verdict |
| $late_ms ms late | $late_ours | $late_true | $late_difference | $((late_ms + 2)) | $late_verdict |

## The preview on hostile input

\`quotaline-preview\` on files of $(thousands "$preview_size") bytes that no display file would be:
line ends alone (LF), \`@CLS@x\` again and again (CLS), and random bytes from /dev/urandom,
each shown in every way: on a terminal (an 80x25 pseudo-terminal, TERM=xterm-256color, whose
queries are answered as xterm would), as plain text into a file, as ANSI art (\`--ansi\`) and as
an HTML page (\`--html\`). Elapsed and CPU time (median of $runs_text) and peak memory are the
program's; the output is what it wrote, the terminal's bytes for the terminal. The same run on a
tenth of the file (its first bytes) shows that the output grows no faster than the input.

Targets: under 2 s and 100 MB (100,000,000 bytes) resident; the output at
$(thousands "$preview_size") bytes at most $linear_factor times the output at a tenth of it, plus 4 KB (random bytes
change the colour in force only now and then, and a row on a coloured background is written to
its last column, so their output per byte shifts by up to a sixth within one file; output that
grew faster than the input would be many times beyond).

| input | mode | elapsed (s) | CPU (s) | peak memory (KB) | output (bytes) | output per input byte | output at a tenth (bytes) | time | memory | linear |
|---|---|---:|---:|---:|---:|---:|---:|---|---|---|
${preview_rows}
## Micro-benchmarks (Google Benchmark)

No targets: these show where the time of a run goes. The item and line readers beside a plain
memchr scan of the same 8 MB (the floor); the screen model's print, clear and scroll; the
renderer's diff of two screens.

\`\`\`
$micro
\`\`\`
DOC
echo "Wrote $top/docs/PERFORMANCE.md"
