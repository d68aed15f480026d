#!/usr/bin/perl
#
# Checks the launcher's icon file the way the Windows shell will read it:
#     check-ico.pl FILE.ico
# Prints one line per image and exits non-zero on the first structural fault.
# A hand-assembled .ico fails silently on Windows (a blank or black icon), so
# every size, bit depth, header field and byte count is checked here instead.

use strict;
use warnings;

my $path = shift or die "usage: check-ico.pl FILE.ico\n";
open (my $fh, '<:raw', $path) or die "$path: $!\n";
my $ico = do { local $/; <$fh> };
close ($fh);

my $failures = 0;
sub fail { print "FAIL: $_[0]\n"; $failures++; }

die "FAIL: $path is too short for an icon directory\n" if length ($ico) < 6;

my ($reserved, $type, $count) = unpack ('vvv', $ico);
fail ("reserved field is $reserved, not 0") if $reserved != 0;
fail ("resource type is $type, not 1 (icon)") if $type != 1;

my %wanted = map { $_ => 1 } qw(48x4 32x4 24x4 16x4 48x8 32x8 24x8 16x8 256x32 48x32 32x32 24x32 16x32);
fail ("directory holds $count images, not " . scalar (keys %wanted)) if $count != keys %wanted;
die "FAIL: directory runs past the end of the file\n" if length ($ico) < 6 + 16 * $count;

my @spans;

for my $i (0 .. $count - 1)
{
    my ($w, $h, $colours, $res, $planes, $bits, $bytes, $offset) = unpack ('CCCCvvVV', substr ($ico, 6 + 16 * $i, 16));
    my $size = $w == 0 ? 256 : $w;
    my $what = "image $i (${size}px, $bits bpp)";

    fail ("$what: height $h differs from width $w") if $h != $w;
    fail ("$what: reserved byte is $res") if $res != 0;
    fail ("$what: planes is $planes, not 1") if $planes != 1;
    fail ("$what: colour count $colours, want " . ($bits == 4 ? 16 : 0)) if $colours != ($bits == 4 ? 16 : 0);

    if (! delete $wanted{"${size}x$bits"})
    {
        fail ("$what: not a wanted size and depth, or a duplicate");
        next;
    }

    if ($offset + $bytes > length ($ico))
    {
        fail ("$what: data runs past the end of the file");
        next;
    }

    push (@spans, [$offset, $offset + $bytes, $what]);
    my $data = substr ($ico, $offset, $bytes);

    if (substr ($data, 0, 8) eq "\x89PNG\r\n\x1a\n")
    {
        fail ("$what: only the 256px image may be PNG") if $size != 256;
        my ($pw, $ph, $depth, $ctype) = unpack ('NNCC', substr ($data, 16, 10));
        fail ("$what: PNG is ${pw}x$ph") if $pw != $size || $ph != $size;
        fail ("$what: PNG is not 8-bit RGBA") if $depth != 8 || $ctype != 6;
        print "ok $what PNG\n";
        next;
    }

    my ($hsize, $bw, $bh, $bplanes, $bbits, $compression, $image_size, $xppm, $yppm, $used) = unpack ('VllvvVVllV', $data);
    fail ("$what: BITMAPINFOHEADER size $hsize") if $hsize != 40;
    fail ("$what: bitmap is ${bw}x$bh, want ${size}x" . 2 * $size) if $bw != $size || $bh != 2 * $size;
    fail ("$what: bitmap planes $bplanes") if $bplanes != 1;
    fail ("$what: bitmap says $bbits bpp") if $bbits != $bits;
    fail ("$what: compressed bitmap") if $compression != 0;

    my $palette = $bits <= 8 ? ($used || 1 << $bits) : 0;
    fail ("$what: palette of $palette colours") if $bits <= 8 && $palette != 1 << $bits;

    my $xor_stride = int (($size * $bits + 31) / 32) * 4;
    my $and_stride = int (($size + 31) / 32) * 4;
    my $expected = 40 + 4 * $palette + ($xor_stride + $and_stride) * $size;
    fail ("$what: $bytes bytes, want $expected") if $bytes != $expected;

    # Transparent pixels must be black in the XOR bitmap or they tint the desktop
    # on systems that draw palettized icons with the AND/XOR masks.
    if ($bits <= 8 && $bytes == $expected)
    {
        my $xor = substr ($data, 40 + 4 * $palette, $xor_stride * $size);
        my $and = substr ($data, 40 + 4 * $palette + $xor_stride * $size);
        my ($transparent, $tinted) = (0, 0);

        for my $y (0 .. $size - 1)
        {
            for my $x (0 .. $size - 1)
            {
                next unless vec (substr ($and, $y * $and_stride, $and_stride), int ($x / 8), 8) & (0x80 >> ($x % 8));
                $transparent++;
                my $byte = vec (substr ($xor, $y * $xor_stride, $xor_stride), $bits == 8 ? $x : int ($x / 2), 8);
                my $index = $bits == 8 ? $byte : ($x % 2 == 0 ? $byte >> 4 : $byte & 15);
                my $rgb = substr ($data, 40 + 4 * $index, 3);
                $tinted++ if $rgb ne "\0\0\0";
            }
        }

        fail ("$what: no transparent pixels at all") if $transparent == 0;
        fail ("$what: $tinted transparent pixels are not black") if $tinted;
    }

    print "ok $what\n";
}

fail ("missing: " . join (', ', sort keys %wanted)) if %wanted;

@spans = sort { $a->[0] <=> $b->[0] } @spans;
for my $i (1 .. $#spans)
{
    fail ("$spans[$i][2] overlaps $spans[$i - 1][2]") if $spans[$i][0] < $spans[$i - 1][1];
}

if ($failures)
{
    print "$failures problem(s) in $path\n";
    exit 1;
}

print "$path: all images well formed\n";
