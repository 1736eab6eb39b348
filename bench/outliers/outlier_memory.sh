#!/bin/sh
# Peak memory of the whole program with outlier removal, by worker count: the pipeline driver
# (bz_pipeline_fps --method=outliers: read, copy, the outlier stage finding and removing specks, write, save,
# as an execution runs them) over natural footage panned by 3 pixels right and 1 down a frame with light grain
# (tests/support/natural_clip.sh), each case a fresh process under GNU time -v, whose "Maximum resident set
# size" is the peak: the frame pools, the stage's planes and vector arrays, the workers' scratch, the libraries
# and the heap together, as a user's machine sees them. The clip is longer than any frame pool, so that every
# buffer of every pool is used.
#
# Each line gives the median over the rounds with the spread [lowest-highest], the ratio to the first worker
# count (taken round by round), the seconds of the run (noisy on a shared machine: see the load) and the
# digest of the written video, which must be the same for every worker count.
#
# At 3840x2160 a run costs minutes, so that size runs 1 and 8 workers only, over 40 frames (still more than
# its pools hold).
#
#   bench/outliers/outlier_memory.sh   (BZ_BUILD_DIR=build, BZ_ROUNDS=3, BZ_WORKER_COUNTS="1 2 4 8",
#                                       BZ_SIZES="720x576 1920x1080 3840x2160", BZ_FRAMES=120,
#                                       BZ_UHD_FRAMES=40, BZ_BENCH_DIR: the clips)
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BZ_BUILD_DIR:-$root/build}
rounds=${BZ_ROUNDS:-3}
all_counts=${BZ_WORKER_COUNTS:-1 2 4 8}
sizes=${BZ_SIZES:-720x576 1920x1080 3840x2160}
all_frames=${BZ_FRAMES:-120}
driver=$build/bench/bz_pipeline_fps
name=outlier_memory
. "$root/bench/bench_common.sh"
bench_setup bz_pipeline_fps
[ -x /usr/bin/time ] || fail "GNU time (/usr/bin/time) is needed"

echo "$name: $all_frames frames a clip (${BZ_UHD_FRAMES:-40} at 3840x2160), $rounds rounds, $(nproc) processors," \
  "$(uptime)"
printf '%-9s %7s %-22s %-18s %-20s %s\n' size workers "peakMiB" "ratio" seconds videoMD5
for size in $sizes; do
  counts=$all_counts frames=$all_frames
  if [ "$size" = 3840x2160 ]; then
    counts=${BZ_WORKER_COUNTS:-1 8} frames=${BZ_UHD_FRAMES:-40}
  fi
  clip=$work/pan.$size.$frames.mov
  [ -f "$clip" ] || "$root/tests/support/natural_clip.sh" "$clip" --size "$size" --dx 3 --dy 1 --noise 4 \
    --frames "$frames" || fail "cannot make the $size clip"
  rm -f "$work"/*.peak "$work"/*.secs "$work"/*.hash
  r=0
  while [ $r -lt "$rounds" ]; do
    for n in $(rotated "$r" $counts); do
      dir=$work/run.$n
      rm -rf "$dir"
      mkdir -p "$dir/home"
      sync
      cat "$clip" >/dev/null
      start=$(now)
      HOME=$dir/home /usr/bin/time -v -o "$dir/time" "$driver" --method=outliers "$clip" "$dir" "$n" 1 \
        >"$dir/log" 2>&1 || fail "$size on $n workers failed (see $dir/log)"
      end=$(now)
      echo "$start $end" | awk '{ printf "%.2f\n", $2 - $1 }' >>"$work/$n.secs"
      # GNU time gives kilobytes.
      sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time" | awk '{ printf "%.1f\n", $1 / 1024 }' \
        >>"$work/$n.peak"
      got=$(count_frames "$dir/out.mov")
      [ "$got" = "$frames" ] || fail "$size on $n workers wrote $got frames, not $frames"
      ffmpeg -nostdin -v error -i "$dir/out.mov" -map 0:v -f md5 - | sed 's/^MD5=//' >>"$work/$n.hash"
    done
    r=$((r + 1))
  done
  first=$(echo $counts | awk '{ print $1 }')
  for n in $counts; do
    [ "$(sort -u "$work/$n.hash" | wc -l)" = 1 ] || fail "$size on $n workers: outputs differ between rounds"
    [ "$(head -n 1 "$work/$n.hash")" = "$(head -n 1 "$work/$first.hash")" ] ||
      fail "$size: the video on $n workers differs from that on $first"
    printf '%-9s %7s %-22s %-18s %-20s %s\n' "$size" "$n" "$(stats "$work/$n.peak")" \
      "$(ratio_stats "$work/$n.peak" "$work/$first.peak")" "$(stats "$work/$n.secs" 2)" "$(head -n 1 "$work/$n.hash")"
  done
done
echo "$name: done, $(uptime)"
