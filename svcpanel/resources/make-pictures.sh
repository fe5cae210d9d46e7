#!/usr/bin/env bash
# Redraws the embedded pictures (needs ImageMagick). The PNGs are committed;
# run this only when a picture should change.
set -euo pipefail
cd "$(dirname "$0")"
im=/usr/bin/convert

# Indicators, 16 x 16: a lit green lamp and a dark grey one.
"$im" -size 16x16 xc:none -fill '#1e9e3a' -stroke '#0d5c1f' -draw 'circle 7.5,7.5 7.5,1' \
  -fill '#9cf0ae' -stroke none -draw 'circle 5.5,5.5 5.5,3.5' running.png
"$im" -size 16x16 xc:none -fill '#8a8a8a' -stroke '#505050' -draw 'circle 7.5,7.5 7.5,1' \
  -fill '#c8c8c8' -stroke none -draw 'circle 5.5,5.5 5.5,3.5' stopped.png

# Toast pictures, 32 x 32.
"$im" -size 32x32 xc:none -fill '#d93025' -stroke '#9b1c14' -strokewidth 1.5 -draw 'circle 15.5,15.5 15.5,1.5' \
  -stroke white -strokewidth 4 -draw 'line 10,10 21,21' -draw 'line 21,10 10,21' error.png
"$im" -size 32x32 xc:none -fill '#1a73e8' -stroke '#0d4a9e' -strokewidth 1.5 -draw 'circle 15.5,15.5 15.5,1.5' \
  -fill white -stroke none -draw 'circle 15.5,9 15.5,6.8' -draw 'rectangle 13.5,13 17.5,25' information.png
"$im" -size 32x32 xc:none -fill '#f5b400' -stroke '#a07400' -strokewidth 1.5 -draw 'polygon 16,2 30.5,29 1.5,29' \
  -fill white -stroke none -draw 'rectangle 14.5,10 17.5,21' -draw 'circle 16,25 16,23.4' warning.png

# Application icon and logo: two stacked server units on a blue tile.
"$im" -size 64x64 xc:none -fill '#1565c0' -stroke '#0b3d91' -strokewidth 2 -draw 'roundrectangle 2,2 61,61 10,10' \
  -fill '#eef3fb' -draw 'roundrectangle 12,12 52,28 3,3' -draw 'roundrectangle 12,36 52,52 3,3' \
  -draw 'line 18,20 34,20' -draw 'line 18,44 34,44' \
  -fill '#22b14c' -stroke none -draw 'circle 45,20 45,17' -draw 'circle 45,44 45,41' app.png
"$im" app.png -resize 48x48 logo.png
