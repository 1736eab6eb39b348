#!/bin/sh
# Seeded dust and scratches removed by the outlier stage, beside ffmpeg's tmedian=radius=1, on natural
# footage panned horizontally, vertically and diagonally at 0, 1, 3, 5 and 8 pixels a frame, with a small
# object moving on its own over a still shot and over a pan, and across a cut between two shots; and what the
# defaults do to a dust-free clip with light grain.
#
#   bench/outliers/dust_quality.sh   (BZ_BUILD_DIR=build, BZ_FRAMES=30, BZ_SPEEDS="0 1 3 5 8",
#                                     BZ_OBJECT_FRAMES=50 for the rows with a moving object or a cut,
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
# from every defect. Each clip is also cleaned as it is, without dust: the pixels a frame changed by more
# than 10 levels ("clean/fr"), those of the first and the last frame and of the two frames beside the cut,
# and, with a moving object (tests/support/moving_object.sh), the frames in which it is kept (no more than a
# quarter of what it adds gone). The grain line: the same pan with grain of strength 12 (ffmpeg noise=alls=12:allf=t),
# no dust, its mean luma PSNR against the grain-free pan for the input, ours and tmedian.
# What the quality costs follows: the stage's peak memory by worker count at 720x576 and 1920x1080
# (outlier_memory.sh) and its steady frames per second beside tmedian's (steady_vs_tmedian.sh).
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BZ_BUILD_DIR:-$root/build}
frames=${BZ_FRAMES:-30}
speeds=${BZ_SPEEDS:-0 1 3 5 8}
object_frames=${BZ_OBJECT_FRAMES:-50}
name=dust_quality
. "$root/bench/bench_common.sh"
bench_setup bz_dust_quality
tool=$build/bench/bz_dust_quality
clip=$root/tests/support/natural_clip.sh

# row PAN SPEED OUT: the two sides' lines of a bz_dust_quality run as table rows: dust removed, damaged frames'
# PSNR before and after, undamaged frames' PSNR, pixels a frame changed away from the dust; then, from the
# clip cleaned without dust, pixels a frame changed by more than 10 levels, those of the first and the last
# frame, of the two frames beside a cut and the frames in which a moving object is kept.
row() {
  awk -v dir="$1" -v s="$2" '
    $2 == "removed" {
      dust[$1] = sprintf("%7s %% %8s -> %6s %6s dB %10s", $3, $8, $10, $16, $NF == "px/frame" ? $(NF-1) : "?")
      sides[++n] = $1
    }
    $2 == "clean:" { clean[$1] = sprintf("%8s %5s/%-5s %9s %7s", $4, $7, $9, $12, $16) }
    END { for (i = 1; i <= n; ++i) printf "%-15s %-8s %-8s %s %s\n", dir, s, sides[i], dust[sides[i]], clean[sides[i]] }
  ' "$3"
}

echo "$name: $frames frames a clip ($object_frames with a moving object or a cut), 720x576, $(uptime)"
printf '%-15s %-8s %-8s %9s %18s %11s %10s %8s %11s %9s %7s\n' pan px/frame side removed "damaged dB" undamaged \
  changed/fr clean/fr first/last cut object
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
    row "$dir" "$s" "$work/out"
  done
done
# A small white square moving on its own over a still shot and over a pan of 3 pixels a frame: 6 pixels a
# frame along a line, 20 along a circle (so that it stays in the picture), and a 16-pixel square at 20.
for background in 0 3; do
  sh "$clip" "$work/plain_$background.mov" --dx "$background" --frames "$object_frames" || fail "cannot make a clip"
  for object in 6:6:line 6:20:circle 16:20:circle; do
    size=${object%%:*} speed=${object#*:} speed=${speed%%:*} path=${object##*:}
    mov=$work/object_${background}_${size}_$speed.mov
    sh "$root/tests/support/moving_object.sh" "$work/plain_$background.mov" "$mov" --size "$size" --speed "$speed" \
      --path "$path" || fail "cannot make $mov"
    "$tool" --object "$work/plain_$background.mov" "$mov" 720 576 >"$work/out" || fail "bz_dust_quality failed on $mov"
    label="object$size"
    [ "$background" = 0 ] && label="$label/still" || label="$label/pan"
    row "$label" "$speed" "$work/out"
  done
done
# Two shots joined by a cut: a pan of 8 pixels a frame, then another photograph panned left and up.
half=$((object_frames / 2))
sh "$clip" "$work/shot1.mov" --dx 8 --frames "$half" || fail "cannot make a shot"
sh "$clip" "$work/shot2.mov" --dx -5 --dy -3 --frames "$((object_frames - half))" --photo Storm ||
  fail "cannot make a shot"
sh "$root/tests/support/join_shots.sh" "$work/cut.mov" "$work/shot1.mov" "$work/shot2.mov" || fail "cannot join"
"$tool" --cut "$half" "$work/cut.mov" 720 576 >"$work/out" || fail "bz_dust_quality failed on the cut"
row cut "8|-5,-3" "$work/out"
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
