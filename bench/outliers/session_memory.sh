#!/bin/sh
# The memory of a long session: one process doing many executions with outlier removal in a row, as a user
# cleaning one movie after another does (the pipeline driver bz_pipeline_fps --method=outliers with RUNS,
# each run started, run on every worker, saved and its project disposed as the main thread does), over
# natural footage panned by 3 pixels right and 1 down a frame with light grain (tests/support/natural_clip.sh).
# After each run the driver prints the whole process's resident memory; a session must stay near one run's
# peak: the resident memory after the last run at most 1.5 times that after the first.
#
# Each round is a fresh process. A line per round: the resident MiB after the first run, after the last, the
# largest after any run, and last/first; then the median and spread of the ratio over the rounds. Exits 1
# when a round's ratio is above 1.5.
#
#   bench/outliers/session_memory.sh   (BZ_BUILD_DIR=build, BZ_ROUNDS=3, BZ_RUNS=30, BZ_SIZE=720x576,
#                                       BZ_FRAMES=40, BZ_WORKERS=0 for every processor, BZ_BENCH_DIR: the clip)
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BZ_BUILD_DIR:-$root/build}
rounds=${BZ_ROUNDS:-3}
runs=${BZ_RUNS:-30}
size=${BZ_SIZE:-720x576}
frames=${BZ_FRAMES:-40}
workers=${BZ_WORKERS:-0}
driver=$build/bench/bz_pipeline_fps
name=session_memory
. "$root/bench/bench_common.sh"
bench_setup bz_pipeline_fps

echo "$name: $runs outlier runs a process, $frames frames of $size, $rounds rounds, $(nproc) processors, $(uptime)"
clip=$work/pan.$size.mov
[ -f "$clip" ] || "$root/tests/support/natural_clip.sh" "$clip" --size "$size" --dx 3 --dy 1 --noise 4 \
  --frames "$frames" || fail "cannot make the clip"
rm -f "$work/ratios"
worst=0
printf '%-6s %12s %12s %12s %8s\n' round firstMiB lastMiB largestMiB ratio
r=1
while [ $r -le "$rounds" ]; do
  dir=$work/run.$r
  rm -rf "$dir"
  mkdir -p "$dir/home"
  HOME=$dir/home "$driver" --method=outliers "$clip" "$dir" "$workers" "$runs" >"$dir/results" 2>"$dir/log" ||
    fail "round $r failed (see $dir/log)"
  got=$(count_frames "$dir/out.mov")
  [ "$got" = "$frames" ] || fail "round $r wrote $got frames, not $frames"
  line=$(awk '$1 == "frames" { v[++n] = $8 } END {
    if (n == 0) exit 1
    m = 0; for (i = 1; i <= n; ++i) if (v[i] > m) m = v[i]
    printf "%.1f %.1f %.1f %.2f %d", v[1], v[n], m, v[n] / v[1], n }' "$dir/results") ||
    fail "round $r printed no results"
  set -- $line
  [ "$5" = "$runs" ] || fail "round $r ran $5 runs, not $runs"
  printf '%-6s %12s %12s %12s %8s\n' "$r" "$1" "$2" "$3" "$4"
  echo "$4" >>"$work/ratios"
  worst=$(echo "$worst $4" | awk '{ print ($2 > $1) ? $2 : $1 }')
  r=$((r + 1))
done
echo "last/first: $(stats "$work/ratios" 2)"
echo "$name: done, $(uptime)"
awk -v w="$worst" 'BEGIN { exit (w > 1.5) ? 1 : 0 }' || fail "the resident memory grew more than 1.5 times over a session"
