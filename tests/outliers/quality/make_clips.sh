#!/bin/sh
# Makes the clean clips of the outlier quality test in the folder $1 (a CTest fixture step): "natural.mov"
# (and the same with heavier grain, "natural_alls8.mov" and "natural_alls12.mov"), three shots of 50 frames
# cut from one blurred fractal frame with light temporal grain (static, a pan of 0.5 pixel per frame, a pan of
# 1 pixel per frame with a small patch moving over it), and "testsrc.mov", ffmpeg's test pattern with its
# clock covered, both 720 x 576, 25 fps, 150 frames of '2vuy'; natural pans of photographs (pan_*.mov, 30
# frames, tests/support/natural_clip.sh; pan_0.75.mov, 50); and, at 360 x 288, a small square moving on its
# own over a still shot and over a pan (object_*.mov, beside the clips without it, plain_*.mov, 20 frames),
# two panned shots joined by a cut (cut.mov, 10 frames each), pans by half pixels (half_2.5.mov,
# varying_half.mov) and the pan of 3 with grain (grain20_pan.mov, grain12_pan.mov, grain6_pan.mov), 20 frames
# each; a camera that ends in a fast turn with a near object, soft and blurred as a hand-held camera filmed it
# (fast_end.mov, 14 frames); people walking and a bird flapping over a still shot and over a pan of 0.75 pixel
# a frame (walkers.mov and walkers_pan.mov, beside plain_still16.mov and plain_pan16.mov, 16 frames); a slow
# turn (turn.mov) and a pan by quarters (quarter_1.75.mov) for scratches, 20 frames; objects moving fast or on
# a tight circle (fast_*.mov, 16 frames); a 24-pixel square leaving the picture in the first frame or
# coming into it in the last, a small disc doing so next to them (edge_*.mov), or a square parted into two
# specks (parted_*.mov) or into pieces apart round wider circles (round_*.mov), 16 frames; and the walkers and
# the bird at 720 x 576 over three more photographs, still and panned (figures_*.mov beside street_*.mov, 10
# or 12 frames); and content that changes every frame without being dust at 720 x 576 (credits7.mov, rain.mov,
# flame.mov, walkers10.mov and garden_rain.mov, each beside the clip without it, 10 to 16 frames).
set -e
dir=$1
mkdir -p "$dir"
# natural_clip NAME GRAIN: the three shots with temporal grain of strength GRAIN.
natural_clip() {
  ffmpeg -v error -y \
    -f lavfi -i "mandelbrot=size=1600x900:start_scale=0.05:end_scale=0.05:start_x=-0.743643887037151:start_y=0.13182590420533:maxiter=500,trim=end_frame=1,loop=loop=-1:size=1" \
    -f lavfi -i "mandelbrot=size=1600x900:start_scale=0.5:end_scale=0.5:maxiter=300,trim=end_frame=1,loop=loop=-1:size=1" \
    -filter_complex "[0]gblur=sigma=1.2,split=2[b1][b2];[1]gblur=sigma=1.2,split=2[a1][a2];[b1]crop=720:576:400:100,trim=end_frame=50,setpts=N/25/TB[s1];[a1]scale=3200:1800,crop=1440:1152:'600+n':'300+n',scale=720:576:flags=bicubic,trim=end_frame=50,setpts=N/25/TB[s2];[b2]crop=720:576:'700+n':'250+trunc(n/2)',trim=end_frame=50,setpts=N/25/TB[bg3];[a2]crop=96:96:200:200,trim=end_frame=50,setpts=N/25/TB[patch];[bg3][patch]overlay=x='100+3*n':y='200+n',trim=end_frame=50,setpts=N/25/TB[s3];[s1][s2][s3]concat=n=3:v=1,noise=alls=$2:allf=t,format=uyvy422" \
    -frames:v 150 -r 25 -c:v rawvideo -tag:v 2vuy -threads 1 "$dir/$1.mov"
}
natural_clip natural 4
# Heavier grain: the figures are reported, with no target (a vector counts only below a mean squared
# difference of 100 per pixel, which such grain can reach).
natural_clip natural_alls8 8
natural_clip natural_alls12 12
ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25" \
  -vf "drawbox=x=0:y=0:w=720:h=60:color=gray:t=fill,format=uyvy422" \
  -frames:v 150 -c:v rawvideo -tag:v 2vuy -threads 1 "$dir/testsrc.mov"
# Natural footage panned by whole pixels a frame (photographs with colour edges and in-focus detail): odd
# horizontal moves, a diagonal one, a fast one, and the first pan again with grain of strength 12.
clip=$(dirname "$0")/../../support/natural_clip.sh
sh "$clip" "$dir/pan_3_0.mov" --dx 3 --dy 0 --frames 30
sh "$clip" "$dir/pan_-5_1.mov" --dx -5 --dy 1 --frames 30
sh "$clip" "$dir/pan_8_0.mov" --dx 8 --dy 0 --frames 30
sh "$clip" "$dir/pan_3_0_grain12.mov" --dx 3 --dy 0 --frames 30 --noise 12
# A slow pan by parts of a pixel, for the dust on the photograph's texture.
sh "$clip" "$dir/pan_0.75.mov" --dx 0.75 --dy 0 --frames 50
# A 6-pixel square moving 6 pixels a frame over a still shot, and 20 pixels a frame (round a circle, so that it
# stays in the picture) over a pan of 3; then a pan of 8 cut to another photograph panned by (-5, -3).
support=$(dirname "$0")/../../support
sh "$clip" "$dir/plain_still.mov" --size 360x288 --dx 0 --frames 20
sh "$clip" "$dir/plain_pan.mov" --size 360x288 --dx 3 --frames 20
sh "$support/moving_object.sh" "$dir/plain_still.mov" "$dir/object_still.mov" --speed 6
sh "$support/moving_object.sh" "$dir/plain_pan.mov" "$dir/object_pan.mov" --speed 20 --path circle
sh "$clip" "$dir/shot1.mov" --size 360x288 --dx 8 --frames 10
sh "$clip" "$dir/shot2.mov" --size 360x288 --dx -5 --dy -3 --frames 10 --photo Storm
sh "$support/join_shots.sh" "$dir/cut.mov" "$dir/shot1.mov" "$dir/shot2.mov"
# Pans by parts of a pixel, at 360 x 288 and 20 frames: a steady one of 2.5 pixels a frame, and one changing
# speed and direction in half-pixel steps every 4 frames; and the pan of 3 (plain_pan.mov) with grain of
# strength 20, 12 and 6.
sh "$clip" "$dir/half_2.5.mov" --size 360x288 --dx 2.5 --frames 20
sh "$clip" "$dir/varying_half.mov" --size 360x288 --frames 20 \
  --schedule "4:1.5,0 4:2.5,0.5 4:0.5,1.5 4:-1.5,1 4:-2.5,-0.5"
sh "$clip" "$dir/grain20_pan.mov" --size 360x288 --dx 3 --frames 20 --noise 20
sh "$clip" "$dir/grain12_pan.mov" --size 360x288 --dx 3 --frames 20 --noise 12
sh "$clip" "$dir/grain6_pan.mov" --size 360x288 --dx 3 --frames 20 --noise 6
# A camera that ends in a fast turn: 8 frames nearly still, then 6 moving 5 pixels a frame and turning half a
# degree, with a near object carried half as far again, blurred by the move, filmed at 320x240.
camera=$support/camera_move.sh
sh "$camera" "$dir/fast_end.mov" --size 360x288 --frames 14 --near 1.6 --blur 4 --from 320x240 \
  --schedule "8:0.5,0.25,0 6:5,1,0.5"
sh "$clip" "$dir/plain_still16.mov" --size 360x288 --dx 0 --frames 16
sh "$support/moving_figures.sh" "$dir/plain_still16.mov" "$dir/walkers.mov" --walkers 3 --bird
sh "$clip" "$dir/plain_pan16.mov" --size 360x288 --dx 0.75 --frames 16
sh "$support/moving_figures.sh" "$dir/plain_pan16.mov" "$dir/walkers_pan.mov" --walkers 3 --bird
sh "$camera" "$dir/turn.mov" --size 360x288 --rotate 0.2 --frames 20
sh "$clip" "$dir/quarter_1.75.mov" --size 360x288 --dx 1.75 --frames 20
sh "$support/moving_object.sh" "$dir/plain_still16.mov" "$dir/fast_6_34.mov" --size 6 --speed 34
sh "$support/moving_object.sh" "$dir/plain_still16.mov" "$dir/fast_3_16_circle.mov" --size 3 --speed 16 --path circle \
  --radius 64 --shape disc
sh "$support/moving_object.sh" "$dir/plain_still16.mov" "$dir/fast_3_34_circle.mov" --size 3 --speed 34 --path circle \
  --radius 64 --shape disc
sh "$support/moving_object.sh" "$dir/plain_still16.mov" "$dir/fast_24_32_circle.mov" --size 24 --speed 32 --path circle \
  --radius 64
# At 32 pixels a frame the square is cut by the right edge in the first frame and gone from the picture in
# the next; at 23 it has just come in at the left in the last frame, from beyond the right edge.
sh "$support/moving_object.sh" "$dir/plain_still16.mov" "$dir/edge_24_32.mov" --size 24 --speed 32
sh "$support/moving_object.sh" "$dir/plain_still16.mov" "$dir/edge_24_23.mov" --size 24 --speed 23
# At 31 pixels a frame a 3-pixel disc leaves the picture at the right between the second frame and the third,
# and comes in at the left between the last but two and the last but one, over a still shot and over the pan.
sh "$support/moving_object.sh" "$dir/plain_still16.mov" "$dir/edge_3_31.mov" --size 3 --speed 31 --shape disc
sh "$support/moving_object.sh" "$dir/plain_pan16.mov" "$dir/edge_3_31_pan.mov" --size 3 --speed 31 --shape disc
# Round a circle of radius 68 at 36 pixels a frame the detector parts the square into a brighter and a darker
# speck in one frame.
sh "$support/moving_object.sh" "$dir/plain_still16.mov" "$dir/parted_24_36_circle.mov" --size 24 --speed 36 \
  --path circle --radius 68
# Round wider circles, slower, the block vectors follow part of the square: the detector flags the rest only
# where it left the blocks the vectors follow, a piece apart from the middle that did not depart.
for round in 16:48 16:64 16:80 20:64 28:64; do
  sh "$support/moving_object.sh" "$dir/plain_still16.mov" "$dir/round_24_${round%:*}_${round#*:}.mov" --size 24 \
    --speed "${round%:*}" --path circle --radius "${round#*:}"
done
# People walking and the bird at 720 x 576 over two more photographs, still and panned by 0.75 pixel a
# frame, the last 12 of 50 frames (figures_dune.mov, figures_wood_pan.mov ..., beside street_dune.mov,
# street_wood_pan.mov ...): there a foot at the bottom of its swing, and a wing beating as the bird nears the
# picture's edge, move little against one of the frames beside them. And their frames 7 to 16 and 20 to 29
# (figures_dune_at7.mov, figures_wood_pan_at20.mov ...), shots that end and begin as the bird beats its
# wings down; the same over a stormy sky, still, frames 20 to 29 (figures_storm_at20.mov).
# figures50 PHOTO PAN NAME: the figures over PHOTO panned by PAN, 50 frames (figures50_NAME.mov beside
# street50_NAME.mov); cut_figures NAME FIRST LAST OUT: their frames FIRST to LAST as figures_OUT.mov and
# street_OUT.mov.
figures50() {
  sh "$clip" "$dir/street50_$3.mov" --dx "$2" --frames 50 --photo "$1"
  sh "$support/moving_figures.sh" "$dir/street50_$3.mov" "$dir/figures50_$3.mov" --walkers 3 --bird
}
cut_figures() {
  for kind in street figures; do
    ffmpeg -v error -y -i "$dir/${kind}50_$1.mov" -vf "select=between(n\,$2\,$3),setpts=N/25/TB" -c:v rawvideo \
      -pix_fmt uyvy422 -tag:v 2vuy -threads 1 "$dir/${kind}_$4.mov"
  done
}
for photo in Dune Wood; do
  for pan in 0 0.75; do
    name=$(echo "$photo" | tr 'A-Z' 'a-z')$([ "$pan" = 0 ] || echo _pan)
    figures50 "$photo" "$pan" "$name"
    cut_figures "$name" 38 49 "$name"
    cut_figures "$name" 7 16 "${name}_at7"
    cut_figures "$name" 20 29 "${name}_at20"
    rm "$dir/street50_$name.mov" "$dir/figures50_$name.mov"
  done
done
figures50 Storm 0 storm
cut_figures storm 20 29 storm_at20
rm "$dir/street50_storm.mov" "$dir/figures50_storm.mov"
# And over a meadow panned by 0.75 pixel a frame: its last 10 frames (figures_meadow_pan.mov beside
# street_meadow_pan.mov), in the last of which a leg swung aside uncovers the meadow it hid in the frames
# before; and its frames 7 to 16 (figures_meadow_passing.mov beside street_meadow_passing.mov), where a leg
# passes beside another walker's body and, in the frame before the last, moves on its own.
figures50 GreenMeadow 0.75 meadow
cut_figures meadow 40 49 meadow_pan
cut_figures meadow 7 16 meadow_passing
rm "$dir/street50_meadow.mov" "$dir/figures50_meadow.mov"
# And over the meadow still, its frames 16 to 27 (figures_meadow_still_at16.mov), where a leg passes beside
# another walker's body in the frame after the first.
figures50 GreenMeadow 0 meadow_still
cut_figures meadow_still 16 27 meadow_still_at16
rm "$dir/street50_meadow_still.mov" "$dir/figures50_meadow_still.mov"
# Content that changes every frame without being dust, at 720 x 576, each beside the clip without it. Over film
# black (a near-black ground with grain of 6): credits rolling up 7 pixels a frame, frames 20 to 31 of 32
# (credits7.mov beside night_credits7.mov), in which the letters of lines entering at the bottom were taken for
# dust; rain at night, frames 28 to 39 of 40 (rain.mov beside night_rain.mov), whose streaks were thinned; a
# candle flame flickering, 16 frames (flame.mov beside night_flame.mov). And people walking as filmed at 10
# frames a second (8 pixels a frame and more) past a sign post over the meadow, frames 33 to 42 of 50 as a shot
# of its own (walkers10.mov beside meadow10.mov), whose last frame lost a piece of a walker, and frames 35 to 44
# (walkers10_35.mov beside meadow10_35.mov), in whose seventh frame a leg swinging out from behind the post was
# lost.
# night FRAMES OUT: film black; shot FIRST LAST IN OUT: frames FIRST to LAST of IN.
night() {
  ffmpeg -v error -y -f lavfi -i "color=c=0x202020:s=720x576:r=25" \
    -vf "format=yuv422p,noise=alls=6:allf=t,format=uyvy422" -frames:v "$1" -c:v rawvideo -tag:v 2vuy -threads 1 "$2"
}
shot() {
  ffmpeg -v error -y -i "$3" -vf "select=between(n\,$1\,$2),setpts=N/25/TB" -c:v rawvideo -pix_fmt uyvy422 \
    -tag:v 2vuy -threads 1 "$4"
}
changing=$support/changing_content.sh
night 32 "$dir/night32.mov"
sh "$changing" "$dir/night32.mov" "$dir/credits32.mov" --kind credits --speed 7
shot 20 31 "$dir/night32.mov" "$dir/night_credits7.mov"
shot 20 31 "$dir/credits32.mov" "$dir/credits7.mov"
night 40 "$dir/night40.mov"
sh "$changing" "$dir/night40.mov" "$dir/rain40.mov" --kind rain
shot 28 39 "$dir/night40.mov" "$dir/night_rain.mov"
shot 28 39 "$dir/rain40.mov" "$dir/rain.mov"
night 16 "$dir/night_flame.mov"
sh "$changing" "$dir/night_flame.mov" "$dir/flame.mov" --kind flame
rm "$dir/night32.mov" "$dir/credits32.mov" "$dir/night40.mov" "$dir/rain40.mov"
sh "$clip" "$dir/meadow10_50.mov" --dx 0 --frames 50 --photo GreenMeadow
sh "$support/moving_figures.sh" "$dir/meadow10_50.mov" "$dir/walkers10_50.mov" --walkers 3 --step 8 --post
shot 33 42 "$dir/meadow10_50.mov" "$dir/meadow10.mov"
shot 33 42 "$dir/walkers10_50.mov" "$dir/walkers10.mov"
shot 35 44 "$dir/meadow10_50.mov" "$dir/meadow10_35.mov"
shot 35 44 "$dir/walkers10_50.mov" "$dir/walkers10_35.mov"
rm "$dir/meadow10_50.mov" "$dir/walkers10_50.mov"
# Rain leaning 35 degrees over the garden still, frames 30 to 41 of 50 (garden_rain.mov beside garden.mov):
# white drops over a near-white ground, seen plainly only where they cross its dark leaves.
sh "$clip" "$dir/garden50.mov" --dx 0 --frames 50 --photo Garden
sh "$changing" "$dir/garden50.mov" "$dir/garden_rain50.mov" --kind rain --lean 0.7
shot 30 41 "$dir/garden50.mov" "$dir/garden.mov"
shot 30 41 "$dir/garden_rain50.mov" "$dir/garden_rain.mov"
rm "$dir/garden50.mov" "$dir/garden_rain50.mov"
