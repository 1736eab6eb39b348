#!/bin/sh
# Seeded dust and scratches removed by the outlier stage, beside ffmpeg's tmedian=radius=1, on natural
# footage panned horizontally, vertically and diagonally at 0, 1, 3, 5 and 8 pixels a frame; on pans by
# half pixels (steady at 1.5, 2.5 and 3.5 pixels a frame, and one changing speed and direction in half-pixel
# steps, beside the same schedule in whole pixels), by quarters (1.25 and 2.75), diagonally by halves (0.5 and
# 1.5), and of a dark photograph; on the 3-pixel pan with grain; with a small object moving on its own over a
# still shot and over a pan; and across a cut between two shots. Then, on three photographs each (A: the four
# of natural_clip.sh, tuned on; B: a dune under the sky, and C: weathered wood, never tuned on): pans by other parts of a pixel (0.75, 1.75,
# 4.25, 6.5 and a quarter-pixel diagonal), a camera that zooms (1.003x and 1.01x a frame), turns (0.2 and
# 0.5 degree a frame), shakes (up to 1.5 pixels a frame) or ends in a fast turn (tests/support/camera_move.sh),
# grain of 12 and 20 with dust, scratches on a sub-pixel pan, objects of 3x3 (an anti-aliased disc), 6x6 and
# 24x24 moving 16, 34 and 48 pixels a frame straight and round a tight circle, and people walking and a bird
# flapping (tests/support/moving_figures.sh). Then content that changes from frame to frame without being
# dust, over film black and photographs the bench uses nowhere else (tests/support/changing_content.sh):
# credits rolling up 2 and 7 pixels a frame, a flickering candle flame, rain, snow, a glint gliding over a
# hand-held shot, rain leaning 45 degrees at night and 35 degrees over a painting of elephants, a garden and seeds
# on two wings; people walking as filmed at 10 frames a second past a sign post, whole and cut into 10-frame
# shots at seven places; and dust, whole-pixel and sub-pixel pans and scratches on four more photographs (Aqua,
# Blinds, FreshFlower, GreenMeadow).
#
#   bench/outliers/dust_quality.sh   (BZ_BUILD_DIR=build, BZ_FRAMES=30, BZ_SPEEDS="0 1 3 5 8",
#                                     BZ_OBJECT_FRAMES=50 for the rows with a moving object or a cut,
#                                     BZ_GROUPS: the groups of rows, by default all of "whole half quarter
#                                     grain objects cut subpixel camera scratches grainy things figures
#                                     changing walkers10 newdust",
#                                     BZ_PHOTOS="A B C": the photographs of the groups after cut,
#                                     BZ_NEW_PHOTOS="Aqua Blinds FreshFlower GreenMeadow": those of newdust,
#                                     BZ_BENCH_DIR: the folder for the clips, a new temporary one by default,
#                                     BZ_COST=1 to add what the stage costs, 0 to leave it out,
#                                     BZ_RULES=1 to add the specks each rule decided under each row)
#
# The clips: tests/support/natural_clip.sh (photographs Debian ships in mate-backgrounds, panned across a
# 720x576 '2vuy' frame). bz_dust_quality draws the dust into each with a fixed seed (on every third frame 20
# to 40 soft blobs 2 to 12 pixels across, 40 to 120 levels darker or brighter, and now and then a thin
# vertical scratch), keeps the ground truth, runs the stage's window job over the clip as the pipeline does
# and ffmpeg's tmedian over the same damaged clip, and measures both against the clip without dust: the share
# of defects removed (75 % of a defect's luma error gone), mean luma PSNR of the damaged frames before and
# after, and the pixels a frame changed by more than 2 levels more than 2 pixels from every defect. Each clip
# is also cleaned as it is, without dust: the pixels a frame changed by more than 10 levels ("clean/fr"), the
# most in one frame, those of the first and the last frame and of the two frames beside the cut, and, with a
# moving object (tests/support/moving_object.sh), the frames in which it is kept (no more than a quarter of
# what it adds gone). Grain rows: the clip is the pan with grain of that strength (ffmpeg
# noise=alls=N:allf=t); dust is drawn into it and measured against it, and the clip without dust is measured
# against the grain-free pan too ("dB lost": mean luma PSNR against it, ours or tmedian over the input).
#
# Targets, checked on our side where a row has them (the last column): at least 95 % of the dust removed (90 %
# under grain 12, 80 % under grain 20), at least 29 of 31 scratches, at most 5 pixels a frame changed on the
# clip without dust and at most 50 in any one frame (the first and the last included), on grain rows at most
# 0.1 dB lost; a moving object or figure kept in at least 48 of 50 frames; at most 5 pixels changed in the
# first, the last and the cut frames of the cut row. Under each figures row: the dust ours left on a figure, within
# 16 pixels of one and farther, of how much lay there.
# What the quality costs follows: the stage's peak memory by worker count at 720x576 and 1920x1080
# (outlier_memory.sh) and its steady frames per second beside tmedian's (steady_vs_tmedian.sh).
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BZ_BUILD_DIR:-$root/build}
frames=${BZ_FRAMES:-30}
speeds=${BZ_SPEEDS:-0 1 3 5 8}
object_frames=${BZ_OBJECT_FRAMES:-50}
groups=${BZ_GROUPS:-whole half quarter grain objects cut subpixel camera scratches grainy things figures changing walkers10 newdust}
new_photos=${BZ_NEW_PHOTOS:-Aqua Blinds FreshFlower GreenMeadow}
photos=${BZ_PHOTOS:-A B C}
name=dust_quality
# BZ_RULES=1: under each row, how many specks each rule decided in our runs with and without dust.
rules=${BZ_RULES:-0}
if [ "$rules" = 1 ]; then export BZ_DUST_RULES=1; fi
. "$root/bench/bench_common.sh"
bench_setup bz_dust_quality
tool=$build/bench/bz_dust_quality
clip=$root/tests/support/natural_clip.sh
camera=$root/tests/support/camera_move.sh
object=$root/tests/support/moving_object.sh
figures=$root/tests/support/moving_figures.sh
changing=$root/tests/support/changing_content.sh
# photo A|B|C: the photograph option of the clip makers.
photo() {
  case $1 in
    A) echo mosaic ;;
    B) echo Dune ;;
    C) echo Wood ;;
    *) fail "no photograph $1" ;;
  esac
}
wanted() { case " $groups " in *" $1 "*) return 0 ;; esac; return 1; }

# row LABEL SPEED TARGETS TOOL-ARGUMENTS...: the two sides' lines of a bz_dust_quality run as table rows. TARGETS
# is "-" or words of KEY=VALUE checked on our side: removed (least share in %), clean (most pixels a frame
# changed without dust), most (most pixels changed in any one frame without dust), lost (most dB lost against
# the reference), kept (least frames with the object kept), ends (most pixels changed in the first, the last
# and the frames beside a cut), scratches (least defects removed, by count).
row() {
  label=$1 speed=$2 targets=$3
  shift 3
  "$tool" "$@" 720 576 >"$work/out" || fail "bz_dust_quality failed on $*"
  # "ours removed 88.7 % (267/301) damaged frames 35.32 -> 46.10 dB (+10.78) undamaged frames mean 62.06 min
  # 50.58 dB changed where nothing was seeded 23.0 px/frame", the same for tmedian; "ours clean: changed 0.4
  # px/frame, most 12, first 0 last 3 px, cut 0/0 px, object kept 50/50 frames", the same for tmedian; with a
  # reference "input 31.72 dB ours 31.61 dB (-0.11) tmedian 32.68 dB (+0.96)".
  awk -v label="$label" -v s="$speed" -v targets="$targets" '
    $2 == "removed" { removed[$1] = $3; count[$1] = $5; gsub(/[()]/, "", count[$1]); dust[$1] = sprintf("%6s %% %6s -> %6s dB %9s", $3, $8, $10, $NF == "px/frame" ? $(NF-1) : "?") }
    $2 == "clean:" { clean[$1] = $4; sub(/,/, "", $7); most[$1] = $7; first[$1] = $9; last[$1] = $11
                     cutpx[$1] = $14; kept[$1] = $18 }
    $1 == "input" { lost["ours"] = $7; lost["tmedian"] = $11 }
    END {
      n = split(targets, t, " ")
      for (i = 1; i <= 2; i++) {
        k = i == 1 ? "ours" : "tmedian"
        l = k in lost ? lost[k] : "-"
        gsub(/[()]/, "", l)
        verdict = ""
        if (k == "ours" && targets != "-") {
          miss = ""
          for (j = 1; j <= n; j++) {
            split(t[j], kv, "=")
            # by the count, not the rounded share: 509 of 536 is 95.0 % printed and short of 95 %
            if (kv[1] == "removed") {
              split(count[k], rc, "/")
              if (rc[2] + 0 > 0 ? 100 * rc[1] < kv[2] * rc[2] : removed[k] + 0 < kv[2] + 0) miss = miss " removed"
            }
            if (kv[1] == "clean" && clean[k] + 0 > kv[2] + 0) miss = miss " clean"
            if (kv[1] == "most" && most[k] + 0 > kv[2] + 0) miss = miss " most"
            if (kv[1] == "scratches") { split(count[k], sc, "/"); if (sc[1] + 0 < kv[2] + 0) miss = miss " scratches" }
            if (kv[1] == "lost" && -(l + 0) > kv[2] + 0) miss = miss " dB"
            if (kv[1] == "kept") { split(kept[k], kf, "/"); if (kf[1] + 0 < kv[2] + 0) miss = miss " kept" }
            if (kv[1] == "ends") {
              split(cutpx[k], c, "/")
              if (first[k] + 0 > kv[2] + 0 || last[k] + 0 > kv[2] + 0 || c[1] + 0 > kv[2] + 0 || c[2] + 0 > kv[2] + 0)
                miss = miss " ends"
            }
          }
          verdict = (miss == "" ? "meets " : "MISSES" miss " of ") targets
        }
        printf "%-15s %-8s %-7s %s %7s %8s %6s %5s/%-5s %7s %5s %6s  %s\n", label, s, k, dust[k], count[k], clean[k],
               most[k], first[k], last[k], cutpx[k], kept[k], l, verdict
      }
    }' "$work/out"
  if [ "$rules" = 1 ]; then sed -n 's/^ours-rules /                rules /p' "$work/out"; fi
}

echo "$name: $frames frames a clip ($object_frames with a moving object or a cut), 720x576, $(uptime)"
printf '%-15s %-8s %-7s %8s %16s %9s %7s %8s %6s %11s %7s %5s %6s  %s\n' pan px/fr side removed "damaged dB" changed \
  count clean/fr most first/last cut object "dB" targets
if wanted whole; then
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
fi
# Pans by half pixels: steady, and changing speed and direction every 5 frames; the same schedule in whole
# pixels beside it.
if wanted half; then
  for s in 1.5 2.5 3.5; do
    mov=$work/half_$s.mov
    sh "$clip" "$mov" --dx "$s" --frames "$frames" || fail "cannot make $mov"
    row steady "$s" "removed=95 clean=5" "$mov"
  done
  sh "$clip" "$work/varying_half.mov" --frames "$frames" \
    --schedule "5:1.5,0 5:2.5,0.5 5:0.5,1.5 5:-1.5,1 5:-2.5,-0.5 5:-0.5,-1.5" || fail "cannot make the varying pan"
  row varying half "removed=95 clean=5" "$work/varying_half.mov"
  sh "$clip" "$work/varying_whole.mov" --frames "$frames" \
    --schedule "5:2,0 5:3,1 5:1,2 5:-2,1 5:-3,-1 5:-1,-2" || fail "cannot make the varying pan"
  row varying whole - "$work/varying_whole.mov"
fi
# Other parts of a pixel: steady pans by quarters, diagonal pans by halves, and a dark photograph (a yellow
# flower on a near-black ground, where dark dust is cut short at 0) panned by a pixel and a half sideways and
# half a pixel down.
if wanted quarter; then
  for s in 1.25 2.75; do
    sh "$clip" "$work/quarter_$s.mov" --dx "$s" --frames "$frames" || fail "cannot make the $s pan"
    row steady "$s" "removed=95 clean=5" "$work/quarter_$s.mov"
  done
  for s in 0.5 1.5; do
    sh "$clip" "$work/diagonal_half_$s.mov" --dx "$s" --dy "$s" --frames "$frames" || fail "cannot make the $s pan"
    row diagonal "$s" "removed=95 clean=5" "$work/diagonal_half_$s.mov"
  done
  sh "$clip" "$work/dark.mov" --dx 1.5 --dy 0.5 --frames "$frames" --photo YellowFlower || fail "cannot make the dark pan"
  row dark "1.5,0.5" "removed=95 clean=5" "$work/dark.mov"
fi
# Grain on the 3-pixel pan: dust drawn into the grainy clip, the grain-free pan as the reference.
if wanted grain; then
  sh "$clip" "$work/plain.mov" --dx 3 --frames "$frames" || fail "cannot make the grain-free pan"
  for g in 12 6; do
    sh "$clip" "$work/grain_$g.mov" --dx 3 --frames "$frames" --noise "$g" || fail "cannot make the grain $g pan"
    row "grain $g" 3 "removed=90 clean=5 lost=0.1" --reference "$work/plain.mov" "$work/grain_$g.mov"
  done
fi
# A small white square moving on its own over a still shot and over a pan of 3 pixels a frame: 6 pixels a
# frame along a line, 20 along a circle (so that it stays in the picture), and a 16-pixel square at 20.
if wanted objects; then
  for background in 0 3; do
    sh "$clip" "$work/plain_$background.mov" --dx "$background" --frames "$object_frames" || fail "cannot make a clip"
    for kind in 6:6:line 6:20:circle 16:20:circle; do
      size=${kind%%:*} speed=${kind#*:} speed=${speed%%:*} path=${kind##*:}
      mov=$work/object_${background}_${size}_$speed.mov
      sh "$object" "$work/plain_$background.mov" "$mov" --size "$size" --speed "$speed" \
        --path "$path" || fail "cannot make $mov"
      label="object$size"
      [ "$background" = 0 ] && label="$label/still" || label="$label/pan"
      row "$label" "$speed" "kept=$((object_frames - 2))" --object "$work/plain_$background.mov" "$mov"
    done
  done
fi
# Two shots joined by a cut: a pan of 8 pixels a frame, then another photograph panned left and up.
if wanted cut; then
  half=$((object_frames / 2))
  sh "$clip" "$work/shot1.mov" --dx 8 --frames "$half" || fail "cannot make a shot"
  sh "$clip" "$work/shot2.mov" --dx -5 --dy -3 --frames "$((object_frames - half))" --photo Storm ||
    fail "cannot make a shot"
  sh "$root/tests/support/join_shots.sh" "$work/cut.mov" "$work/shot1.mov" "$work/shot2.mov" || fail "cannot join"
  row cut "8|-5,-3" "ends=5" --cut "$half" "$work/cut.mov"
fi
# Motion off the pixel grid, on each photograph (A tuned on, B and C not): pans by quarters and halves and a
# quarter-pixel diagonal; a camera that zooms, turns, shakes, or ends in a fast turn (the last 10 frames move
# 5 to 9 pixels a frame and turn 0.3 degree).
for p in $photos; do
  if wanted subpixel; then
    for s in 0.75 1.75 4.25 6.5 2.25,1.75; do
      sh "$clip" "$work/sub_$p.mov" --dx "${s%%,*}" --dy "$(echo "$s," | cut -d, -f2 | sed 's/^$/0/')" --frames "$frames" \
        --photo "$(photo "$p")" || fail "cannot make the $s pan"
      row "pan $p" "$s" "removed=95 clean=5 most=50" "$work/sub_$p.mov"
    done
  fi
  if wanted camera; then
    for move in "zoom:--zoom 1.003" "zoom:--zoom 1.01" "turn:--rotate 0.2" "turn:--rotate 0.5" "shake:--shake 1.5"; do
      label=${move%%:*} args=${move#*:}
      # shellcheck disable=SC2086
      sh "$camera" "$work/camera_$p.mov" $args --frames "$frames" --photo "$(photo "$p")" || fail "cannot make $args"
      row "$label $p" "${args##* }" "removed=95 clean=5 most=50" "$work/camera_$p.mov"
    done
    sh "$camera" "$work/fast_end_$p.mov" --frames "$object_frames" --photo "$(photo "$p")" \
      --schedule "$((object_frames - 10)):0.5,0.25,0 5:5,1,0.3 5:9,2,0.3" || fail "cannot make the fast end"
    row "fast end $p" "5-9" "removed=95 clean=5 most=50" "$work/fast_end_$p.mov"
  fi
  if wanted scratches; then
    for s in 1.75 2.25,1.75; do
      sh "$clip" "$work/scratch_$p.mov" --dx "${s%%,*}" --dy "$(echo "$s," | cut -d, -f2 | sed 's/^$/0/')" \
        --frames "$object_frames" --photo "$(photo "$p")" || fail "cannot make the $s pan"
      row "scratches $p" "$s" "scratches=29 clean=5 most=50" --scratches 31 "$work/scratch_$p.mov"
    done
  fi
  # Grain with dust, on a sub-pixel pan, against the pan without grain.
  if wanted grainy; then
    sh "$clip" "$work/grainfree_$p.mov" --dx 2.5 --frames "$frames" --photo "$(photo "$p")" || fail "cannot make a pan"
    for g in 12:90 20:80; do
      sh "$clip" "$work/grainy_$p.mov" --dx 2.5 --frames "$frames" --noise "${g%%:*}" --photo "$(photo "$p")" ||
        fail "cannot make the grain ${g%%:*} pan"
      row "grain${g%%:*} $p" 2.5 "removed=${g#*:} clean=5 most=50 lost=0.1" --reference "$work/grainfree_$p.mov" \
        "$work/grainy_$p.mov"
    done
  fi
  # Objects moving on their own over a still shot: a 3-pixel anti-aliased disc, 6- and 24-pixel squares, at
  # 16, 34 and 48 pixels a frame, straight (coming back in at the left) and round a tight circle: of radius 64
  # pixels, or for the fastest twice their step, so that they turn by up to half a radian a frame.
  if wanted things; then
    sh "$clip" "$work/still_$p.mov" --dx 0 --frames "$object_frames" --photo "$(photo "$p")" || fail "cannot make a clip"
    for size in 3 6 24; do
      shape=square
      [ "$size" = 3 ] && shape=disc
      for speed in 16 34 48; do
        for path in line circle; do
          radius=$((2 * speed > 64 ? 2 * speed : 64))
          sh "$object" "$work/still_$p.mov" "$work/thing_$p.mov" --size "$size" --speed "$speed" --path "$path" \
            --radius "$radius" --shape "$shape" || fail "cannot make the object"
          row "obj$size $path $p" "$speed" "kept=$((object_frames - 2)) removed=95 clean=5 most=50" \
            --object "$work/still_$p.mov" "$work/thing_$p.mov"
        done
      done
    done
  fi
  # People walking (limbs swinging several pixels a frame) and a bird flapping and speeding up, over a still
  # shot and over a slow pan.
  if wanted figures; then
    for background in 0 0.75; do
      sh "$clip" "$work/street_$p.mov" --dx "$background" --frames "$object_frames" --photo "$(photo "$p")" ||
        fail "cannot make a clip"
      sh "$figures" "$work/street_$p.mov" "$work/walkers_$p.mov" --walkers 3 --bird || fail "cannot draw the figures"
      # The dust left, by where it lies: on a figure, within 16 pixels of one, or farther.
      export BZ_DUST_MISSED=1
      row "figures $p" "$background" "kept=$((object_frames - 2)) removed=95 clean=5 most=50" \
        --object "$work/street_$p.mov" "$work/walkers_$p.mov"
      unset BZ_DUST_MISSED
      sed -n "s/^missed by the object's distance: /                left by the figures' distance: /p" "$work/out"
    done
  fi
done
# Content that changes every frame and is not dust, 50 frames: over film black (a near-black ground with grain
# of 6: credits, and rain, snow and a candle at night), over still shots of photographs used nowhere else above
# (a candle, rain) and a glint over a hand-held shot: the dust must go and the content stay.
if wanted changing; then
  ffmpeg -v error -y -f lavfi -i "color=c=0x202020:s=720x576:r=25" \
    -vf "format=yuv422p,noise=alls=6:allf=t,format=uyvy422" -frames:v "$object_frames" -c:v rawvideo -tag:v 2vuy -threads 1 "$work/night.mov" || fail "cannot make film black"
  sh "$clip" "$work/flower.mov" --dx 0 --frames "$object_frames" --photo FreshFlower || fail "cannot make a clip"
  sh "$clip" "$work/leaf.mov" --dx 0 --frames "$object_frames" --photo Blinds || fail "cannot make a clip"
  sh "$camera" "$work/handheld.mov" --shake 1.5 --frames "$object_frames" --photo Aqua || fail "cannot make a clip"
  for kind in credits:2:night credits:7:night flame:-:night flame:-:flower rain:-:night rain:-:leaf snow:-:night \
    highlight:-:handheld; do
    what=${kind%%:*} speed=${kind#*:} speed=${speed%%:*} ground=${kind##*:}
    args=""
    [ "$speed" = - ] || args="--speed $speed"
    # shellcheck disable=SC2086
    sh "$changing" "$work/$ground.mov" "$work/changing.mov" --kind "$what" $args || fail "cannot draw the $what"
    row "$what $ground" "$speed" "removed=95 clean=5 most=50" --object "$work/$ground.mov" "$work/changing.mov"
  done
  # Rain leaning more steeply than the rule for streaks was tuned on (a pixel in eight): 45 degrees at night, and
  # 35 degrees over stills of photographs used nowhere else (the garden and the seeds on two wings whole, not a
  # quarter of the mosaic; the wings' row was made after the rule was last tuned).
  sh "$clip" "$work/elephants.mov" --dx 0 --frames "$object_frames" \
    --photo /usr/share/backgrounds/mate/abstract/Elephants.jpg || fail "cannot make a clip"
  sh "$clip" "$work/garden.mov" --dx 0 --frames "$object_frames" --photo Garden || fail "cannot make a clip"
  sh "$clip" "$work/wings.mov" --dx 0 --frames "$object_frames" --photo TwoWings || fail "cannot make a clip"
  for kind in 1:night 0.7:elephants 0.7:garden 0.7:wings; do
    lean=${kind%%:*} ground=${kind#*:}
    sh "$changing" "$work/$ground.mov" "$work/changing.mov" --kind rain --lean "$lean" || fail "cannot draw the rain"
    row "rain $ground" "lean$lean" "removed=95 clean=5 most=50" --object "$work/$ground.mov" "$work/changing.mov"
  done
fi
# People walking as filmed at 10 frames a second (8 pixels a frame and more, a stride in 10 frames) past a sign
# post over a still shot, 50 frames; then that clip cut into shots of 10 frames from seven places, each judged as a
# shot of its own (its first and last frame seen from one side).
if wanted walkers10; then
  sh "$clip" "$work/street10.mov" --dx 0 --frames 50 --photo GreenMeadow || fail "cannot make a clip"
  sh "$figures" "$work/street10.mov" "$work/walkers10.mov" --walkers 3 --step 8 --post || fail "cannot draw the figures"
  row "walk10 post" 0 "removed=95 clean=5 most=50" --object "$work/street10.mov" "$work/walkers10.mov"
  for at in 0 8 17 25 33 35 40; do
    for kind in street10 walkers10; do
      ffmpeg -v error -y -i "$work/$kind.mov" -vf "select=between(n\,$at\,$((at + 9))),setpts=N/25/TB" \
        -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 "$work/${kind}_shot.mov" || fail "cannot cut a shot"
    done
    row "walk10 shot" "@$at" "removed=95 clean=5 most=50" --object "$work/street10_shot.mov" "$work/walkers10_shot.mov"
  done
fi
# Dust on four photographs used nowhere else above: pans by whole pixels (3 sideways; 5 and 2 down) and by parts
# of a pixel (1.75; 2.25 and 1.75 down), 30 frames, and 31 scratches on the sub-pixel pan, 50 frames.
if wanted newdust; then
  for p in $new_photos; do
    for s in 3 5,2 1.75 2.25,1.75; do
      sh "$clip" "$work/new_$p.mov" --dx "${s%%,*}" --dy "$(echo "$s," | cut -d, -f2 | sed 's/^$/0/')" \
        --frames "$frames" --photo "$p" || fail "cannot make the $s pan"
      row "dust $p" "$s" "removed=95 clean=5 most=50" "$work/new_$p.mov"
    done
    sh "$clip" "$work/new_scratch_$p.mov" --dx 2.25 --dy 1.75 --frames "$object_frames" --photo "$p" ||
      fail "cannot make the scratch pan"
    row "scratch $p" "2.25,1.75" "scratches=29 clean=5 most=50" --scratches 31 "$work/new_scratch_$p.mov"
  done
fi
if [ "${BZ_COST:-1}" = 1 ]; then
  echo
  env -u BZ_BENCH_DIR BZ_BUILD_DIR="$build" sh "$root/bench/outliers/outlier_memory.sh"
  echo
  env -u BZ_BENCH_DIR BZ_BUILD_DIR="$build" sh "$root/bench/outliers/steady_vs_tmedian.sh"
fi
