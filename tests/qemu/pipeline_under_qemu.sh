#!/bin/sh
# One method's whole run through the shipped pipeline (bench/bz_pipeline_fps) on a kept fixture, natively and
# under an emulated processor without AVX2: both must write the same frames. The native run takes the
# machine's best tier (AVX2 on most), the emulated one the SSE tier: a kernel that reaches for an instruction
# the emulated processor lacks stops that run with SIGILL, and a tier that differs changes its frames.
#   pipeline_under_qemu.sh QEMU CPU DRIVER FIXTURES WORK METHOD
# FIXTURES: tests/methods/golden (192 x 144, 12 frames). METHOD: cross-luma, averaging, noise-reduction,
# noise-reduction-auto, outliers, logo, varying-brightness or legalised-copy.
set -eu
qemu=$1 cpu=$2 driver=$3 fixtures=$4 work=$5 method=$6
run="$(dirname "$0")/run_emulated.sh"
rm -rf "$work"
mkdir -p "$work/native/home" "$work/emulated/home"

# The fixture and the method's settings, as a user gives them for that fixture.
second=""
case $method in
  cross-luma) fixture=cross_luma.mov options="--method=cross-luma" ;;
  averaging)
    fixture=averaging.mov second=averaging_second.mov
    options="--method=averaging --sett=shift=-2.25 --sett=weight=0.45 --second=$work/$second" ;;
  noise-reduction) fixture=noise.mov options="--method=noise-reduction --sett=levelY=18 --sett=levelC=18" ;;
  noise-reduction-auto) fixture=noise.mov options="--method=noise-reduction-auto --analyse" ;;
  outliers) fixture=outliers.mov options="--method=outliers" ;;
  logo)
    fixture=logo.mov
    options="--method=logo --sett=mode=3 --sett=transparent=0 --sett=top=32 --sett=left=52 --sett=bottom=78"
    options="$options --sett=right=108 --find-logo" ;;
  varying-brightness)
    # The inverse of the fixture's flicker (luma times 1 + 0.05 sin(2 pi n / 6)), one factor a field: twelve
    # frames are too few for the analysis to find a period.
    fixture=varying_brightness.mov options="--method=varying-brightness --factors=$work/factors"
    perl -e 'print pack("f*", map { 1 / (1 + 0.05 * sin(2 * 3.14159265358979 * int($_ / 2) / 6)) } 0 .. 23)' \
      >"$work/factors" ;;
  legalised-copy) fixture=noise.mov options="--legalise" ;;
  *) echo "unknown method $method"; exit 2 ;;
esac
cp "$fixtures/$fixture" "$work/source.mov"
[ -z "$second" ] || cp "$fixtures/$second" "$work/$second"
before=$(md5sum <"$work/source.mov")

# side: native or emulated; the rest: the driver's options.
drive() {
  side=$1
  shift
  if [ "$side" = native ]; then
    HOME="$work/$side/home" "$driver" "$@" "$work/source.mov" "$work/$side" 2 1 >"$work/$side/log" 2>&1
  else
    HOME="$work/$side/home" "$run" "$qemu" "$cpu" "$driver" "$@" "$work/source.mov" "$work/$side" 2 1 \
      >"$work/$side/log" 2>&1
  fi || { echo "the $side run failed (status $?):"; tail -n 20 "$work/$side/log"; exit 1; }
}
# The MD5 of each video frame's bytes, one a line.
frames() { ffmpeg -v error -i "$1" -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk -F', *' '{ print $NF }'; }

for side in native emulated; do
  # shellcheck disable=SC2086
  drive "$side" $options
done
native=$(frames "$work/native/out.mov")
emulated=$(frames "$work/emulated/out.mov")
count=$(echo "$native" | grep -c .)
if [ "$count" -ne 12 ]; then
  echo "the native run wrote $count frames, not 12"
  exit 1
fi
if [ "$native" = "$(frames "$work/source.mov")" ]; then
  echo "the native run wrote the source's frames: $method changed nothing"
  exit 1
fi
if [ "$native" != "$emulated" ]; then
  echo "under -cpu $cpu $method writes other frames than natively (the frames' MD5, native < > emulated):"
  echo "$native" >"$work/native.framemd5"
  echo "$emulated" >"$work/emulated.framemd5"
  diff "$work/native.framemd5" "$work/emulated.framemd5" | head -n 20
  exit 1
fi
if [ "$(md5sum <"$work/source.mov")" != "$before" ]; then
  echo "the source movie was written"
  exit 1
fi
echo "$method: the same $count frames natively and under -cpu $cpu"
rm -rf "$work"
