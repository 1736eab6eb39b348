#!/bin/sh
# Puts a small object that moves on its own over a clip (a ball, a bird, a car light): a white square drawn
# into every frame at a new place, over whatever the clip shows (a still shot or a pan).
#
#   moving_object.sh IN.mov OUT.mov [--size N] [--speed N] [--path line|circle]
#
# --size    the square's side in pixels (default 6)
# --speed   pixels a frame (default 6)
# --path    line: left to right, three quarters down the frame, centred on the clip's length (default);
#           circle: round the frame's centre on the largest circle that keeps the square inside, so that
#           fast objects stay in the picture for the whole clip
#           (either way the place is rounded to whole pixels each frame)
#
# The output has the input's size, length and format ('2vuy'); the clip without the object is the input, so
# a measurement knows where the object is in each frame.
set -eu
in=$1
out=$2
shift 2
size=6 speed=6 path=line
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --speed) speed=$2; shift 2 ;;
    --path) path=$2; shift 2 ;;
    *) echo "moving_object.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$in")
case $path in
  line)
    # Centred: the square crosses the middle of the frame in the middle of the clip.
    x="(W-w)/2+$speed*(n-($frames-1)/2)"
    y="(H-h)*3/4"
    ;;
  circle)
    x="(W-w)/2+(min(W,H)/2-w-8)*cos(n*$speed/(min(W,H)/2-w-8))"
    y="(H-h)/2+(min(W,H)/2-w-8)*sin(n*$speed/(min(W,H)/2-w-8))"
    ;;
  *) echo "moving_object.sh: unknown path $path" >&2; exit 2 ;;
esac
ffmpeg -v error -y -i "$in" -f lavfi -i "color=white:size=${size}x${size}:rate=25" \
  -filter_complex "[0]format=yuv444p[bg];[1]format=yuv444p[obj];[bg][obj]overlay=x='$x':y='$y':shortest=1:format=yuv444,format=uyvy422" \
  -frames:v "$frames" -r 25 -color_range tv -c:v rawvideo -tag:v 2vuy -threads 1 "$out"
