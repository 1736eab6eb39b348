#!/bin/sh
# Joins clips of the same size into one clip, each cut straight to the next (shots as an edit joins them).
#
#   join_shots.sh OUT.mov IN1.mov IN2.mov [IN3.mov ...]
#
# The output is uncompressed '2vuy', 25 frames a second.
set -eu
out=$1
shift
[ $# -ge 2 ] || { echo "join_shots.sh: two clips or more" >&2; exit 2; }
inputs="" chain="" i=0
for clip in "$@"; do
  inputs="$inputs -i $clip"
  chain="$chain[$i:v]"
  i=$((i + 1))
done
# shellcheck disable=SC2086
ffmpeg -v error -y $inputs -filter_complex "${chain}concat=n=$i:v=1:a=0,format=uyvy422" -r 25 -color_range tv \
  -c:v rawvideo -tag:v 2vuy -threads 1 "$out"
