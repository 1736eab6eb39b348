#!/bin/sh
# Steady-state frames per second of the whole pipeline with outlier removal beside ffmpeg's tmedian=radius=1
# on the same number of threads, on natural footage panned by 3 pixels right and 1 down a frame
# (tests/support/natural_clip.sh, '2vuy', light grain; 720x576 unless BZ_SIZE says otherwise, e.g. 1920x1080,
# where the stage spreads each search and window over all the workers and keeps fewer frames in flight).
# Start-up, the first window's fill, the last frames' flush and the save cost the same for any length, so each
# side runs a short and a long clip (the long one's first frames) as fresh processes, and its steady rate is
# the extra frames over the extra seconds: (LONG - SHORT) / (t_long - t_short).
# BZ_SOURCE=camera gives the pan as a camera writes it instead: grain of strength BZ_NOISE (default 12) on the
# moving picture, then H.264 (High, 4:2:0, CRF 18, a key frame a second), so that the grain comes through the
# codec's blocks as it does in footage of a dim scene; BZ_SOURCE=testcard the same of ffmpeg's moving test
# picture (testsrc2: sharp edges, flat colours and shapes moving on their own under the grain, where specks
# crowd); e.g. BZ_SOURCE=testcard BZ_SIZE=3840x2160.
#
#   bench/outliers/steady_vs_tmedian.sh   (BZ_BUILD_DIR=build, BZ_ROUNDS=5, BZ_SHORT=30, BZ_LONG=130,
#                                          BZ_WORKER_COUNTS="1 8", BZ_SIZE=720x576,
#                                          BZ_SOURCE=pan|camera|testcard, BZ_NOISE=12 (camera, testcard),
#                                          BZ_BENCH_DIR: the folder for the clips)
#
# Every run is timed from outside after the previous run's writes were flushed and its source was read once
# (bench_common.sh), the four runs of a round alternate and their order rotates from round to round. ffmpeg
# writes the same uncompressed '2vuy' movie ours writes, with -threads and -filter_threads set to our
# worker count. Figures are the median over the rounds with the spread [lowest-highest]; the ratio is taken
# round by round. Every output is checked for its frame count (tmedian leaves out the first and last frame).
# The machine may be shared: the load average is printed at the start and the end.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BZ_BUILD_DIR:-$root/build}
rounds=${BZ_ROUNDS:-5}
short=${BZ_SHORT:-30}
long=${BZ_LONG:-130}
counts=${BZ_WORKER_COUNTS:-1 8}
size=${BZ_SIZE:-720x576}
source=${BZ_SOURCE:-pan}
driver=$build/bench/bz_pipeline_fps
name=steady_vs_tmedian
. "$root/bench/bench_common.sh"
bench_setup bz_pipeline_fps

h264="-c:v libx264 -preset medium -crf 18 -g 25 -pix_fmt yuv420p"
case $source in
  pan) make="--noise 4" ;;
  camera) make="--noise ${BZ_NOISE:-12} --codec $h264" ;;
  testcard) ;;
  *) fail "BZ_SOURCE is pan, camera or testcard" ;;
esac
clip=$source.$size.$long
if [ ! -f "$work/long.$clip.mov" ]; then
  if [ "$source" = testcard ]; then
    # shellcheck disable=SC2086
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=25" \
      -vf "format=yuv422p,noise=alls=${BZ_NOISE:-12}:allf=t" -frames:v "$long" -threads 1 $h264 "$work/long.$clip.mov"
  else
    # shellcheck disable=SC2086
    "$root/tests/support/natural_clip.sh" "$work/long.$clip.mov" --size "$size" --dx 3 --dy 1 --frames "$long" $make
  fi || fail "cannot make the clip"
fi
[ -f "$work/short.$clip.$short.mov" ] || ffmpeg -nostdin -v error -y -i "$work/long.$clip.mov" -frames:v "$short" \
  -c copy "$work/short.$clip.$short.mov" || fail "cannot cut the short clip"

# run SIDE LENGTH WORKERS: appends the seconds to $work/SIDE.LENGTH.WORKERS.
run() {
  frames=$short
  [ "$2" = long ] && frames=$long
  src=$work/long.$clip.mov
  [ "$2" = short ] && src=$work/short.$clip.$short.mov
  dir=$work/run/$1$2$3
  rm -rf "$dir"
  mkdir -p "$dir/home"
  case $1 in
    ours) secs=$(timed "$src" "$dir/log" env HOME="$dir/home" "$driver" --method=outliers "$src" "$dir" "$3" 1)
      want=$frames ;;
    tmedian)
      secs=$(timed "$src" "$dir/log" ffmpeg -nostdin -v error -y -threads "$3" -filter_threads "$3" -i "$src" \
        -vf tmedian=radius=1 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy "$dir/out.mov")
      want=$((frames - 2)) ;;
  esac
  got=$(count_frames "$dir/out.mov")
  [ "$got" = "$want" ] || fail "$1 on $3 threads wrote $got frames of $2, not $want"
  echo "$secs" >>"$work/$1.$2.$3"
}

echo "$name: $short and $long frames of a $size clip ($source), $rounds rounds, $(nproc) processors," \
  "$(uptime)"
rm -f "$work"/ours.* "$work"/tmedian.*
r=0
while [ $r -lt "$rounds" ]; do
  for n in $counts; do
    for job in $(rotated "$r" ours:short tmedian:long ours:long tmedian:short); do
      run "${job%:*}" "${job#*:}" "$n"
    done
  done
  r=$((r + 1))
done
for n in $counts; do
  for side in ours tmedian; do
    paste "$work/$side.short.$n" "$work/$side.long.$n" |
      awk -v d=$((long - short)) '{ printf "%.3f\n", d / ($2 - $1) }' >"$work/$side.steady.$n"
    paste "$work/$side.long.$n" | awk -v f="$long" '{ printf "%.3f\n", f / $1 }' >"$work/$side.whole.$n"
  done
  printf '%s threads: steady fps ours %-20s tmedian %-20s ours/tmedian %s\n' "$n" \
    "$(stats "$work/ours.steady.$n")" "$(stats "$work/tmedian.steady.$n")" \
    "$(ratio_stats "$work/ours.steady.$n" "$work/tmedian.steady.$n")"
  printf '%s threads: whole-process fps (%s frames) ours %-20s tmedian %-20s ours/tmedian %s\n' "$n" "$long" \
    "$(stats "$work/ours.whole.$n")" "$(stats "$work/tmedian.whole.$n")" \
    "$(ratio_stats "$work/ours.whole.$n" "$work/tmedian.whole.$n")"
done
echo "$name: done, $(uptime)"
