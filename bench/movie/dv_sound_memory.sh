#!/bin/sh
# Peak memory of exporting a DV file's sound to AIFF (what a run does with a DV source's sound) for DV files of
# several lengths: the sound is streamed to the file, so the peak stays that of the 10-minute file whatever the
# length (within 10 %).
#
#   bench/movie/dv_sound_memory.sh   (BZ_BUILD_DIR=build, BZ_MINUTES="1 10 30" the lengths, 10 among them,
#                                     BZ_BENCH_DIR: the folder for the DV files, a new temporary one by default;
#                                     a PAL DV file takes 217 MB a minute)
#
# Each length is a PAL DV file of a still test card with 48 kHz stereo tone made by ffmpeg, exported by a fresh
# process (bz_dv_sound_export). Per length: the sound's seconds, the peak resident memory (getrusage), the time
# taken, and the peak over the 10-minute one's. Exits 1 when a peak is more than 10 % above the 10-minute one's
# or the exported AIFF file's sound (as ffprobe reads it) is not as long as the DV file.
set -eu
name=dv_sound_memory
build=${BZ_BUILD_DIR:-build}
minutes=${BZ_MINUTES:-"1 10 30"}
. "$(dirname "$0")/../bench_common.sh"
case " $minutes " in *" 10 "*) ;; *) fail "BZ_MINUTES must hold 10, the reference" ;; esac
bench_setup bz_dv_sound_export

for m in $minutes; do
  dv=$work/pal_$m.dv
  if [ ! -s "$dv" ]; then
    ffmpeg -v error -y -f lavfi -i "testsrc=s=720x576:r=25:d=1" -f lavfi -i "sine=f=440:r=48000:d=$((m * 60))" \
      -filter_complex "[0:v]loop=loop=-1:size=25,trim=duration=$((m * 60))[v]" -map "[v]" -map 1:a -ac 2 \
      -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv -threads 1 "$dv" || fail "ffmpeg could not make $dv"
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
for r in $results; do
  awk -v r="$r" 'BEGIN { exit (r > 1.10) ? 1 : 0 }' || fail "a peak is more than 10 % above the 10-minute one's"
done
