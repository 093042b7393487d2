#!/bin/sh
# Draws the editor's icons and cursors (our own simple artwork) with
# ImageMagick (not installed by scripts/install-deps.sh). Run from this
# folder; the PNGs are committed, so building never needs this script.
set -e
C="convert -background none"
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
green='#1fa83a'; red='#d8262b'; blue='#2a5bd7'

for pair in green:$green red:$red blue:$blue; do
  name=${pair%%:*}; col=${pair#*:}
  # Brush: a wooden handle with a coloured tip.
  $C -size 24x24 xc:none -stroke '#6b4a2b' -strokewidth 3 -draw "line 21,2 11,12" \
     -stroke '#888888' -strokewidth 4 -draw "line 12,11 9,14" \
     -stroke none -fill "$col" -draw "path 'M 9,12 C 4,13 3,18 2,22 C 7,21 11,19 12,15 Z'" brush_$name.png
  # Fill: a tilted bucket pouring a coloured drop.
  $C -size 24x24 xc:none -stroke '#333333' -strokewidth 1.5 -fill '#dddddd' \
     -draw "polygon 8,4 19,10 14,20 3,14" -fill "$col" -stroke none \
     -draw "path 'M 20,12 C 23,16 23,19 21,21 C 19,22 17,20 18,17 Z'" \
     -fill "$col" -draw "polygon 8,4 19,10 17,12 6,6" drink_$name.png
  # Fill all: a framed square of the colour.
  $C -size 24x24 xc:none -fill "$col" -stroke '#222222' -strokewidth 1 \
     -draw "roundrectangle 3,3 20,20 3,3" set_$name.png
  # Fill cursor: a small drop whose tip is the hot spot at (9, 19).
  $C -size 20x20 xc:none -fill "$col" -stroke '#000000' -strokewidth 1 \
     -draw "path 'M 9,19 C 3,12 4,6 9,2 C 14,6 15,12 9,19 Z'" fillcursor_$name.png
done

# Selection: a dashed frame.
$C -size 24x24 xc:none -fill none -stroke '#222222' -strokewidth 1.5 \
   -draw "stroke-dasharray 3 2 rectangle 3,5 20,18" selection.png
# Pan: an open hand.
$C -size 24x24 xc:none -fill '#f3d2b3' -stroke '#5a3a1a' -strokewidth 1.2 \
   -draw "roundrectangle 6,10 18,21 4,4" \
   -draw "roundrectangle 6,4 8,13 1,1" -draw "roundrectangle 9,2 11,12 1,1" \
   -draw "roundrectangle 12,3 14,12 1,1" -draw "roundrectangle 15,5 17,13 1,1" \
   -draw "roundrectangle 2,11 6,14 1,1" hand_point.png
# Undo and redo: curved arrows.
$C -size 24x24 xc:none -fill none -stroke '#2b2b2b' -strokewidth 2.5 \
   -draw "path 'M 7,10 C 12,5 20,7 20,14 C 20,18 17,20 13,20'" \
   -fill '#2b2b2b' -stroke none -draw "polygon 2,10 9,5 9,15" undo.png
convert undo.png -flop redo.png
# Zoom: magnifiers with plus and minus.
for z in in out; do
  $C -size 20x20 xc:none -fill '#ffffff' -stroke '#2b2b2b' -strokewidth 1.8 \
     -draw "circle 8,8 8,2" -strokewidth 3 -draw "line 12,12 18,18" \
     -strokewidth 1.6 -draw "line 5,8 11,8" zoom$z.png
done
convert zoomin.png -stroke '#2b2b2b' -strokewidth 1.6 -draw "line 8,5 8,11" zoomin.png
# Fit: a frame with corner marks.
$C -size 18x18 xc:none -fill none -stroke '#2b2b2b' -strokewidth 1.6 \
   -draw "polyline 1,6 1,1 6,1" -draw "polyline 11,1 16,1 16,6" \
   -draw "polyline 16,11 16,16 11,16" -draw "polyline 6,16 1,16 1,11" \
   -fill '#9bb7e6' -stroke none -draw "rectangle 5,5 12,12" zoomfit.png
# 100%: "1:1".
$C -size 18x18 xc:none -fill '#2b2b2b' -font "$FONT" -pointsize 9 -gravity center \
   -annotate +0+0 "1:1" zoom11.png
# Compute: three trimap stripes merging into a grey ramp.
$C -size 20x24 xc:none -stroke none \
   -fill "$green" -draw "rectangle 1,4 6,19" -fill "$blue" -draw "rectangle 7,4 12,19" \
   -fill "$red" -draw "rectangle 13,4 18,19" \
   -fill none -stroke '#222222' -strokewidth 1 -draw "rectangle 1,4 18,19" compute.png
# Logo and application icon.
$C -size 60x24 xc:none -fill "$blue" -font "$FONT" -pointsize 15 -gravity center \
   -annotate +0+0 "ZV·P" zvlogo.png
$C -size 64x64 xc:none -fill '#26313f' -draw "roundrectangle 2,2 61,61 12,12" \
   -fill "$green" -draw "rectangle 12,14 24,50" -fill "$blue" -draw "rectangle 26,14 38,50" \
   -fill "$red" -draw "rectangle 40,14 52,50" myApp_icon.png
