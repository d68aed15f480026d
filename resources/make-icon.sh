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
# and the .ico is assembled by the Perl below, byte by byte.
#
# Needs: bash, ImageMagick 6 or 7 (convert or magick), perl (in every Debian).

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
    scale="$(perl -e "printf '%.6f', $size / 256")"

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

perl - "$work" "$out" <<'PERL'
use strict;
use warnings;

my ($work, $out) = @ARGV;

sub slurp
{
    my ($path) = @_;
    open (my $fh, '<:raw', $path) or die "$path: $!\n";
    local $/;
    my $data = <$fh>;
    close ($fh);
    return $data;
}

# 1 bit per pixel, bottom-up, rows padded to 32 bits: a set bit lets the screen show.
sub and_mask
{
    my ($size, $alpha) = @_;
    my $stride = int (($size + 31) / 32) * 4;
    my $mask = '';

    for my $y (reverse 0 .. $size - 1)
    {
        my $row = "\0" x $stride;
        for my $x (0 .. $size - 1)
        {
            next if ord (substr ($alpha, $y * $size + $x, 1)) >= 128;
            vec ($row, int ($x / 8), 8) |= 0x80 >> ($x % 8);
        }
        $mask .= $row;
    }

    return $mask;
}

sub bitmap_header
{
    my ($size, $bits, $image_bytes, $palette_colours) = @_;
    # Height counts the XOR and the AND bitmap together, as icons require.
    return pack ('VVVvvVVVVVV', 40, $size, $size * 2, 1, $bits, 0, $image_bytes, 0, 0, $palette_colours, 0);
}

sub palettized_entry
{
    my ($size, $bits) = @_;
    my $colours = $bits == 4 ? 15 : 255;
    my $rgb = slurp ("$work/rgb${size}_$colours.raw");
    my $alpha = slurp ("$work/alpha$size.raw");

    my @palette = ('0,0,0');
    my %index = ('0,0,0' => 0);
    my @pixels;

    for my $i (0 .. $size * $size - 1)
    {
        if (ord (substr ($alpha, $i, 1)) < 128)
        {
            push (@pixels, 0);
            next;
        }

        my $key = join (',', unpack ('C3', substr ($rgb, $i * 3, 3)));
        if (! exists $index{$key})
        {
            $index{$key} = scalar @palette;
            push (@palette, $key);
        }
        push (@pixels, $index{$key});
    }

    my $entries = 1 << $bits;
    die "${size}px at $bits bpp needs " . scalar (@palette) . " colours\n" if @palette > $entries;
    push (@palette, '0,0,0') while @palette < $entries;

    my $palette_bytes = join ('', map { my ($r, $g, $b) = split (/,/); pack ('C4', $b, $g, $r, 0) } @palette);

    my $stride = int (($size * $bits + 31) / 32) * 4;
    my $xor = '';

    for my $y (reverse 0 .. $size - 1)
    {
        my $row = "\0" x $stride;
        for my $x (0 .. $size - 1)
        {
            my $p = $pixels[$y * $size + $x];
            if ($bits == 8)
            {
                vec ($row, $x, 8) = $p;
            }
            else
            {
                # vec() orders nibbles low-first; DIBs want the left pixel high.
                vec ($row, int ($x / 2), 8) |= ($x % 2 == 0) ? ($p << 4) : $p;
            }
        }
        $xor .= $row;
    }

    my $mask = and_mask ($size, $alpha);
    return bitmap_header ($size, $bits, length ($xor) + length ($mask), $bits == 4 ? 16 : 0)
         . $palette_bytes . $xor . $mask;
}

sub truecolour_entry
{
    my ($size) = @_;
    my $rgba = slurp ("$work/rgba$size.raw");
    my $alpha = slurp ("$work/alpha$size.raw");
    my $xor = '';

    for my $y (reverse 0 .. $size - 1)
    {
        for my $x (0 .. $size - 1)
        {
            my ($r, $g, $b, $a) = unpack ('C4', substr ($rgba, ($y * $size + $x) * 4, 4));
            $xor .= pack ('C4', $b, $g, $r, $a);
        }
    }

    my $mask = and_mask ($size, $alpha);
    return bitmap_header ($size, 32, length ($xor) + length ($mask), 0) . $xor . $mask;
}

my @images;

for my $bits (4, 8)
{
    push (@images, [$_, $bits, palettized_entry ($_, $bits)]) for (48, 32, 24, 16);
}

push (@images, [256, 32, slurp ("$work/icon256.png")]);
push (@images, [$_, 32, truecolour_entry ($_)]) for (48, 32, 24, 16);

my $offset = 6 + 16 * @images;
my $directory = pack ('vvv', 0, 1, scalar @images);
my $data = '';

for my $image (@images)
{
    my ($size, $bits, $bytes) = @$image;
    my $dimension = $size >= 256 ? 0 : $size;
    my $colour_count = $bits == 4 ? 16 : 0;

    $directory .= pack ('CCCCvvVV', $dimension, $dimension, $colour_count, 0, 1, $bits, length ($bytes), $offset);
    $data .= $bytes;
    $offset += length ($bytes);
}

open (my $fh, '>:raw', "$out.tmp") or die "$out.tmp: $!\n";
print $fh $directory, $data;
close ($fh) or die "$out.tmp: $!\n";
rename ("$out.tmp", $out) or die "$out: $!\n";
PERL

echo "wrote $out"
