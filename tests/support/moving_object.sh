#!/bin/sh
# Puts a small object that moves on its own over a clip (a ball, a bird, a car light): a white square drawn
# into every frame at a new place, over whatever the clip shows (a still shot or a pan).
#
#   moving_object.sh IN.mov OUT.mov [--size N] [--speed N] [--path line|circle] [--radius N] [--shape S]
#
# --size    the square's side in pixels (default 6)
# --speed   pixels a frame (default 6)
# --path    line: left to right, three quarters down the frame, centred on the clip's length, leaving at the
#           right edge and coming back in at the left (default);
#           circle: round the frame's centre on the largest circle that keeps the square inside, so that
#           fast objects stay in the picture for the whole clip
# --radius  the circle's radius in pixels instead (a tight curve: 64 at 32 pixels a frame turns by half a
#           radian a frame)
# --shape   square (default): drawn at whole pixels, its place rounded each frame; disc: a white disc of
#           diameter --size with an anti-aliased edge at its exact place (ffmpeg's geq, the coverage of each
#           pixel), as a small round object filmed moving by parts of a pixel looks
#
# The output has the input's size, length and format ('2vuy'); the clip without the object is the input, so
# a measurement knows where the object is in each frame.
set -eu
in=$1
out=$2
shift 2
size=6 speed=6 path=line radius="" shape=square
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --speed) speed=$2; shift 2 ;;
    --path) path=$2; shift 2 ;;
    --radius) radius=$2; shift 2 ;;
    --shape) shape=$2; shift 2 ;;
    *) echo "moving_object.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
. "$(dirname "$0")/clip_size.sh"
clip_size "$in"
# The top left corner of the object's box in frame n (W, H: the frame's size, w: the object's).
[ -n "$radius" ] || radius="(min(W,H)/2-w-8)"
case $path in
  line)
    # Centred: the square crosses the middle of the frame in the middle of the clip; past the right edge it
    # comes back in at the left.
    x="mod((W-w)/2+$speed*(n-($frames-1)/2)+w,W+w)-w"
    y="(H-h)*3/4"
    ;;
  circle)
    x="(W-w)/2+$radius*cos(n*$speed/$radius)"
    y="(H-h)/2+$radius*sin(n*$speed/$radius)"
    ;;
  *) echo "moving_object.sh: unknown path $path" >&2; exit 2 ;;
esac
case $shape in
  square)
    ffmpeg -v error -threads 1 -filter_threads 1 -y -i "$in" -f lavfi -i "color=white:size=${size}x${size}:rate=25" \
      -filter_complex "[0]format=yuv444p[bg];[1]format=yuv444p[obj];[bg][obj]overlay=x='$x':y='$y':shortest=1:format=yuv444,format=uyvy422" \
      -frames:v "$frames" -r 25 -color_range tv -c:v rawvideo -tag:v 2vuy "$out"
    ;;
  disc)
    # The disc's centre in geq's terms (N the frame, w = h the disc's size), and each pixel's coverage.
    cx=$(printf '%s' "($x)+w/2" | sed "s/\bn\b/N/g; s/\bw\b/$size/g; s/\bh\b/$size/g")
    cy=$(printf '%s' "($y)+h/2" | sed "s/\bn\b/N/g; s/\bw\b/$size/g; s/\bh\b/$size/g")
    cover="clip($size/2+0.5-hypot(X+0.5-($cx),Y+0.5-($cy)),0,1)"
    ffmpeg -v error -threads 1 -filter_threads 1 -y -i "$in" \
      -filter_complex "[0]format=yuv444p,geq=lum='lum(X,Y)+($cover)*(235-lum(X,Y))':cb='cb(X,Y)+($cover)*(128-cb(X,Y))':cr='cr(X,Y)+($cover)*(128-cr(X,Y))',format=uyvy422" \
      -frames:v "$frames" -r 25 -color_range tv -c:v rawvideo -tag:v 2vuy "$out"
    ;;
  *) echo "moving_object.sh: unknown shape $shape" >&2; exit 2 ;;
esac
