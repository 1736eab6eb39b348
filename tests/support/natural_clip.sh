#!/bin/sh
# Makes a clip of natural footage: a photograph that Debian ships (package mate-backgrounds, installed by
# scripts/deps) panned across the frame, horizontally, vertically or both, by whole or half pixels a frame,
# steadily or changing speed and direction, so that motion is real (odd and sub-pixel offsets, colour edges,
# in-focus detail beside soft background).
#
#   natural_clip.sh OUT.mov [--dx N] [--dy N] [--schedule MOVES] [--frames N] [--size WxH] [--noise N]
#                           [--photo NAME] [--codec ARGS...]
#
# --dx/--dy   pan in pixels a frame (default 3 and 0), whole, halves or quarters (2.5, 1.25); negative pans
#             the other way
# --schedule  a pan that changes: "F:DX,DY F:DX,DY ..." moves by (DX, DY) a frame for F frames, then by the
#             next pair, the last one to the end (whole, half or quarter pixels; it replaces --dx and --dy)
# --frames    number of frames (default 50), 25 a second
# --size      frame size (default 720x576)
# --noise     temporal noise of that strength (ffmpeg noise=alls=N:allf=t) after the pan; 0 for none
# --photo     a picture of /usr/share/backgrounds/mate/nature without its .jpg, or a path; by default four of
#             them side by side (a ladybird, dandelion seeds, raindrops on grass, a marigold: in-focus detail,
#             fine bright lines, saturated colour and the tiles' sharp colour edges, beside soft background)
# --codec     everything after it goes to ffmpeg as the video codec options (default uncompressed '2vuy':
#             -c:v rawvideo -tag:v 2vuy); e.g. --codec -c:v dvvideo -pix_fmt yuv420p
#
# The picture is scaled so that the whole pan stays inside it, converted to RGB before the crop so that
# odd offsets are exact, and only then subsampled, as a camera would. A pan with half pixels is made at twice
# the size (the picture scaled to twice the room, cropped twice as far a frame) and scaled down to the frame,
# so that each frame is the picture sampled half a pixel further on; with quarter pixels at four times the
# size; whole-pixel pans are cropped directly.
set -eu
out=$1
shift
dx=3 dy=0 frames=50 size=720x576 noise=0 photo=mosaic schedule=""
while [ $# -gt 0 ]; do
  case $1 in
    --dx) dx=$2; shift 2 ;;
    --dy) dy=$2; shift 2 ;;
    --schedule) schedule=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --noise) noise=$2; shift 2 ;;
    --photo) photo=$2; shift 2 ;;
    --codec) shift; break ;;
    *) echo "natural_clip.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
nature=/usr/share/backgrounds/mate/nature
case $photo in
  mosaic) pictures="$nature/LadyBird.jpg $nature/TwoWings.jpg $nature/RainDrops.jpg $nature/Garden.jpg" ;;
  /*) pictures=$photo ;;
  *) pictures=$nature/$photo.jpg ;;
esac
for picture in $pictures; do
  if [ ! -r "$picture" ]; then
    echo "natural_clip.sh: $picture is missing (Debian package mate-backgrounds; scripts/deps installs it)" >&2
    exit 2
  fi
done
w=${size%x*}
h=${size#*x}
whole() { case $1 in *[!0-9-]* | "" | -) return 1 ;; esac; }
if [ -z "$schedule" ] && whole "$dx" && whole "$dy"; then
  adx=${dx#-}
  ady=${dy#-}
  # Room for the whole pan plus a margin, at least twice the frame wide so that fine detail stays fine.
  pw=$(( w + adx * frames + 64 ))
  ph=$(( h + ady * frames + 64 ))
  [ $pw -ge $(( w * 2 )) ] || pw=$(( w * 2 ))
  [ $ph -ge $(( h * 5 / 4 )) ] || ph=$(( h * 5 / 4 ))
  # Scale to cover pw x ph keeping the picture's aspect, then crop the moving window.
  x0=32 y0=32
  [ "$dx" -ge 0 ] || x0=$(( pw - w - 32 ))
  [ "$dy" -ge 0 ] || y0=$(( ph - h - 32 ))
  inputs=""
  if [ "$photo" = mosaic ]; then
    # Each tile covers half the room; the pan starts near the middle, where the four meet.
    tw=$(( (pw + 1) / 2 )) th=$(( (ph + 1) / 2 ))
    for picture in $pictures; do inputs="$inputs -loop 1 -framerate 25 -i $picture"; done
    chain=""
    for i in 0 1 2 3; do
      chain="$chain[$i]scale=w=$tw:h=$th:force_original_aspect_ratio=increase:flags=lanczos,crop=$tw:$th,format=rgb24[t$i];"
    done
    chain="$chain[t0][t1][t2][t3]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0,format=rgb24"
    x0=$(( (2 * tw - w) / 2 - dx * frames / 2 ))
    y0=$(( (2 * th - h) / 2 - dy * frames / 2 ))
  else
    inputs="-loop 1 -framerate 25 -i $pictures"
    chain="scale=w=$pw:h=$ph:force_original_aspect_ratio=increase:flags=lanczos,format=rgb24"
  fi
  chain="$chain,crop=$w:$h:x='$x0+n*($dx)':y='$y0+n*($dy)':exact=1"
else
  # A pan given move by move: the positions, their extent and the crop's place as expressions of the frame
  # number n, in units of the scale the crop works at (2 when any move has a half pixel, 4 a quarter).
  [ -n "$schedule" ] || schedule="$frames:$dx,$dy"
  plan=$(awk -v moves="$schedule" -v frames="$frames" 'BEGIN {
    n = split(moves, seg, " ")
    s = 1
    for (i = 1; i <= n; i++) {
      if (split(seg[i], a, ":") != 2 || split(a[2], v, ",") != 2 || a[1] !~ /^[0-9]+$/) exit 2
      count[i] = a[1] + 0; vx[i] = v[1] + 0; vy[i] = v[2] + 0
      if (4 * vx[i] != int(4 * vx[i]) || 4 * vy[i] != int(4 * vy[i])) exit 2
      if (s < 2 && (vx[i] != int(vx[i]) || vy[i] != int(vy[i]))) s = 2
      if (2 * vx[i] != int(2 * vx[i]) || 2 * vy[i] != int(2 * vy[i])) s = 4
    }
    x = 0; y = 0; minx = maxx = miny = maxy = 0; f = 0; ex = ""; ey = ""; shut = ""
    for (i = 1; i <= n && f < frames; i++) {
      sx = s * vx[i]; sy = s * vy[i]
      px = x "+(n-" f ")*(" sx ")"; py = y "+(n-" f ")*(" sy ")"
      end = (i == n) ? frames : f + count[i]
      if (end < frames) { ex = ex "if(lt(n," end ")," px ","; ey = ey "if(lt(n," end ")," py ","; shut = shut ")" }
      else { ex = ex px; ey = ey py }
      for (; f < end && f < frames; f++) {
        if (x < minx) minx = x; if (x > maxx) maxx = x; if (y < miny) miny = y; if (y > maxy) maxy = y
        if (f + 1 < end) { x += sx; y += sy }
      }
      if (f < frames) { x += sx; y += sy }
    }
    if (f == 0) exit 2
    printf "%d %d %d %d %d %s%s %s%s\n", s, minx, maxx, miny, maxy, ex, shut, ey, shut
  }') || { echo "natural_clip.sh: --schedule wants \"F:DX,DY ...\" in whole, half or quarter pixels" >&2; exit 2; }
  set -f
  # shellcheck disable=SC2086
  set -- $plan "$@"
  set +f
  s=$1 minx=$2 maxx=$3 miny=$4 maxy=$5 ex=$6 ey=$7
  shift 7
  # Room for the whole pan plus a margin, at least twice the frame wide, in frame pixels; then everything at
  # the crop's scale.
  pw=$(( w + (maxx - minx + s - 1) / s + 64 ))
  ph=$(( h + (maxy - miny + s - 1) / s + 64 ))
  [ $pw -ge $(( w * 2 )) ] || pw=$(( w * 2 ))
  [ $ph -ge $(( h * 5 / 4 )) ] || ph=$(( h * 5 / 4 ))
  pw=$(( pw * s )) ph=$(( ph * s )) cw=$(( w * s )) ch=$(( h * s ))
  x0=$(( 32 * s - minx )) y0=$(( 32 * s - miny ))
  inputs=""
  if [ "$photo" = mosaic ]; then
    tw=$(( (pw + 1) / 2 )) th=$(( (ph + 1) / 2 ))
    for picture in $pictures; do inputs="$inputs -loop 1 -framerate 25 -i $picture"; done
    chain=""
    for i in 0 1 2 3; do
      chain="$chain[$i]scale=w=$tw:h=$th:force_original_aspect_ratio=increase:flags=lanczos,crop=$tw:$th,format=rgb24[t$i];"
    done
    chain="$chain[t0][t1][t2][t3]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0,format=rgb24"
    x0=$(( (2 * tw - cw) / 2 - (minx + maxx) / 2 ))
    y0=$(( (2 * th - ch) / 2 - (miny + maxy) / 2 ))
  else
    inputs="-loop 1 -framerate 25 -i $pictures"
    chain="scale=w=$pw:h=$ph:force_original_aspect_ratio=increase:flags=lanczos,format=rgb24"
  fi
  chain="$chain,crop=$cw:$ch:x='$x0+$ex':y='$y0+$ey':exact=1"
  [ "$s" = 1 ] || chain="$chain,scale=w=$w:h=$h:flags=lanczos"
fi
if [ "$noise" != 0 ]; then
  chain="$chain,format=yuv422p,noise=alls=$noise:allf=t"
fi
chain="$chain,format=uyvy422"
if [ $# -eq 0 ]; then
  set -- -c:v rawvideo -tag:v 2vuy
fi
# One encoding thread: encoders split their work by the thread count, so a clip is the same bytes on any machine.
# shellcheck disable=SC2086
ffmpeg -v error -y $inputs -filter_complex "$chain" -frames:v "$frames" -r 25 \
  -color_range tv -threads 1 "$@" "$out"
