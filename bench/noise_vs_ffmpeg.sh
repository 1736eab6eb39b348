#!/bin/sh
# Noise reduction against the denoisers of ffmpeg a user would reach for, on two 720x576 '2vuy' clips of 50
# frames with ffmpeg's temporal noise of strength 12 (noise=alls=12:allf=t, added on yuv422p):
#
#   natural   photographs that Debian ships (mate-backgrounds) panned by 3 pixels a frame across the frame
#             (tests/support/natural_clip.sh --dx 3 --frames 50): in-focus detail, fine bright lines,
#             saturated colour edges beside soft background
#   testsrc2  ffmpeg's synthetic test picture
#
# Sides, each a fresh process writing '2vuy':
#   ours-auto     our defaults (both directions, automatic settings), the analysis run that measures them
#                 included in its time, as a user runs them the first time
#   ours-L        our manual levels L = 12, 15, 18, 21 for Y, Cb and Cr
#   fftdnoiz, fftdnoiz with its temporal neighbours, dctdnoiz, hqdn3d at its defaults, and nlmeans at a
#   strength that changes the picture (at its defaults it leaves this noise as it is)
#
# Quality: PSNR of Y, Cb and Cr against the clean clip over all frames (ffmpeg's psnr filter on yuv422p),
# with the noisy clip's own first. Time: our automatic default and our manual level 18 alternate in every
# round (BZ_ROUNDS, their order turning from round to round); the ratio auto / manual is taken within each
# round, median and spread [lowest-highest]. Every other side runs once, its seconds for orientation only.
# Every output is checked for its frame count.
#
#   bench/noise_vs_ffmpeg.sh   (BZ_BUILD_DIR=build, BZ_WORKERS=8, BZ_ROUNDS=5, BZ_CLIPS="natural testsrc2",
#                               BZ_PEERS: ffmpeg's filters, by default the list below; empty for the timing
#                               of ours alone, BZ_BENCH_DIR: the folder for the clips, a new temporary one
#                               by default)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BZ_BUILD_DIR:-$root/build}
workers=${BZ_WORKERS:-8}
rounds=${BZ_ROUNDS:-5}
clips=${BZ_CLIPS:-natural testsrc2}
frames=50
driver=$build/bench/bz_pipeline_fps
name=noise_vs_ffmpeg
. "$root/bench/bench_common.sh"
bench_setup bz_pipeline_fps

noise="noise=alls=12:allf=t"
peers=${BZ_PEERS-fftdnoiz=sigma=8 fftdnoiz=sigma=12 fftdnoiz=sigma=14:prev=1:next=1 dctdnoiz=sigma=8 dctdnoiz=sigma=12 hqdn3d nlmeans=s=6 nlmeans=s=10}

# make_clips CLIP: $work/CLIP_clean.mov and $work/CLIP_noisy.mov.
make_clips() {
  clean=$work/$1_clean.mov
  case $1 in
    natural) "$root/tests/support/natural_clip.sh" "$clean" --dx 3 --dy 0 --frames $frames --noise 0 ;;
    testsrc2)
      ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=720x576:r=25" -frames:v $frames -vf format=uyvy422 \
        -c:v rawvideo -tag:v 2vuy "$clean"
      ;;
    *) fail "no clip $1" ;;
  esac
  ffmpeg -nostdin -v error -y -i "$clean" -vf "format=yuv422p,$noise,format=uyvy422" -c:v rawvideo -tag:v 2vuy \
    "$work/$1_noisy.mov" || fail "cannot add noise to $1"
}

# run CLIP SIDE: runs one side on CLIP's noisy clip into $work/run/CLIP/SIDE/out.mov, appends its seconds to
# $work/CLIP.SIDE.secs.
run() {
  dir=$work/run/$1/$2
  rm -rf "$dir"
  mkdir -p "$dir/home"
  src=$work/$1_noisy.mov
  case $2 in
    ours-auto)
      secs=$(timed "$src" "$dir/log" env HOME="$dir/home" "$driver" --method=noise-reduction-auto --analyse \
        "$src" "$dir" "$workers" 1)
      ;;
    ours-*)
      level=${2#ours-}
      secs=$(timed "$src" "$dir/log" env HOME="$dir/home" "$driver" --method=noise-reduction --sett=horizontal=1 \
        --sett=vertical=1 --sett=levelY="$level" --sett=levelC="$level" "$src" "$dir" "$workers" 1)
      ;;
    *)
      secs=$(timed "$src" "$dir/log" ffmpeg -nostdin -v error -y -threads "$workers" -filter_threads "$workers" \
        -i "$src" -vf "format=yuv422p,$2,format=uyvy422" -c:v rawvideo -tag:v 2vuy "$dir/out.mov")
      ;;
  esac
  echo "$secs" >>"$work/$1.$2.secs"
  # The analysis's own seconds, round by round: under load its one-frame-at-a-time steps wait the longest.
  if [ "$2" = ours-auto ]; then
    sed -n 's/^analysis seconds \([0-9.]*\) .*/\1/p' "$dir/log" >>"$work/$1.analysis.secs"
  fi
}

# psnr FILE CLEAN: "Y y Cb u Cr v" in dB over all frames.
psnr() {
  ffmpeg -nostdin -v info -nostats -i "$1" -i "$2" \
    -lavfi "[0:v]format=yuv422p[a];[1:v]format=yuv422p[b];[a][b]psnr=shortest=1" -f null - 2>&1 |
    sed -n 's/.* y:\([0-9.inf]*\) u:\([0-9.inf]*\) v:\([0-9.inf]*\) .*/\1 \2 \3/p' | tail -1
}

count_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

echo "noise_vs_ffmpeg: 720x576, $frames frames, noise $noise, $rounds timing rounds, workers $workers," \
  "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for clip in $clips; do
  make_clips "$clip"
  rm -f "$work/$clip".*.secs
  r=0
  while [ $r -lt "$rounds" ]; do
    if [ $((r % 2)) -eq 0 ]; then order="ours-auto ours-18"; else order="ours-18 ours-auto"; fi
    for s in $order; do run "$clip" "$s"; done
    r=$((r + 1))
  done
  for s in ours-12 ours-15 ours-21 $peers; do run "$clip" "$s"; done
  printf '%-9s %-34s %7s %7s %7s %9s\n' clip side "Y dB" "Cb dB" "Cr dB" seconds
  # shellcheck disable=SC2046
  set -- $(psnr "$work/${clip}_noisy.mov" "$work/${clip}_clean.mov")
  printf '%-9s %-34s %7.2f %7.2f %7.2f\n' "$clip" "(noisy input)" "$1" "$2" "$3"
  for s in ours-auto ours-12 ours-15 ours-18 ours-21 $peers; do
    out=$work/run/$clip/$s/out.mov
    n=$(count_frames "$out")
    [ "$n" = $frames ] || fail "$clip $s: $n frames of $frames"
    # shellcheck disable=SC2046
    set -- $(psnr "$out" "$work/${clip}_clean.mov")
    printf '%-9s %-34s %7.2f %7.2f %7.2f %9s\n' "$clip" "$s" "$1" "$2" "$3" "$(stats "$work/$clip.$s.secs")"
  done
  grep -h '^analysis' "$work/run/$clip/ours-auto/log" | tail -1 | sed "s/^/$clip    ours-auto (last round) /"
  echo "$clip    ours-auto analysis seconds over the rounds: $(stats "$work/$clip.analysis.secs" 3)"
  echo "$clip    time ours-auto / ours-18 (analysis included), within each round: $(ratio_stats \
    "$work/$clip.ours-auto.secs" "$work/$clip.ours-18.secs")"
done
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
