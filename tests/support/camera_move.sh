#!/bin/sh
# Makes a clip of natural footage that a camera moves over as a hand does, not only sideways: a photograph
# that Debian ships (mate-backgrounds) zoomed into, rotated, panned by any part of a pixel, shaken, or moved
# faster and turned at the end of the shot, so that the motion between frames differs from place to place
# and lies off the pixel grid.
#
#   camera_move.sh OUT.mov [--zoom Z] [--rotate DEG] [--dx N] [--dy N] [--shake N] [--schedule MOVES]
#                          [--frames N] [--size WxH] [--noise N] [--photo NAME] [--near P] [--blur N]
#                          [--from WxH]
#
# --zoom      zoom in by this factor a frame about the frame's centre (1.003: 0.3 % a frame; default 1)
# --rotate    turn by this many degrees a frame about the frame's centre (default 0)
# --dx/--dy   pan in pixels a frame, any fraction (default 0 and 0)
# --shake     add a hand's shake: the frame wanders about its place, at most N pixels from one frame to the
#             next on each axis (two slow sines of unrelated periods; default 0)
# --schedule  the move in parts: "F:DX,DY,DEG F:DX,DY,DEG ..." moves by (DX, DY) pixels and turns by DEG
#             degrees a frame for F frames, then the next part, the last one to the end (replaces --dx, --dy
#             and --rotate); e.g. "40:0.5,0,0 10:7,2,0.4" for a steady shot that ends in a fast turn
# --frames    number of frames (default 50), 25 a second
# --size      frame size (default 720x576)
# --noise     temporal noise of that strength (ffmpeg noise=alls=N:allf=t) after the move; 0 for none
# --photo     a picture of /usr/share/backgrounds/mate/nature without its .jpg, or a path; by default the four
#             of natural_clip.sh side by side
# --near      an object nearer the camera than the rest, which the move carries P times as far (1.5: half as
#             far again; 0, the default, for none): a round piece of another photograph (a ladybird on a
#             stalk) with a sharp edge, a third of the frame high, in front of the photograph, so that
#             its edge slides over what lies behind it as a hand-held camera moves
# --blur      motion blur: each frame the mean of N exposures over half the time to the next (a shutter open
#             half the frame's time), so that a fast move smears edges and a faster one smears them more
# --from      filmed at WxH (640x480) and scaled to the frame's size, soft as such a conversion is
#
# Each frame is the photograph resampled once: scaled to a canvas twice the frame's size (in RGB), the frame's
# footprint on it turned, zoomed and moved (ffmpeg's perspective filter, cubic, which takes any fraction of a
# pixel), and the canvas scaled down to the frame, as a camera's sensor samples it, then subsampled to '2vuy'.
# At the start a frame shows 60 % of the canvas across; the footprint must stay on it (a few hundred pixels of
# room for moves and turns; a zoom only shrinks it).
set -eu
out=$1
shift
zoom=1 rotate=0 dx=0 dy=0 shake=0 schedule="" frames=50 size=720x576 noise=0 photo=mosaic near=0 blur=1 from=""
while [ $# -gt 0 ]; do
  case $1 in
    --zoom) zoom=$2; shift 2 ;;
    --rotate) rotate=$2; shift 2 ;;
    --dx) dx=$2; shift 2 ;;
    --dy) dy=$2; shift 2 ;;
    --shake) shake=$2; shift 2 ;;
    --schedule) schedule=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --noise) noise=$2; shift 2 ;;
    --photo) photo=$2; shift 2 ;;
    --near) near=$2; shift 2 ;;
    --blur) blur=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    *) echo "camera_move.sh: unknown option $1" >&2; exit 2 ;;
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
    echo "camera_move.sh: $picture is missing (Debian package mate-backgrounds; scripts/deps installs it)" >&2
    exit 2
  fi
done
w=${size%x*}
h=${size#*x}
cw=$((2 * w)) ch=$((2 * h))
[ -n "$schedule" ] || schedule="$frames:$dx,$dy,$rotate"
# The footprint's four corners on the canvas in every frame, as nested choices of the frame number (the
# perspective filter's "in"): x0 y0 (top left), x1 y1 (top right), x2 y2 (bottom left), x3 y3 (bottom right).
corners=$(awk -v moves="$schedule" -v frames="$frames" -v zoom="$zoom" -v shake="$shake" -v w="$w" -v h="$h" \
  -v near="$near" -v blur="$blur" 'BEGIN {
  n = split(moves, seg, " ")
  for (i = 1; i <= n; i++) {
    if (split(seg[i], a, ":") != 2 || split(a[2], v, ",") != 3 || a[1] !~ /^[0-9]+$/) exit 2
    count[i] = a[1] + 0; mx[i] = v[1] + 0; my[i] = v[2] + 0; turn[i] = v[3] * atan2(0, -1) / 180
  }
  # The camera in every frame, and one frame past the last: its place (frame pixels at the zoom of the start,
  # shake included), turn and zoom.
  x = 0; y = 0; angle = 0; s = 1; i = 1; left = count[1]
  for (f = 0; f <= frames; f++) {
    # The shake: two sines whose steps add up to at most `shake` a frame on each axis.
    PX[f] = x + shake * (sin(0.9 * f) / 0.9 + sin(2.3 * f + 1) / 2.3) / 2
    PY[f] = y + shake * (sin(1.1 * f + 2) / 1.1 + sin(1.9 * f + 0.5) / 1.9) / 2
    A[f] = angle; S[f] = s
    # The next frame: this part s move, seen on the frame at the present zoom, turned with the camera.
    while (left == 0 && i < n) { i++; left = count[i] }
    if (left > 0) left--
    x += (mx[i] * cos(angle) - my[i] * sin(angle)) / s
    y += (mx[i] * sin(angle) + my[i] * cos(angle)) / s
    angle += turn[i]; s *= zoom
  }
  # Canvas pixels a frame pixel spans at the start, and the canvas centre. With blur, each frame is made
  # of `blur` exposures spread over half the time to the next frame.
  k0 = 1.2; cx = w; cy = h
  split("-1 1 -1 1", ux, " "); split("-1 -1 1 1", uy, " ")
  steps = 0
  for (f = 0; f < frames; f++)
    for (e = 0; e < blur; e++) {
      t = blur > 1 ? e / (2 * (blur - 1)) : 0
      px = cx + k0 * (PX[f] + t * (PX[f + 1] - PX[f])); py = cy + k0 * (PY[f] + t * (PY[f + 1] - PY[f]))
      angle = A[f] + t * (A[f + 1] - A[f]); s = S[f] + t * (S[f + 1] - S[f])
      # The near object moves on the canvas against the move, so that on the frame it moves near times as far.
      NX[steps] = sprintf("%d", -(near - 1) * (px - cx)); NY[steps] = sprintf("%d", -(near - 1) * (py - cy))
      hw = k0 * w / 2 / s; hh = k0 * h / 2 / s
      c = cos(angle); sn = sin(angle)
      for (j = 1; j <= 4; j++) {
        ox = ux[j] * hw; oy = uy[j] * hh
        cxj = px + ox * c - oy * sn; cyj = py + ox * sn + oy * c
        if (cxj < 2 || cxj > 2 * w - 2 || cyj < 2 || cyj > 2 * h - 2) exit 3
        X[j, steps] = sprintf("%.4f", cxj); Y[j, steps] = sprintf("%.4f", cyj)
      }
      steps++
    }
  # Each value as choices of the frame number nested as a balanced tree (a long chain of choices is more
  # than ffmpeg parses).
  for (j = 1; j <= 4; j++) {
    for (f = 0; f < steps; f++) V[f] = X[j, f]
    ex = tree("in", 0, steps - 1)
    for (f = 0; f < steps; f++) V[f] = Y[j, f]
    printf "x%d=%s:y%d=%s%s", j - 1, ex, j - 1, tree("in", 0, steps - 1), j < 4 ? ":" : "\n"
  }
  for (f = 0; f < steps; f++) V[f] = NX[f]
  ex = tree("n", 0, steps - 1)
  for (f = 0; f < steps; f++) V[f] = NY[f]
  printf "%s %s\n", ex, tree("n", 0, steps - 1)
}
function tree(var, lo, hi,    mid) {
  if (lo == hi) return V[lo]
  mid = int((lo + hi + 1) / 2)
  return "if(lt(" var "\\," mid ")\\," tree(var, lo, mid - 1) "\\," tree(var, mid, hi) ")"
}') || { echo "camera_move.sh: --schedule wants \"F:DX,DY,DEG ...\", and the move must stay on the canvas" >&2; exit 2; }
nearX=$(printf '%s\n' "$corners" | sed -n 2p | cut -d' ' -f1)
nearY=$(printf '%s\n' "$corners" | sed -n 2p | cut -d' ' -f2)
corners=$(printf '%s\n' "$corners" | sed -n 1p)
if [ "$photo" = mosaic ]; then
  inputs="" chain=""
  tw=$(( (cw + 1) / 2 )) th=$(( (ch + 1) / 2 ))
  for picture in $pictures; do inputs="$inputs -loop 1 -framerate 25 -i $picture"; done
  for i in 0 1 2 3; do
    chain="$chain[$i]scale=w=$tw:h=$th:force_original_aspect_ratio=increase:flags=lanczos,crop=$tw:$th,format=gbrp[t$i];"
  done
  chain="$chain[t0][t1][t2][t3]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0,crop=$cw:$ch:0:0"
else
  inputs="-loop 1 -framerate 25 -i $pictures"
  chain="scale=w=$cw:h=$ch:force_original_aspect_ratio=increase:flags=lanczos,crop=$cw:$ch"
fi
if [ "$near" != 0 ]; then
  # A round piece of the ladybird photograph, with an edge a canvas pixel soft, left of the middle.
  n=$(printf '%s\n' "$inputs" | grep -o -- ' -i ' | wc -l)
  inputs="$inputs -loop 1 -framerate 25 -i $nature/LadyBird.jpg"
  r=$((ch / 6))
  chain="$chain[bg];[$n]scale=w=$((4 * r)):h=$((4 * r)):force_original_aspect_ratio=increase,crop=$((2 * r)):$((2 * r)),format=gbrap,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*clip($r+0.5-hypot(X+0.5-$r,Y+0.5-$r),0,1)'[near];[bg][near]overlay=x='$((cw / 2 - 2 * r))+$nearX':y='$((ch / 2 - r))+$nearY':eval=frame:format=gbrp"
fi
chain="$chain,format=gbrp,perspective=$corners:interpolation=cubic:eval=frame,scale=w=$w:h=$h:flags=lanczos"
if [ "$blur" -gt 1 ]; then
  # The exposures of each frame averaged: the last of every run of them holds their mean.
  weights=$(awk -v n="$blur" 'BEGIN { for (i = 0; i < n; i++) printf "1 "; }')
  chain="$chain,tmix=frames=$blur:weights='$weights',select='eq(mod(n\,$blur)\,$blur-1)',setpts=N/25/TB"
fi
if [ -n "$from" ]; then
  # Filmed at a smaller size and scaled up, as a camera's own format converted to PAL.
  chain="$chain,scale=w=${from%x*}:h=${from#*x}:flags=bicubic,scale=w=$w:h=$h:flags=bicubic"
fi
if [ "$noise" != 0 ]; then
  chain="$chain,format=yuv422p,noise=alls=$noise:allf=t"
fi
chain="$chain,format=uyvy422"
# shellcheck disable=SC2086
ffmpeg -v error -threads 1 -filter_threads 1 -y $inputs -filter_complex "$chain" -frames:v "$frames" -r 25 \
  -color_range tv -c:v rawvideo -tag:v 2vuy "$out"
