#!/usr/bin/env bash
# Regenerates the pictures of the Ripplecast window (ImageMagick, Noto CJK font).
set -euo pipefail
cd "$(dirname "$0")"
jp=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
jpr=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc

# Affiliate banner 550x75.
convert -size 550x75 gradient:'#1e5f8c'-'#6fb7e0' \
  -fill '#ffffff' -stroke none -draw "roundrectangle 8,8 66,66 10,10" \
  -fill '#1e5f8c' -draw "circle 37,37 37,20" -fill '#ffffff' -draw "circle 37,37 37,28" \
  -fill '#1e5f8c' -draw "circle 37,37 37,33" \
  -font "$jp" -fill '#ffffff' -pointsize 26 -annotate +82+36 'ミルテオ　リプルキャスト' \
  -font "$jpr" -fill '#fff6c0' -pointsize 15 -annotate +84+62 'トレンドキーワードでツイッターを活用　▶ 詳しくはこちら' \
  -depth 8 -strip banner.png

# Window icon 64x64: ripples on blue.
convert -size 64x64 xc:none -fill '#3b6fd1' -draw "roundrectangle 0,0 63,63 12,12" \
  -fill none -stroke '#ffffff' -strokewidth 4 -draw "circle 32,32 32,10" \
  -strokewidth 3 -draw "circle 32,32 32,20" -stroke none -fill '#ffffff' -draw "circle 32,32 32,27" \
  -depth 8 -strip icon.png

# Default profile picture 48x48: grey silhouette.
convert -size 48x48 xc:'#d8dde3' -fill '#8a96a3' -draw "circle 24,18 24,9" \
  -draw "ellipse 24,46 16,14 180,360" -depth 8 -strip default_avatar.png

# Button images 16x16.
convert -size 16x16 xc:none -fill '#ffffff' -stroke '#44546a' -draw "rectangle 1,1 10,11" \
  -draw "rectangle 5,4 14,14" -depth 8 -strip copy.png
convert -size 16x16 xc:none -fill '#2f7d32' -stroke '#1b4d1e' -draw "roundrectangle 1,1 14,14 2,2" \
  -fill '#ffffff' -stroke none -draw "rectangle 4,2 11,6" -fill '#1b4d1e' -draw "rectangle 4,10 11,13" \
  -depth 8 -strip save.png
convert -size 16x16 xc:none -fill '#cfe6ff' -stroke '#2a5ea8' -draw "circle 8,8 8,1" \
  -fill none -draw "ellipse 8,8 3,7 0,360" -draw "line 1,8 15,8" -depth 8 -strip browser.png
