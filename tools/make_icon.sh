#!/bin/bash
# Draws the program icon (a green rounded square with a white reed leaf and the
# character 青) and writes resources/qingwei.ico with 256, 48, 32 and 16 pixel images.
# Needs ImageMagick and fonts-wqy-zenhei. Run from anywhere; the result is committed.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
font=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
out="$root/resources/qingwei.ico"
[ -f "$font" ] || { echo "make_icon: $font is missing (apt-get install fonts-wqy-zenhei)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Rounded square with a top-to-bottom green gradient and a faint inner rim.
convert -size 256x256 gradient:'#43c47f'-'#17794a' "$work/gradient.png"
convert -size 256x256 xc:none -fill white -draw "roundrectangle 8,8 247,247 52,52" "$work/mask.png"
convert "$work/gradient.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite "$work/tile.png"
convert "$work/tile.png" -fill none -stroke 'rgba(255,255,255,0.35)' -strokewidth 4 \
    -draw "roundrectangle 12,12 243,243 48,48" "$work/tile.png"

# A reed leaf sweeping up from the lower left, behind the character.
convert "$work/tile.png" -fill 'rgba(255,255,255,0.30)' -stroke none \
    -draw "path 'M 26,232 C 120,222 196,150 232,30 C 160,96 80,150 26,232 Z'" "$work/tile.png"

# The character, white with a soft shadow so it holds at small sizes.
convert "$work/tile.png" \
    \( -size 256x256 xc:none -font "$font" -pointsize 176 -fill 'rgba(0,60,30,0.45)' \
       -gravity center -annotate +4+8 '青' -blur 0x4 \) -composite \
    -font "$font" -pointsize 176 -fill white -gravity center -annotate +0+2 '青' \
    "$work/icon-256.png"

for size in 48 32 16; do
    convert "$work/icon-256.png" -filter Lanczos -resize ${size}x${size} -unsharp 0x0.6 "$work/icon-$size.png"
done
convert "$work/icon-256.png" "$work/icon-48.png" "$work/icon-32.png" "$work/icon-16.png" -depth 8 "$out"
echo "wrote $out"
