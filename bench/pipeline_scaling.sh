#!/bin/sh
# How the whole pipeline scales with the processors it is given: start, read, copy, one cleaning method,
# compress, write and save with the sound, on one movie, at 1, 2, 4 and 8 workers. The stage-scaling bench
# times a stage alone on frames made beforehand; this one times what a user waits for.
#
#   bench/pipeline_scaling.sh   (BZ_BUILD_DIR=build, BZ_ROUNDS=3, BZ_FRAMES=100, BZ_WORKER_COUNTS="1 2 4 8",
#                                BZ_ROWS="nr-auto nr-18 outliers" the methods to run, BZ_BENCH_DIR: the folder
#                                for the movies, a new temporary one by default)
#
# Rows: "nr-auto" noise reduction at its defaults (both directions, automatic levels, after the analysis run
# that finds them, in the same process); "nr-18" noise reduction with manual levels (luma 18, chroma 5);
# "outliers" outlier removal applied (no speck edits). The movie is a natural clip (tests/support/natural_clip.sh:
# photographs panned 3 pixels right and 1 down a frame, temporal noise of strength 12, 720x576 '2vuy' with
# sound added), the same for every row.
#
# Every measurement is a fresh process (bz_pipeline_fps, one run), after the previous writes were flushed and
# the source was read once. Within a round the worker counts alternate, their order rotating from round to
# round. Per row: frames a second of the run itself (start to saved movie, as the driver measures it; the
# automatic row's analysis is not in it), the processor seconds (user + system) and the peak resident memory of
# the whole process (GNU time; the automatic row's include its analysis), each the median over the rounds with
# the spread [lowest-highest]; the speed-up over 1 worker, round by round, as median and spread; and the load
# average of the machine when the row began and ended (other work on the machine slows the larger worker
# counts first: read a ratio only beside a low load). The last round's outputs are checked: the frame count,
# and every frame equal to the 1-worker output's (the methods give the same pictures at every worker count).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BZ_BUILD_DIR:-$root/build}
rounds=${BZ_ROUNDS:-3}
frames=${BZ_FRAMES:-100}
counts=${BZ_WORKER_COUNTS:-1 2 4 8}
rows=${BZ_ROWS:-nr-auto nr-18 outliers}
driver=$build/bench/bz_pipeline_fps
name=pipeline_scaling
. "$root/bench/bench_common.sh"
bench_setup bz_pipeline_fps
[ -x /usr/bin/time ] || fail "GNU time (/usr/bin/time) is needed"

# ---- Source ----

src=$work/natural.mov
"$root/tests/support/natural_clip.sh" "$work/picture.mov" --dx 3 --dy 1 --frames "$frames" --noise 12 ||
  fail "cannot make the natural clip"
ffmpeg -nostdin -v error -y -i "$work/picture.mov" -f lavfi -i "sine=f=440:r=48000" -map 0:v -map 1:a -ac 2 \
  -c:v copy -c:a pcm_s16be -shortest "$src" || fail "cannot add the sound"

# ---- One measurement ----

options() {
  case $1 in
    nr-auto) echo "--method=noise-reduction-auto --analyse" ;;
    nr-18) echo "--method=noise-reduction --sett=horizontal=1 --sett=vertical=1 --sett=levelY=18 --sett=levelC=5" ;;
    outliers) echo "--method=outliers" ;;
    *) fail "unknown row $1" ;;
  esac
}

# measure ROW WORKERS: one fresh process; appends fps, processor seconds and peak MB to $work/ROW.WORKERS.*.
measure() {
  dir=$work/run/$1/$2
  rm -rf "$dir"
  mkdir -p "$dir/home"
  sync
  cat "$src" >/dev/null
  # shellcheck disable=SC2046
  env HOME="$dir/home" /usr/bin/time -f "time %e %U %S %M" -o "$dir/time" \
    "$driver" $(options "$1") "$src" "$dir" "$2" 1 >"$dir/log" 2>"$dir/err" || fail "failed: $1 at $2 workers (see $dir/err)"
  awk '/^frames / { print $6 }' "$dir/log" | tail -n 1 >>"$work/$1.$2.fps"
  awk '/^time / { printf "%.2f\n", $3 + $4 }' "$dir/time" >>"$work/$1.$2.cpu"
  awk '/^time / { printf "%.0f\n", $5 / 1024 }' "$dir/time" >>"$work/$1.$2.mem"
}

frames_md5() { ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -f framemd5 - | grep -v '^#' | awk -F, '{ print $NF }' | md5sum; }
count_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

# check ROW WORKERS: "ok" or what is wrong with the last round's output.
check() {
  out=$work/run/$1/$2/out.mov
  [ -f "$out" ] || { echo "no output"; return; }
  n=$(count_frames "$out")
  [ "$n" = "$frames" ] || { echo "$n frames"; return; }
  [ "$2" = "$first" ] && { echo ok; return; }
  [ "$(frames_md5 "$out")" = "$(frames_md5 "$work/run/$1/$first/out.mov")" ] || { echo "frames differ from $first worker(s)"; return; }
  echo "ok, same frames"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# ---- Run ----

first=$(echo $counts | awk '{ print $1 }')
echo "pipeline_scaling: $frames frames of 720x576 natural pictures, $rounds rounds, $(nproc) processors"
echo "(the machine may be shared: the load average is printed beside each row; a high load makes the figures noisy)"
printf '%-9s %-7s %-20s %-22s %-18s %-18s %-16s %s\n' row workers fps speedup cpu_seconds peak_MB load_begin_end output
for row in $rows; do
  for n in $counts; do rm -f "$work/$row.$n.fps" "$work/$row.$n.cpu" "$work/$row.$n.mem"; done
  before=$(load)
  r=0
  while [ $r -lt "$rounds" ]; do
    order=$(rotated $r $counts)
    for n in $order; do measure "$row" "$n"; done
    r=$((r + 1))
  done
  after=$(load)
  for n in $counts; do
    printf '%-9s %-7s %-20s %-22s %-18s %-18s %-16s %s\n' "$row" "$n" "$(stats "$work/$row.$n.fps")" \
      "$(ratio_stats "$work/$row.$n.fps" "$work/$row.$first.fps")" "$(stats "$work/$row.$n.cpu")" \
      "$(stats "$work/$row.$n.mem")" "$before / $after" "$(check "$row" "$n")"
  done
done
