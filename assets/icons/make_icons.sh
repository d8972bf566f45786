#!/usr/bin/env bash
# Regenerates the application icons of the icon theme (ImageMagick): the same shapes as the SVG
# files beside this script, drawn at 256 px and scaled down for each size.
set -euo pipefail
cd "$(dirname "$0")"
sizes=(16 24 32 48 64 128 256)

convert -size 256x256 xc:none -fill '#3b6fd1' -draw "roundrectangle 0,0 255,255 48,48" \
  -fill none -stroke '#ffffff' -strokewidth 16 -draw "circle 128,128 128,40" \
  -strokewidth 12 -draw "circle 128,128 128,80" -stroke none -fill '#ffffff' \
  -draw "circle 128,128 128,108" ripplecast-master.png
convert -size 256x256 xc:none -fill '#8c1c13' -draw "roundrectangle 0,0 255,255 48,48" \
  -fill '#ffb23a' -draw "ellipse 88,144 48,72 0,360" -fill '#fff0b0' \
  -draw "ellipse 88,168 20,32 0,360" -fill '#ffffff' -draw "rectangle 152,72 223,87" \
  -draw "rectangle 152,120 223,135" -draw "rectangle 152,168 223,183" heatlist-master.png
for prog in ripplecast heatlist; do
  for s in "${sizes[@]}"; do
    convert "$prog-master.png" -filter Lanczos -resize "${s}x${s}" -depth 8 -strip \
      "PNG32:$prog-$s.png"
  done
  rm -f "$prog-master.png"
done
