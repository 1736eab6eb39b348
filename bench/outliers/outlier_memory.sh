#!/bin/sh
# The outlier stage's own peak memory by worker count: bz_outliers_bench's BM_OutliersDetecting (textured
# frames with grain and dust, the stage finding specks along its motion vectors) as a fresh process for each
# case, since freed memory stays with a process and would hide the next case's peak. peakMB is the resident
# memory the stage's runs add to the process's frames and pools (pages written, not merely allocated);
# ownMB what the stage allocates. Each line gives the median over the rounds with the spread, the ratio to
# one worker, the frames per second (noisy on a shared machine: see the load) and the outputs' digest, which
# must be the same for every worker count.
#
#   bench/outliers/outlier_memory.sh   (BZ_BUILD_DIR=build, BZ_ROUNDS=2, BZ_WORKER_COUNTS="1 2 4 8",
#                                       BZ_SIZES="720x576 1920x1080")
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BZ_BUILD_DIR:-$root/build}
rounds=${BZ_ROUNDS:-2}
counts=${BZ_WORKER_COUNTS:-1 2 4 8}
sizes=${BZ_SIZES:-720x576 1920x1080}
name=outlier_memory
. "$root/bench/bench_common.sh"
bench_setup bz_outliers_bench

# counter NAME FILE: the counter's value on the case's result line.
counter() { tr ' ' '\n' <"$2" | sed -n "s/^$1=//p" | head -n 1; }

echo "$name: $rounds rounds, $(nproc) processors, $(uptime)"
printf '%-9s %7s %-20s %-8s %-20s %-18s %s\n' size workers "peakMB" "ratio" "ownMB" fps outHash
for size in $sizes; do
  w=${size%x*}
  h=${size#*x}
  rm -f "$work"/*.peak "$work"/*.fps "$work"/*.hash
  r=0
  while [ $r -lt "$rounds" ]; do
    for n in $(rotated "$r" $counts); do
      out=$work/run.$n
      "$build/bench/bz_outliers_bench" --benchmark_filter="BM_OutliersDetecting/$w/$h/$n/" \
        --benchmark_min_time=0.01 2>&1 | grep '^BM_OutliersDetecting\|outHash=' >"$out" || fail "$size on $n workers failed"
      grep -q ERROR "$out" && fail "$size on $n workers: $(cat "$out")"
      grep -q '^BM_' "$out" || fail "$size on $n workers gave no result"
      counter peakMB "$out" >>"$work/$n.peak"
      counter fps "$out" | sed 's,/s$,,' >>"$work/$n.fps"
      sed -n 's/.* outHash=\([0-9a-f]*\)$/\1/p' "$out" >>"$work/$n.hash"
      counter ownMB "$out" >"$work/$n.own"
    done
    r=$((r + 1))
  done
  first=$(echo $counts | awk '{ print $1 }')
  for n in $counts; do
    [ "$(sort -u "$work/$n.hash" | wc -l)" = 1 ] || fail "$size on $n workers: outputs differ between rounds"
    [ "$(cat "$work/$n.hash" | head -n 1)" = "$(head -n 1 "$work/$first.hash")" ] ||
      fail "$size: the outputs on $n workers differ from those on $first"
    printf '%-9s %7s %-20s %-8s %-20s %-18s %s\n' "$size" "$n" "$(stats "$work/$n.peak")" \
      "$(ratio_stats "$work/$n.peak" "$work/$first.peak")" "$(cat "$work/$n.own")" "$(stats "$work/$n.fps")" \
      "$(head -n 1 "$work/$n.hash")"
  done
done
echo "$name: done, $(uptime)"
