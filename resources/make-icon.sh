#!/bin/bash
#
# Draws the launcher's icon and writes it as a Windows .ico:
#
#     resources/make-icon.sh [OUTPUT.ico]      (default: resources/jorsetup.ico)
#
# The icon is a blue rounded square with a white arrow dropping into a tray.
# The generated file is committed, so a build needs no ImageMagick; rerun this
# after changing the drawing and commit the result.
#
# The group holds 13 images: 48, 32, 24 and 16 px at 4 and at 8 bits per pixel
# (palettized, with an AND mask for transparency) for old shells and low-colour
# sessions, and 256, 48, 32, 24 and 16 px at 32 bits per pixel (the 256 one as
# PNG). ImageMagick's own ICO writer picks bit depths by itself and will not
# reliably give palettized entries, so ImageMagick only draws and quantizes here
# and assemble-ico.py beside this script writes the .ico byte by byte.
#
# Needs: bash, ImageMagick 6 or 7 (convert or magick), python3.

set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/jorsetup.ico}"

if [ -n "${MAGICK:-}" ]; then
    magick=("$MAGICK")
elif command -v magick >/dev/null 2>&1; then
    magick=(magick)
else
    magick=(convert)
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

background="#1f5faf"
foreground="#ffffff"

# Drawn on a 256-unit canvas and scaled per size, so each size is rendered from
# the vector shapes rather than shrunk from a bitmap. No dates or other metadata
# go into the PNGs, so rerunning the script reproduces the committed file.
draw()
{
    local size="$1" file="$2"
    local scale
    # size / 256 as a hexadecimal float is exact, so printf only rounds it to six places;
    # LC_ALL=C keeps the decimal point a point for ImageMagick.
    LC_ALL=C printf -v scale '%.6f' "$(printf '0x%xp-8' "$size")"

    "${magick[@]}" -size "${size}x${size}" xc:none \
        -fill "$background" -stroke none \
        -draw "scale $scale,$scale roundrectangle 8,8 247,247 48,48" \
        -fill "$foreground" \
        -draw "scale $scale,$scale rectangle 112,40 143,118" \
        -draw "scale $scale,$scale polygon 72,106 183,106 127.5,166" \
        -fill none -stroke "$foreground" -strokewidth 22 \
        -draw "scale $scale,$scale stroke-linejoin round stroke-linecap round polyline 58,150 58,200 197,200 197,150" \
        -define png:exclude-chunks=date,time -strip "PNG32:$file"
}

for size in 256 48 32 24 16; do
    draw "$size" "$work/icon$size.png"
done

# Raw samples for the assembler: straight (not premultiplied) RGBA for the 32-bit
# images; for the palettized ones, the opaque colours quantized to leave room for
# black at index 0, which transparent pixels need so that the XOR bitmap leaves
# the screen alone where the AND mask lets it through.
for size in 48 32 24 16; do
    "${magick[@]}" "$work/icon$size.png" -depth 8 "RGBA:$work/rgba$size.raw"
    "${magick[@]}" "$work/icon$size.png" -alpha extract -threshold 50% -depth 8 "GRAY:$work/alpha$size.raw"

    for colours in 15 255; do
        "${magick[@]}" "$work/icon$size.png" -alpha off +dither -colors "$colours" -depth 8 \
            "RGB:$work/rgb${size}_$colours.raw"
    done
done

python3 "$here/assemble-ico.py" "$work" "$out"

echo "wrote $out"
