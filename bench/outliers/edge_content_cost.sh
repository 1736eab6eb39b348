#!/bin/sh
# What content coming in across the picture's edge costs outlier removal on grainy footage as a camera writes
# it: the steady time per frame of the whole pipeline with outlier removal on a pan of natural footage
# (tests/support/natural_clip.sh, 3 pixels right and 1 down a frame), plain and with credits rolling up
# BZ_SPEED pixels a frame (tests/support/changing_content.sh: lines of white text entering at the bottom in
# every frame), both then given grain of strength BZ_NOISE and written as H.264 (High, 4:2:0, CRF 18, a key
# frame a second). Credits are the worst case for the judgement of content crossing the edge: every frame
# brings a row of letters in, each a speck that the frame before shows only in part or not at all.
# Start-up, the first window's fill, the flush and the save cost the same for any length, so each clip runs
# short and long (the long one's first frames) as fresh processes, and the steady time per frame is the extra
# seconds over the extra frames: (t_long - t_short) / (LONG - SHORT).
#
#   bench/outliers/edge_content_cost.sh   (BZ_BUILD_DIR=build, BZ_ROUNDS=3, BZ_SHORT=20, BZ_LONG=60,
#                                          BZ_WORKERS=8, BZ_SIZE=1920x1080, BZ_NOISE=12, BZ_SPEED=7,
#                                          BZ_BENCH_DIR: the folder for the clips)
#
# Every run is timed from outside after the previous run's writes were flushed and its source was read once
# (bench_common.sh); the runs of a round alternate and their order rotates from round to round. Figures are
# the median over the rounds with the spread [lowest-highest]; the ratio is taken round by round. Every output
# is checked for its frame count. The machine may be shared: the load average is printed at the start and end.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BZ_BUILD_DIR:-$root/build}
rounds=${BZ_ROUNDS:-3}
short=${BZ_SHORT:-20}
long=${BZ_LONG:-60}
workers=${BZ_WORKERS:-8}
size=${BZ_SIZE:-1920x1080}
noise=${BZ_NOISE:-12}
speed=${BZ_SPEED:-7}
driver=$build/bench/bz_pipeline_fps
name=edge_content_cost
. "$root/bench/bench_common.sh"
bench_setup bz_pipeline_fps

h264="-c:v libx264 -preset medium -crf 18 -g 25 -pix_fmt yuv420p"
clip=$size.$long.$noise
for kind in plain credits; do
  [ -f "$work/long.$kind.$clip.mov" ] && continue
  if [ ! -f "$work/pan.$size.$long.mov" ]; then
    "$root/tests/support/natural_clip.sh" "$work/pan.$size.$long.mov" --size "$size" --dx 3 --dy 1 \
      --frames "$long" || fail "cannot make the pan"
  fi
  src=$work/pan.$size.$long.mov
  if [ "$kind" = credits ]; then
    "$root/tests/support/changing_content.sh" "$src" "$work/credits.$size.$long.mov" --kind credits \
      --speed "$speed" || fail "cannot roll the credits"
    src=$work/credits.$size.$long.mov
  fi
  # shellcheck disable=SC2086
  ffmpeg -nostdin -v error -y -threads 1 -i "$src" -vf "format=yuv422p,noise=alls=$noise:allf=t" $h264 \
    "$work/long.$kind.$clip.mov" || fail "cannot write the $kind clip"
  ffmpeg -nostdin -v error -y -i "$work/long.$kind.$clip.mov" -frames:v "$short" -c copy \
    "$work/short.$kind.$clip.mov" || fail "cannot cut the short $kind clip"
done

# run KIND LENGTH: appends the seconds to $work/KIND.LENGTH.
run() {
  frames=$short
  [ "$2" = long ] && frames=$long
  src=$work/$2.$1.$clip.mov
  dir=$work/run/$1$2
  rm -rf "$dir"
  mkdir -p "$dir/home"
  secs=$(timed "$src" "$dir/log" env HOME="$dir/home" "$driver" --method=outliers "$src" "$dir" "$workers" 1)
  got=$(count_frames "$dir/out.mov")
  [ "$got" = "$frames" ] || fail "$1 wrote $got frames of $2, not $frames"
  echo "$secs" >>"$work/$1.$2"
}

echo "$name: $short and $long frames of a $size pan with grain $noise, plain and with credits at $speed" \
  "pixels a frame, $workers workers, $rounds rounds, $(nproc) processors, $(uptime)"
rm -f "$work"/plain.* "$work"/credits.*
r=0
while [ $r -lt "$rounds" ]; do
  for job in $(rotated "$r" plain:short credits:long plain:long credits:short); do
    run "${job%:*}" "${job#*:}"
  done
  r=$((r + 1))
done
for kind in plain credits; do
  paste "$work/$kind.short" "$work/$kind.long" |
    awk -v d=$((long - short)) '{ printf "%.1f\n", 1000 * ($2 - $1) / d }' >"$work/$kind.ms"
done
printf 'steady ms a frame: plain %-22s credits %-22s credits/plain %s\n' "$(stats "$work/plain.ms")" \
  "$(stats "$work/credits.ms")" "$(ratio_stats "$work/credits.ms" "$work/plain.ms")"
echo "$name: done, $(uptime)"
