#!/bin/sh
# Peak memory of exporting a DV file's sound to AIFF (what a run does with a DV source's sound), and of a whole
# run over the DV file, for DV files of several lengths: the sound is streamed to the file and the pictures
# pass frame by frame, so each peak stays that of the 10-minute file whatever the length (within 10 %).
#
#   bench/movie/dv_sound_memory.sh   (BZ_BUILD_DIR=build, BZ_MINUTES="1 10 30" the lengths, 10 among them,
#                                     BZ_BENCH_DIR: the folder for the DV files, a new temporary one by default;
#                                     a PAL DV file takes 217 MB a minute)
#
# Each length is a PAL DV file of a still test card with 48 kHz stereo tone made by ffmpeg (lengths of whole
# tens of minutes: the 10-minute file joined to itself), exported by a fresh
# process (bz_dv_sound_export). Per length: the sound's seconds, the peak resident memory (getrusage), the time
# taken, and the peak over the 10-minute one's; then the same of the whole run (below). Exits 1 when a peak is
# more than 10 % above the 10-minute one's or the exported AIFF file's sound (as ffprobe reads it), or the
# run's pictures or sound, is not as long as the DV file. A run over 60 minutes needs 13 GB more while it runs.
set -eu
name=dv_sound_memory
build=${BZ_BUILD_DIR:-build}
minutes=${BZ_MINUTES:-"1 10 30"}
. "$(dirname "$0")/../bench_common.sh"
case " $minutes " in *" 10 "*) ;; *) fail "BZ_MINUTES must hold 10, the reference" ;; esac
bench_setup bz_dv_sound_export
cmake --build "$build" --target bz_pipeline_fps >/dev/null
command -v /usr/bin/time >/dev/null || fail "/usr/bin/time is needed"

make_dv() {
  ffmpeg -v error -y -f lavfi -i "testsrc=s=720x576:r=25:d=1" -f lavfi -i "sine=f=440:r=48000:d=$(($1 * 60))" \
    -filter_complex "[0:v]loop=loop=-1:size=25,trim=duration=$(($1 * 60))[v]" -map "[v]" -map 1:a -ac 2 \
    -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv -threads 1 "$2.part" || fail "ffmpeg could not make $2"
  mv "$2.part" "$2"  # a file cut short by a stopped script is not taken for a whole one next time
}
[ -s "$work/pal_10.dv" ] || make_dv 10 "$work/pal_10.dv"
for m in $minutes; do
  dv=$work/pal_$m.dv
  [ -s "$dv" ] && continue
  if [ $((m % 10)) -eq 0 ]; then
    # A DV stream is a sequence of whole frames: the 10-minute file joined to itself is a valid longer one,
    # made in the time of a copy rather than of an encode.
    i=0
    while [ $i -lt $((m / 10)) ]; do cat "$work/pal_10.dv"; i=$((i + 1)); done >"$dv.part" || fail "could not make $dv"
    mv "$dv.part" "$dv"
  else
    make_dv "$m" "$dv"
  fi
done

printf '%-8s %10s %14s %10s %10s\n' minutes seconds "peak (MB)" "time (s)" "vs 10 min"
reference=
results=
for m in 10 $minutes; do
  [ "$m" = 10 ] && [ -n "$reference" ] && continue
  out=$work/pal_$m.aiff
  line=$("$build/bench/bz_dv_sound_export" "$work/pal_$m.dv" "$out") || fail "the export of $m minutes failed"
  seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
  rm -f "$out"
  peak=$(echo "$line" | sed 's/.*peak_kb=\([0-9]*\).*/\1/')
  wall=$(echo "$line" | sed 's/.*wall=\([0-9.]*\).*/\1/')
  [ -z "$reference" ] && reference=$peak
  awk -v s="$seconds" -v m="$m" 'BEGIN { exit (s < m * 60 - 1) ? 1 : 0 }' || fail "$m minutes gave $seconds s of sound"
  ratio=$(awk -v p="$peak" -v r="$reference" 'BEGIN { printf "%.3f", p / r }')
  printf '%-8s %10s %14s %10s %10s\n' "$m" "$seconds" "$(awk -v p="$peak" 'BEGIN { printf "%.1f", p / 1024 }')" \
    "$wall" "$ratio"
  results="$results $ratio"
done

# The whole run over the same files: start, every frame read and written as DV, the save with the sound, in
# a fresh process of bz_pipeline_fps (no method), its peak resident memory as /usr/bin/time gives it. Checked:
# the result's pictures and sound are as long as the source's. The result is deleted at once (217 MB a minute).
echo
echo "whole run (pictures into DV, sound copied)"
printf '%-8s %10s %10s %14s %10s %10s\n' minutes pictures sound "peak (MB)" "time (s)" "vs 10 min"
runReference=
for m in 10 $minutes; do
  [ "$m" = 10 ] && [ -n "$runReference" ] && continue
  dir=$work/run_$m
  rm -rf "$dir"
  mkdir -p "$dir/home"
  env HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" /usr/bin/time -f "peak_kb=%M wall=%e" -o "$dir/time" \
    "$build/bench/bz_pipeline_fps" --codec=dvcp "$work/pal_$m.dv" "$dir" 0 1 >"$dir/log" 2>&1 ||
    fail "the run over $m minutes failed (see $dir/log)"
  pictures=$(ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "$dir/out.mov")
  sound=$(ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 "$dir/out.mov")
  peak=$(sed -n 's/.*peak_kb=\([0-9]*\).*/\1/p' "$dir/time")
  wall=$(sed -n 's/.*wall=\([0-9.]*\).*/\1/p' "$dir/time")
  rm -rf "$dir"
  [ -z "$runReference" ] && runReference=$peak
  for d in "$pictures" "$sound"; do
    awk -v s="$d" -v m="$m" 'BEGIN { exit (s < m * 60 - 1) ? 1 : 0 }' || fail "the run over $m minutes gave $d s"
  done
  ratio=$(awk -v p="$peak" -v r="$runReference" 'BEGIN { printf "%.3f", p / r }')
  printf '%-8s %10s %10s %14s %10s %10s\n' "$m" "$pictures" "$sound" "$(awk -v p="$peak" 'BEGIN { printf "%.1f", p / 1024 }')" \
    "$wall" "$ratio"
  results="$results $ratio"
done
for r in $results; do
  awk -v r="$r" 'BEGIN { exit (r > 1.10) ? 1 : 0 }' || fail "a peak is more than 10 % above the 10-minute one's"
done
