#!/usr/bin/env bash
# Regenerates the four navigation button pictures of the browser window (ImageMagick), 16x16.
set -euo pipefail
cd "$(dirname "$0")"
# Back and forward: a green arrow.
convert -size 16x16 xc:none -fill '#2e8b3d' -stroke '#1b5e25' -strokewidth 1 \
  -draw "polygon 1,8 8,1 8,5 14,5 14,11 8,11 8,15" -depth 8 -strip back.png
convert back.png -flop -depth 8 -strip forward.png
# Reload: an open blue circle with an arrow head.
convert -size 16x16 xc:none -fill none -stroke '#2a5ea8' -strokewidth 2 \
  -draw "arc 2,2 13,13 -60,250" -stroke none -fill '#2a5ea8' \
  -draw "polygon 9,0 15,3 10,7" -depth 8 -strip reload.png
# Stop: a red octagon with a white bar.
convert -size 16x16 xc:none -fill '#d03030' -stroke '#8e1c1c' -strokewidth 1 \
  -draw "polygon 5,1 11,1 15,5 15,11 11,15 5,15 1,11 1,5" -stroke none -fill '#ffffff' \
  -draw "rectangle 4,7 12,9" -depth 8 -strip stop.png
