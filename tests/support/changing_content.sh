#!/bin/sh
# Puts content over a clip that changes from frame to frame without being dust, as film shows it: credits
# rolling up, a candle flame flickering, rain, snow, a specular highlight gliding over a hand-held shot. Each
# departs from the frames beside it as dust does, but in consecutive frames and near where it was.
#
#   changing_content.sh IN.mov OUT.mov --kind KIND [--speed N] [--lean T]
#
# --kind   credits: white lines of names rolling up --speed pixels a frame (default 7), already filling the
#                   picture's lower half in the first frame and entering at its bottom to the last;
#          flame:   a candle in the middle of the frame, its flame (28x78 pixels at most) changing its height,
#                   width, lean and brightness every frame;
#          rain:    thin bright streaks, each as long as it falls in a frame (18 to 30 pixels), falling
#                   steeply, a few dozen at once, coming back in at the top;
#          snow:    soft flakes 2 to 6 pixels across drifting down 1 to 4 pixels a frame and swaying sideways;
#          highlight: a soft bright glint, 6 to 14 pixels long, gliding 3 to 8 pixels a frame along a curve
#                   and changing its size and brightness every frame (as light off a moving glossy surface)
# --speed  the credits' pixels a frame
# --lean   the rain's lean: pixels aside for each pixel it falls (default 0.125; 0.58 is 30 degrees, 1 is 45),
#          each streak drawn along its fall
#
# Sizes and counts follow the frame's area at 720x576 (half as many drops at 360x288); the flame keeps its
# size. Every frame is the same for any run: the places and paces come from a fixed sequence, not a clock.
# The output has the input's size, length and format ('2vuy'); the clip without the content is the input,
# except for the candle's body under the flame, which stands still.
set -eu
in=$1
out=$2
shift 2
kind="" speed=7 lean=0.125
while [ $# -gt 0 ]; do
  case $1 in
    --kind) kind=$2; shift 2 ;;
    --speed) speed=$2; shift 2 ;;
    --lean) lean=$2; shift 2 ;;
    *) echo "changing_content.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
. "$(dirname "$0")/clip_size.sh"
clip_size "$in"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
tmp=$(mktemp -d "${TMPDIR:-/tmp}/changing_content.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM

# sprites COUNT SEED KIND: one overlay a sprite (rain streak or snow flake) for each of COUNT, their places
# and paces drawn from a Park-Miller sequence (exact in awk's doubles, so the same on any machine).
sprites() {
  awk -v count="$1" -v seed="$2" -v kind="$3" -v W="$w" -v H="$h" -v lean="$lean" '
    function next01() { s = (s * 16807) % 2147483647; return s / 2147483647 }
    BEGIN {
      s = seed
      graph = "[0]format=yuv444p[b0];"
      for (i = 0; i < count; i++) {
        if (kind == "rain") {
          # A streak as long as its fall in a frame, brightest at its lower end, leaning `lean` pixels aside
          # for each it falls. Upright enough (a pixel in eight), it is a plain column; steeper, it is drawn
          # along its fall with a soft edge.
          v = 18 + int(13 * next01()); len = v; wid = 1 + int(2 * next01())
          x0 = int(W * next01()); y0 = int((H + len) * next01())
          a = sprintf("%.0f*Y/H", 150 + 100 * next01())
          bw = wid
          if (lean > 0.125) {
            bw = wid + int(lean * len) + 2
            a = sprintf("%s*clip(%.1f-abs(X+0.5-%.4f*(Y+0.5)-%.1f),0,1)", a, wid / 2 + 0.5, lean, wid / 2 + 1)
          }
          src = sprintf("color=c=white:s=%dx%d:r=25,format=yuva444p,geq=lum=235:cb=128:cr=128:a=%c%s%c", bw, len, 39, a, 39)
          x = sprintf("mod(%d+%.4f*%d*n,W)", x0, lean, v); y = sprintf("mod(%d+%d*n,H+h)-h", y0, v)
        } else {
          # A round flake with a soft edge, drifting down and swaying with its own period.
          d = 2 + int(5 * next01()); v = 1 + 3 * next01(); amp = 1 + 4 * next01(); per = 6 + 10 * next01()
          x0 = int(W * next01()); y0 = int((H + d) * next01())
          a = sprintf("255*clip(%.1f/2+0.5-hypot(X+0.5-%.1f/2,Y+0.5-%.1f/2),0,1)", d, d, d)
          src = sprintf("color=c=white:s=%dx%d:r=25,format=yuva444p,geq=lum=230:cb=128:cr=128:a=%c%s%c", d, d, 39, a, 39)
          x = sprintf("%d+%.2f*sin(n*2*PI/%.2f+%d)", x0, amp, per, i); y = sprintf("mod(%d+%.2f*n,H+h)-h", y0, v)
        }
        graph = graph src "[s" i "];[b" i "][s" i "]overlay=x=" sprintf("%c%s%c", 39, x, 39) ":y=" \
          sprintf("%c%s%c", 39, y, 39) ":shortest=1:format=yuv444[b" i + 1 "];"
      }
      printf "%s[b%d]format=uyvy422", graph, count
    }'
}

area=$((w * h))
case $kind in
  credits)
    # Roles and names made of fixed syllables, enough lines to roll in from the bottom to the last frame.
    fs=$((h / 20)) gap=$((h / 48))
    lines=$(( (h + speed * frames) / (fs + gap) + 2 ))
    awk -v n="$lines" 'BEGIN {
      split("Camera Sound Editing Lighting Costumes Music Titles Grading Restoration Props", role, " ")
      split("Ana Bo Ceri Dan Elo Fen Gil Hal Ira Jo Kas Lem Mo Nil Ora Pim", first, " ")
      split("Varn Holt Esker Mabry Tolle Quist Renard Aubel Sorn Ferrow Lindt Caro", last, " ")
      for (i = 0; i < n; i++)
        if (i % 3 == 0) print role[i / 3 % 10 + 1]
        else print first[(i * 7 + 3) % 16 + 1] " " last[(i * 5 + 1) % 12 + 1]
    }' >"$tmp/credits.txt"
    chain="[0]drawtext=fontfile=$font:textfile=$tmp/credits.txt:fontsize=$fs:line_spacing=$gap:fontcolor=white"
    chain="$chain:x=(w-text_w)/2:y=h/2-$speed*n,format=uyvy422"
    ;;
  flame)
    # The flame's box is 28x78; its base lies 62 rows down, on the wick. Its height, width, lean and brightness
    # each follow two sines of unrelated periods near two frames, so that every frame differs from the last.
    fh="(56+14*sin(2.31*N)+6*sin(4.7*N+1))"
    fw="(10+2.5*sin(3.3*N+2)+1.5*sin(5.9*N))"
    lean="(3*sin(2.9*N+0.5)+2*sin(1.7*N))"
    glow="(0.65+0.2*sin(3.7*N+1.3)+0.15*sin(6.1*N))"
    # Coverage: a round bottom of half width fw below the base, above it a tongue narrowing to the tip and
    # bending by the lean towards it; each pixel covered as far as its centre lies inside, with a soft edge.
    t="clip((62-Y-0.5)/$fh,0,1)"
    half="if(gt(Y+0.5,62),$fw*sqrt(max(0,1-pow((Y+0.5-62)/($fw*1.1),2))),$fw*pow(1-$t,0.7))"
    cover="clip($half+0.5-abs(X+0.5-14-$lean*$t*$t),0,1)"
    # Around it a halo of its light filling the box, brightest about the flame's middle.
    halo="0.55*exp(-pow((X-14)/6,2)/2-pow((Y-44)/20,2)/2)"
    lum="clip(150+85*$glow*(1-$t*0.6),16,235)"
    chain="[0]format=yuv444p,drawbox=x=iw/2-12:y=ih*0.55+12:w=24:h=ih/4:color=0xE8DCC0:t=fill[bg];"
    chain="${chain}color=c=white:s=28x78:r=25,format=yuva444p,geq=lum='$lum':cb=88:cr=168:a='255*$glow*max($cover,$halo)'[f];"
    chain="$chain[bg][f]overlay=x=W/2-14:y=H*0.55-66:shortest=1:format=yuv444,format=uyvy422"
    ;;
  rain)
    chain=$(sprites $((40 * area / 414720 + 1)) 4711 rain)
    ;;
  snow)
    chain=$(sprites $((80 * area / 414720 + 1)) 1701 snow)
    ;;
  highlight)
    # A glint of two Gaussian axes whose lengths and peak change every frame, gliding along a Lissajous curve
    # (3 to 8 pixels a frame) in a 32x32 box.
    sx="(4+2*sin(2.7*N))" sy="(2+0.8*sin(3.9*N+1))" peak="(0.75+0.25*sin(2.2*N+0.4))"
    a="255*$peak*exp(-pow((X-16)/$sx,2)/2-pow((Y-16)/$sy,2)/2)"
    chain="[0]format=yuv444p[bg];color=c=white:s=32x32:r=25,format=yuva444p,geq=lum=240:cb=124:cr=132:a='$a'[g];"
    chain="$chain[bg][g]overlay=x='W/2-16+W/5*sin(n*0.04)':y='H/2-16+H/6*sin(n*0.06+1)':shortest=1:format=yuv444"
    chain="$chain,format=uyvy422"
    ;;
  *) echo "changing_content.sh: --kind credits, flame, rain, snow or highlight" >&2; exit 2 ;;
esac
ffmpeg -v error -threads 1 -filter_threads 1 -y -i "$in" -filter_complex "$chain" -frames:v "$frames" -r 25 \
  -color_range tv -c:v rawvideo -tag:v 2vuy "$out"
