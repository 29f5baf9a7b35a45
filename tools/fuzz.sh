#!/usr/bin/env bash
# Runs the libFuzzer harnesses of fuzz/, each for SECONDS (default 15), side by side.
#   tools/fuzz.sh [SECONDS] [HARNESS...]     e.g. tools/fuzz.sh 3600 fuzz_quotaline
# New inputs go to build/fuzz/corpus/<harness> (the committed seeds in fuzz/corpus stay as they
# are); a failing input is written to build/fuzz/artifacts/ and ends the script with status 1.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-15}"
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(fuzz_readers fuzz_records fuzz_answers fuzz_quotaline)

"$top/tools/deps.sh" clang
cmake --preset fuzz -S "$top" >/dev/null
cmake --build "$top/build/fuzz" -j"$(nproc)" --target fuzzers >/dev/null

logs="$top/build/fuzz/logs"
mkdir -p "$logs" "$top/build/fuzz/artifacts"
pids=()
for harness in "${harnesses[@]}"; do
  name="${harness#fuzz_}"
  mkdir -p "$top/build/fuzz/corpus/$name"
  # Inputs may grow to the size each harness takes (8 KB) from the start, not only to what the
  # seeds suggest and libFuzzer's slow widening allows: a whole session is slow to run, and its
  # inputs would otherwise stay a few hundred bytes long for the whole run.
  "$top/build/fuzz/bin/$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -len_control=0 \
    -print_final_stats=1 -artifact_prefix="$top/build/fuzz/artifacts/$harness-" \
    "$top/build/fuzz/corpus/$name" "$top/fuzz/corpus/$name" >"$logs/$harness.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!harnesses[@]}"; do
  harness="${harnesses[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$harness.log")"
    echo "$harness: ${runs:-?} executions in ${seconds} s, no failure"
  else
    status=1
    echo "$harness FAILED; its log is $logs/$harness.log:" >&2
    grep -E 'ERROR|property broken|SUMMARY|Test unit written' "$logs/$harness.log" >&2 || tail -20 "$logs/$harness.log" >&2
  fi
done
exit $status
