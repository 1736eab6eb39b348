#!/bin/sh
# Seeded dust and scratches removed by the outlier stage, beside ffmpeg's tmedian=radius=1, on natural
# footage panned horizontally, vertically and diagonally at 0, 1, 3, 5 and 8 pixels a frame; and what the
# defaults do to a dust-free clip with light grain.
#
#   bench/outliers/dust_quality.sh   (BZ_BUILD_DIR=build, BZ_FRAMES=30, BZ_SPEEDS="0 1 3 5 8",
#                                     BZ_BENCH_DIR: the folder for the clips, a new temporary one by default,
#                                     BZ_COST=1 to add what the stage costs, 0 to leave it out)
#
# The clips: tests/support/natural_clip.sh (photographs Debian ships in mate-backgrounds, panned by whole
# pixels a frame across a 720x576 '2vuy' frame). bz_dust_quality draws the dust into each with a fixed seed
# (on every third frame 20 to 40 soft blobs 2 to 12 pixels across, 40 to 120 levels darker or brighter, and
# now and then a thin vertical scratch), keeps the ground truth, runs the stage's window job over the clip as
# the pipeline does and ffmpeg's tmedian over the same damaged clip, and measures both against the clean
# clip: the share of defects removed (75 % of a defect's luma error gone), mean luma PSNR of the damaged
# frames before and after, of the undamaged frames after, and the pixels a frame changed more than 2 pixels
# from every defect. The grain line: the same pan with grain of strength 12 (ffmpeg noise=alls=12:allf=t),
# no dust, its mean luma PSNR against the grain-free pan for the input, ours and tmedian.
# What the quality costs follows: the stage's peak memory by worker count at 720x576 and 1920x1080
# (outlier_memory.sh) and its steady frames per second beside tmedian's (steady_vs_tmedian.sh).
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BZ_BUILD_DIR:-$root/build}
frames=${BZ_FRAMES:-30}
speeds=${BZ_SPEEDS:-0 1 3 5 8}
name=dust_quality
. "$root/bench/bench_common.sh"
bench_setup bz_dust_quality
tool=$build/bench/bz_dust_quality
clip=$root/tests/support/natural_clip.sh

echo "$name: $frames frames a clip, 720x576, $(uptime)"
printf '%-10s %-5s %-8s %9s %18s %11s %10s\n' pan px/frame side removed "damaged dB" undamaged changed/fr
for dir in horizontal vertical diagonal; do
  for s in $speeds; do
    case $dir in
      horizontal) dx=$s dy=0 ;;
      vertical) dx=0 dy=$s ;;
      diagonal) dx=$s dy=$s ;;
    esac
    [ "$s" = 0 ] && [ "$dir" != horizontal ] && continue  # a still shot is the same in every direction
    mov=$work/${dir}_$s.mov
    sh "$clip" "$mov" --dx "$dx" --dy "$dy" --frames "$frames" || fail "cannot make $mov"
    "$tool" "$mov" 720 576 >"$work/out" || fail "bz_dust_quality failed on $mov"
    # "ours removed 88.7 % (267/301) damaged frames 35.32 -> 46.10 dB (+10.78) undamaged frames mean 62.06 min
    # 50.58 dB changed where nothing was seeded 23.0 px/frame"
    awk -v dir="$dir" -v s="$s" '{
      printf "%-10s %-5s %-8s %7s %% %8s -> %6s %6s dB %10s\n", dir, s, $1, $3, $8, $10, $16, $NF == "px/frame" ? $(NF-1) : "?"
    }' "$work/out"
  done
done
# A dust-free clip with light grain: the same pan with and without it.
sh "$clip" "$work/plain.mov" --dx 3 --frames "$frames"
sh "$clip" "$work/grain.mov" --dx 3 --frames "$frames" --noise 12
printf 'grain 12, pan 3 px/frame, no dust: '
"$tool" --noise "$work/plain.mov" "$work/grain.mov" 720 576 || fail "bz_dust_quality failed on the grain clip"
if [ "${BZ_COST:-1}" = 1 ]; then
  echo
  env -u BZ_BENCH_DIR BZ_BUILD_DIR="$build" sh "$root/bench/outliers/outlier_memory.sh"
  echo
  env -u BZ_BENCH_DIR BZ_BUILD_DIR="$build" sh "$root/bench/outliers/steady_vs_tmedian.sh"
fi
