#!/bin/sh
# Seeded dust and scratches removed by the outlier stage, beside ffmpeg's tmedian=radius=1, on natural
# footage panned horizontally, vertically and diagonally at 0, 1, 3, 5 and 8 pixels a frame; on pans by
# half pixels (steady at 1.5, 2.5 and 3.5 pixels a frame, and one changing speed and direction in half-pixel
# steps, beside the same schedule in whole pixels); and on the 3-pixel pan with grain.
#
#   bench/outliers/dust_quality.sh   (BZ_BUILD_DIR=build, BZ_FRAMES=30, BZ_SPEEDS="0 1 3 5 8",
#                                     BZ_BENCH_DIR: the folder for the clips, a new temporary one by default,
#                                     BZ_COST=1 to add what the stage costs, 0 to leave it out)
#
# The clips: tests/support/natural_clip.sh (photographs Debian ships in mate-backgrounds, panned across a
# 720x576 '2vuy' frame). bz_dust_quality draws the dust into each with a fixed seed (on every third frame 20
# to 40 soft blobs 2 to 12 pixels across, 40 to 120 levels darker or brighter, and now and then a thin
# vertical scratch), keeps the ground truth, runs the stage's window job over the clip as the pipeline does
# and ffmpeg's tmedian over the same damaged clip, and measures both against the clip without dust: the share
# of defects removed (75 % of a defect's luma error gone), mean luma PSNR of the damaged frames before and
# after, and the pixels a frame changed by more than 2 levels more than 2 pixels from every defect. Then both
# run on the clip without dust: the pixels a frame whose luma changed by more than 10 levels (mean, and the
# most in one frame). Grain rows: the clip is the pan with grain of that strength (ffmpeg
# noise=alls=N:allf=t); dust is drawn into it and measured against it, and the clip without dust is measured
# against the grain-free pan too (mean luma PSNR, what each side loses against its input).
#
# Targets, checked on our side of the rows this issue added (the last column): at least 95 % of the dust
# removed (90 % on grain rows), at most 5 pixels a frame changed on the clip without dust, and on grain rows
# at most 0.1 dB lost against the grain-free pan. The whole-pixel pans above them keep their own figures.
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

# row PAN SPEED TARGETS MOVIE [REFERENCE]: two lines of the table, ours and tmedian, for MOVIE (and its
# grain-free REFERENCE). TARGETS: "-" for none, else "REMOVED CHANGED DB" (the least share removed in %, the
# most pixels a frame changed on the clip without dust, the most dB lost; "-" for a target not set).
row() {
  pan=$1 speed=$2 targets=$3 mov=$4
  ref=${5:-}
  if [ -n "$ref" ]; then
    "$tool" --reference "$ref" "$mov" 720 576 >"$work/out" || fail "bz_dust_quality failed on $mov"
  else
    "$tool" "$mov" 720 576 >"$work/out" || fail "bz_dust_quality failed on $mov"
  fi
  # "ours removed 88.7 % (267/301) damaged frames 35.32 -> 46.10 dB (+10.78) undamaged frames mean 62.06 min
  # 50.58 dB changed where nothing was seeded 23.0 px/frame", the same for tmedian, "clean ours changed by more
  # than 10 levels 1.7 px/frame, most 34 in frame 29", the same for tmedian, and with a reference "input
  # 31.72 dB ours 31.61 dB (-0.11) tmedian 32.68 dB (+0.96)".
  awk -v pan="$pan" -v s="$speed" -v targets="$targets" '
    $1 == "ours" || $1 == "tmedian" { side[$1] = $1; removed[$1] = $3; before[$1] = $8; after[$1] = $10
                                      seeded[$1] = $(NF - 1) }
    $1 == "clean" { clean[$2] = $9; most[$2] = $12 }
    $1 == "input" { lost["ours"] = $7; lost["tmedian"] = $11; gsub(/[()]/, "", lost["ours"]); gsub(/[()]/, "", lost["tmedian"]) }
    END {
      split(targets, t, " ")
      for (i = 1; i <= 2; i++) {
        k = i == 1 ? "ours" : "tmedian"
        verdict = ""
        if (k == "ours" && targets != "-") {
          verdict = "meets"
          if (t[1] != "-" && removed[k] + 0 < t[1] + 0) verdict = "MISSES"
          if (t[2] != "-" && clean[k] + 0 > t[2] + 0) verdict = "MISSES"
          if (t[3] != "-" && -(lost[k] + 0) > t[3] + 0) verdict = "MISSES"
          verdict = verdict " (" (t[1] != "-" ? ">=" t[1] "%" : "") (t[2] != "-" ? " <=" t[2] "px" : "") \
                    (t[3] != "-" ? " >=-" t[3] "dB" : "") ")"
        }
        printf "%-11s %-6s %-8s %6s %% %6s -> %6s dB %9s %9s (%5s) %7s  %s\n", pan, s, k, removed[k], before[k],
               after[k], seeded[k], clean[k], most[k], k in lost ? lost[k] : "", verdict
      }
    }' "$work/out"
}

echo "$name: $frames frames a clip, 720x576, $(uptime)"
printf '%-11s %-6s %-8s %8s %18s %9s %17s %7s  %s\n' pan px/fr side removed "damaged dB" changed "clean >10 (most)" \
  "dB lost" targets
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
    row "$dir" "$s" - "$mov"
  done
done
# Pans by half pixels: steady, and changing speed and direction every 5 frames; the same schedule in whole
# pixels beside it.
for s in 1.5 2.5 3.5; do
  mov=$work/half_$s.mov
  sh "$clip" "$mov" --dx "$s" --frames "$frames" || fail "cannot make $mov"
  row steady "$s" "95 5 -" "$mov"
done
sh "$clip" "$work/varying_half.mov" --frames "$frames" \
  --schedule "5:1.5,0 5:2.5,0.5 5:0.5,1.5 5:-1.5,1 5:-2.5,-0.5 5:-0.5,-1.5" || fail "cannot make the varying pan"
row varying half "95 5 -" "$work/varying_half.mov"
sh "$clip" "$work/varying_whole.mov" --frames "$frames" \
  --schedule "5:2,0 5:3,1 5:1,2 5:-2,1 5:-3,-1 5:-1,-2" || fail "cannot make the varying pan"
row varying whole - "$work/varying_whole.mov"
# Grain on the 3-pixel pan: dust drawn into the grainy clip, the grain-free pan as the reference.
sh "$clip" "$work/plain.mov" --dx 3 --frames "$frames" || fail "cannot make the grain-free pan"
for g in 12 6; do
  sh "$clip" "$work/grain_$g.mov" --dx 3 --frames "$frames" --noise "$g" || fail "cannot make the grain $g pan"
  row "grain $g" 3 "90 5 0.1" "$work/grain_$g.mov" "$work/plain.mov"
done
if [ "${BZ_COST:-1}" = 1 ]; then
  echo
  env -u BZ_BENCH_DIR BZ_BUILD_DIR="$build" sh "$root/bench/outliers/outlier_memory.sh"
  echo
  env -u BZ_BENCH_DIR BZ_BUILD_DIR="$build" sh "$root/bench/outliers/steady_vs_tmedian.sh"
fi
