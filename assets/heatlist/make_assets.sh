#!/usr/bin/env bash
# Regenerates the pictures of the Heatlist window (ImageMagick, Noto CJK font).
set -euo pipefail
cd "$(dirname "$0")"
jp=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
jpr=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc

# Affiliate banner 320x80, a 24-bit Windows bitmap: a flame mark and the product name.
convert -size 320x80 gradient:'#7a1410'-'#e8661c' \
  -fill '#ffd24a' -stroke none -draw "ellipse 38,46 20,26 0,360" \
  -fill '#ff8a1c' -draw "ellipse 38,52 12,17 0,360" \
  -fill '#fff3c4' -draw "ellipse 38,58 6,9 0,360" \
  -font "$jp" -fill '#ffffff' -pointsize 20 -annotate +70+32 'ヒートリスト' \
  -font "$jp" -fill '#ffe08a' -pointsize 12 -annotate +196+31 '「フレアボード」' \
  -font "$jpr" -fill '#fff6e0' -pointsize 12 -annotate +72+54 '話題のランキングをまとめて収集' \
  -font "$jp" -fill '#ffffff' -pointsize 11 -annotate +206+72 '▶ 詳しくはこちら' \
  -type TrueColor -define bmp:format=bmp3 -strip BMP3:banner.bmp

# Window icon 64x64: a flame on a dark red tile with three list lines.
convert -size 64x64 xc:none -fill '#8c1c13' -draw "roundrectangle 0,0 63,63 12,12" \
  -fill '#ffb23a' -draw "ellipse 22,36 12,18 0,360" -fill '#fff0b0' -draw "ellipse 22,42 5,8 0,360" \
  -fill '#ffffff' -draw "rectangle 38,18 56,22" -draw "rectangle 38,30 56,34" \
  -draw "rectangle 38,42 56,46" -depth 8 -strip icon.png
