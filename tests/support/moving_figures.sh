#!/bin/sh
# Puts figures that move and change shape at once over a clip: people walking (their legs and arms swing
# several pixels a frame, so no two frames show the same shape), and a bright bird that flaps its wings and
# speeds up. A fixed camera over a street, a bird across a sky.
#
#   moving_figures.sh IN.mov OUT.mov [--walkers N] [--bird] [--step N] [--post]
#
# --walkers  people walking across (default 3; 0 for none): alternately left to right and right to left,
#            each at its own pace and place, with dark trousers, a light shirt, a face and, on every other
#            one, a white hat; their height a quarter of the frame's
# --bird     also a white bird flapping its wings, flying right and up, from 3 pixels a frame to 30
# --step     the pace of the walkers in pixels a frame (default 4, the next ones a little faster); a stride
#            takes 10 frames, as people walk filmed at 10 frames a second, the legs swinging 20 degrees
#            either way (a foot moves up to about 12 pixels a frame at 720x576)
# --post     also a sign post in front of the walkers, in the middle of the frame, which they pass behind: a
#            grey pole from the bottom to a third of the way down, a sign on top
#
# Every part is drawn with an anti-aliased edge at its exact place (ffmpeg's geq: the coverage of a
# pixel by each limb, a segment with round ends), a layer for each colour in front of the last. The output
# has the input's size, length and format ('2vuy'); the clip without the figures is the input.
set -eu
in=$1
out=$2
shift 2
walkers=3 bird=0 step=4 post=0
while [ $# -gt 0 ]; do
  case $1 in
    --walkers) walkers=$2; shift 2 ;;
    --bird) bird=1; shift ;;
    --step) step=$2; shift 2 ;;
    --post) post=1; shift ;;
    *) echo "moving_figures.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
. "$(dirname "$0")/clip_size.sh"
clip_size "$in"
# One alpha expression per layer (trousers, shirts, faces, hats, bird): the largest coverage of the pixel
# (X, Y) by the layer's segments in frame N, in registers: 0 and 1 a segment's start, 2 and 3 its direction,
# 4 the place along it, 5 and 6 a joint (hip, knee, shoulder), 8 the figure's place, 9 the coverage so far.
layers=$(awk -v walkers="$walkers" -v bird="$bird" -v step="$step" -v w="$w" -v h="$h" -v frames="$frames" '
  function seg(ax, ay, bx, by, r) {
    return "st(0\\," ax ");st(1\\," ay ");st(2\\," bx "-ld(0));st(3\\," by "-ld(1));" \
      "st(4\\,clip(((X-ld(0))*ld(2)+(Y-ld(1))*ld(3))/(ld(2)*ld(2)+ld(3)*ld(3)+0.0001)\\,0\\,1));" \
      "st(9\\,max(ld(9)\\,clip(" r "+0.5-hypot(X-ld(0)-ld(4)*ld(2)\\,Y-ld(1)-ld(4)*ld(3))\\,0\\,1)));"
  }
  # Parts drawn only near the figure: a box test on its place first (cheap for the rest of the frame).
  function near(x, y, rx, ry, body) {
    return "if(lt(abs(X-(" x "))\\," rx ")*lt(abs(Y-(" y "))\\," ry ")\\," body "0\\,0);"
  }
  BEGIN {
    pi = atan2(0, -1)
    L = h / 4
    for (i = 0; i < walkers; i++) {
      dir = i % 2 == 0 ? 1 : -1
      pace = step * (1 + 0.2 * i)
      # Every walker crosses the middle of the frame in the middle of the clip, at its own height.
      x = sprintf("(%.2f+%.3f*(N-%.1f))", w * (0.3 + 0.4 * ((i * 0.37) % 1)), dir * pace, (frames - 1) / 2)
      ground = sprintf("%.2f", h * (0.72 + 0.22 * ((i * 0.61) % 1)) )
      phase = sprintf("(2*PI*N/10+%.2f)", i * 1.7)
      hipY = ground "-" sprintf("%.2f", 0.5 * L)
      shY = ground "-" sprintf("%.2f", 0.85 * L)
      leg = 0.25 * L
      box = sprintf("%.1f", 0.45 * L); boxY = sprintf("%.1f", 0.6 * L)
      cy = ground "-" sprintf("%.2f", 0.5 * L)
      tr = ""; sh = ""; fa = ""; ha = ""
      for (side = -1; side <= 1; side += 2) {
        # A leg: the thigh swings 20 degrees either way, the shin bends back while it does.
        a1 = sprintf("(%d*0.35*sin(%s))", side, phase)
        a2 = sprintf("(%s-0.6*max(0\\,%d*sin(%s+0.8)))", a1, -side, phase)
        kx = x "+" leg "*sin(" a1 ")"; ky = hipY "+" leg "*cos(" a1 ")"
        tr = tr seg(x, hipY, kx, ky, sprintf("%.2f", 0.05 * L))
        tr = tr "st(5\\," kx ");st(6\\," ky ");" seg("ld(5)", "ld(6)", "ld(5)+" leg "*sin(" a2 ")", "ld(6)+" leg "*cos(" a2 ")", sprintf("%.2f", 0.045 * L))
        # An arm swings against the leg of its side.
        a3 = sprintf("(%d*-0.3*sin(%s))", side, phase)
        sh = sh seg(x, shY, x "+" 0.33 * L "*sin(" a3 ")", shY "+" 0.33 * L "*cos(" a3 ")", sprintf("%.2f", 0.035 * L))
      }
      sh = sh seg(x, hipY, x, shY, sprintf("%.2f", 0.085 * L))
      headY = ground "-" sprintf("%.2f", 1.0 * L)
      fa = seg(x, headY, x, headY, sprintf("%.2f", 0.065 * L))
      if (i % 2 == 0)
        ha = seg(x "-" 0.07 * L, headY "-" 0.06 * L, x "+" 0.07 * L, headY "-" 0.06 * L, sprintf("%.2f", 0.03 * L))
      T = T near(x, cy, box, boxY, tr); S = S near(x, cy, box, boxY, sh)
      F = F near(x, cy, box, boxY, fa); if (ha != "") H = H near(x, cy, box, boxY, ha)
    }
    if (bird) {
      # Speeds up from 3 pixels a frame to 30 over the clip, climbing a little; wings flap every 6 frames.
      acc = 27 / (frames - 1)
      bx = sprintf("(%.2f+3*N+%.4f*N*N/2)", 0.05 * w, acc)
      by = sprintf("(%.2f-0.15*(3*N+%.4f*N*N/2))", 0.45 * h, acc)
      span = h / 10
      flap = "(0.9*sin(2*PI*N/6))"
      b = seg(bx "-" span * 0.3, by, bx "+" span * 0.3, by "-" span * 0.05, sprintf("%.2f", span * 0.09))
      for (side = -1; side <= 1; side += 2)
        b = b seg(bx, by, bx "+" side * span * 0.5 "*cos(" flap ")", by "-" span * 0.5 "*sin(" flap ")", sprintf("%.2f", span * 0.05))
      B = near(bx, by, span, span, b)
    }
    printf "%s|%s|%s|%s|%s\n", T, S, F, H, B
  }')
# Each layer in its colour over the clip (yuv444, so that the edges keep their chroma); an empty layer is left out.
chain="[0]format=yuv444p[l0];"
i=0
for spec in "1:40:128:128" "2:175:150:110" "3:150:110:150" "4:235:128:128" "5:240:128:128"; do
  n=${spec%%:*} rest=${spec#*:}
  y=${rest%%:*} rest=${rest#*:}
  u=${rest%%:*} v=${rest#*:}
  expr=$(printf '%s' "$layers" | cut -d'|' -f"$n")
  [ -n "$expr" ] || continue
  alpha="st(9\\,0);${expr}255*ld(9)"
  chain="$chain color=c=black:s=${w}x$h:r=25,format=yuva444p,geq=lum=$y:cb=$u:cr=$v:a='$alpha'[c$n];"
  chain="$chain[l$i][c$n]overlay=shortest=1:format=yuv444[l$((i + 1))];"
  i=$((i + 1))
done
chain="$chain[l$i]"
if [ "$post" = 1 ]; then
  chain="${chain}drawbox=x=iw/2-iw/160:y=ih/3:w=iw/80:h=ih:color=0x707070:t=fill"
  chain="$chain,drawbox=x=iw/2-iw/24:y=ih/3-ih/12:w=iw/12:h=ih/12:color=0x2060A0:t=fill,"
fi
chain="${chain}format=uyvy422"
ffmpeg -v error -threads 1 -filter_threads 1 -y -i "$in" -filter_complex "$chain" -frames:v "$frames" -r 25 \
  -color_range tv -c:v rawvideo -tag:v 2vuy "$out"
