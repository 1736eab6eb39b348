#!/bin/sh
# Makes the fuzz targets' seed movies with ffmpeg into $1: small QuickTime movies of the codecs we decode,
# and the kinds of file the importer reads. A codec this ffmpeg lacks is left out, never a failure.
set -u
out=$1
mkdir -p "$out"
# -threads 1 goes just before the output file (the last argument): encoders split their work by the thread
# count, so only one thread makes a seed the same bytes on any machine.
ff() {
  n=$#
  i=0
  for arg; do
    i=$((i + 1))
    shift
    [ "$i" -eq "$n" ] && set -- "$@" -threads 1
    set -- "$@" "$arg"
  done
  ffmpeg -v error -y -nostdin "$@" </dev/null || echo "seed left out: ${*##* }" >&2
}
src="-f lavfi -i testsrc2=s=32x24:r=25:d=0.08"
pal="-f lavfi -i testsrc2=s=720x576:r=25:d=0.04"
ff $src -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy "$out/raw_2vuy.mov"
ff $src -c:v rawvideo -pix_fmt yuyv422 -tag:v yuv2 "$out/raw_yuv2.mov"
ff $src -c:v mjpeg -q:v 5 "$out/mjpeg.mov"
ff $src -c:v mpeg4 -g 2 "$out/mpeg4.mov"
ff $src -c:v libx264 -g 2 -pix_fmt yuv420p "$out/h264.mov"
ff $src -c:v png "$out/png.mov"
ff $src -f lavfi -i sine=r=8000:d=0.08 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s16be -shortest "$out/with_sound.mov"
ff $pal -pix_fmt yuv420p -c:v dvvideo "$out/dv_pal.mov"
ff $pal -f lavfi -i sine=r=48000:d=0.04 -pix_fmt yuv420p -c:v dvvideo -c:a pcm_s16le -ac 2 -f dv "$out/dv_pal.dv"
ff $src -c:v mpeg2video -f vob "$out/program.mpg"
ff $src -c:v mpeg2video -f mpeg2video "$out/elementary.m2v"
ff $src -c:v mjpeg -f avi "$out/mjpeg.avi"
# The importer's sound roads: MPEG audio packets in a program stream, PCM chunks in an AVI, compressed
# frames in AVI chunks (split by a parser, or a block a chunk), DVD LPCM with its own bytes in each packet.
ff $src -f lavfi -i sine=r=48000:d=0.08 -c:v mpeg2video -c:a mp2 -shortest -f vob "$out/program_sound.mpg"
ff $src -f lavfi -i sine=r=8000:d=0.08 -c:v mjpeg -c:a pcm_s16le -shortest -f avi "$out/mjpeg_sound.avi"
ff $src -f lavfi -i sine=r=48000:d=0.08 -c:v mjpeg -c:a ac3 -shortest -f avi "$out/mjpeg_ac3.avi"
ff $src -f lavfi -i sine=r=8000:d=0.08 -c:v mjpeg -c:a adpcm_ima_wav -shortest -f avi "$out/mjpeg_adpcm.avi"
ff $src -f lavfi -i sine=r=48000:d=0.08 -c:v mpeg2video -c:a pcm_dvd -shortest -f vob "$out/program_lpcm.mpg"
# Matroska (frames where their blocks hold them, Opus and Vorbis sound) and transport streams (PES payloads
# over packets of 188 and 192 bytes, ADTS sound).
ff $src -f lavfi -i sine=r=48000:d=0.08 -c:v libx264 -bf 2 -g 2 -c:a libopus -shortest -f matroska "$out/h264_opus.mkv"
ff $src -f lavfi -i sine=r=48000:d=0.08 -c:v mpeg2video -c:a libvorbis -shortest -f matroska "$out/mpeg2_vorbis.mkv"
ff $src -f lavfi -i sine=r=48000:d=0.08 -c:v libx264 -bf 2 -g 2 -c:a aac -shortest -f mpegts "$out/h264_aac.ts"
ff $src -f lavfi -i sine=r=48000:d=0.08 -c:v mpeg2video -c:a ac3 -shortest -mpegts_m2ts_mode 1 -f mpegts "$out/mpeg2_ac3.m2ts"
# Pictures that the codec reorders in a container that keeps only the decode order: B-frames, and the packed
# B-frames of DivX and Xvid.
long="-f lavfi -i testsrc2=s=32x24:r=25:d=0.4"
ff $long -c:v mpeg4 -bf 2 -g 6 -f avi "$out/mpeg4_bframes.avi"
ff $long -c:v libxvid -bf 2 -g 6 -f avi "$out/xvid_packed.avi"
# Files whose end is missing, as interrupted captures and copies leave them, and an AVI whose index says it is
# half its size.
cut_short() { [ -f "$1" ] && head -c $(($(wc -c <"$1") * 9 / 10)) "$1" >"$2"; }
cut_short "$out/mjpeg_sound.avi" "$out/mjpeg_sound_cut.avi"
cut_short "$out/program_sound.mpg" "$out/program_sound_cut.mpg"
cut_short "$out/program_lpcm.mpg" "$out/program_lpcm_cut.mpg"
cut_short "$out/xvid_packed.avi" "$out/xvid_packed_cut.avi"
cut_short "$out/h264_opus.mkv" "$out/h264_opus_cut.mkv"
cut_short "$out/h264_aac.ts" "$out/h264_aac_cut.ts"
halve_index() {
  [ -f "$1" ] || return 0
  at=$(grep -obUa idx1 "$1" | tail -n 1 | cut -d: -f1)
  [ -n "$at" ] || return 0
  half=$(($(od -An -tu4 -j $((at + 4)) -N 4 "$1" | tr -d ' ') / 2))
  cp "$1" "$2"
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((half & 255)) $((half >> 8 & 255)) $((half >> 16 & 255)) \
    $((half >> 24 & 255)))" | dd of="$2" bs=1 seek=$((at + 4)) conv=notrunc 2>/dev/null
}
halve_index "$out/mjpeg.avi" "$out/mjpeg_half_index.avi"
exit 0
