#!/usr/bin/perl
# edit-resource.pl EXE NAME cut|flip: damages the RT_RCDATA resource NAME in place.
#   cut   halves the size that the resource table gives it, as if its data had been cut
#         short; the bytes stay where they are, only what the loader hands out shrinks.
#   flip  inverts the byte in the middle of its data.
use strict;
use warnings;

my ($exe, $name, $how) = @ARGV;
die "usage: edit-resource.pl EXE NAME cut|flip\n" unless defined $how && $how =~ /^(cut|flip)$/;

open (my $fh, "+<:raw", $exe) or die "cannot open $exe: $!\n";
local $/;
my $image = <$fh>;

sub u16 { unpack ("v", substr ($image, $_[0], 2)) }
sub u32 { unpack ("V", substr ($image, $_[0], 4)) }

my $pe = u32 (0x3c);
die "$exe is not a PE file\n" unless substr ($image, $pe, 4) eq "PE\0\0";
my $sections = u16 ($pe + 6);
my $optional = $pe + 24;
die "$exe is not PE32\n" unless u16 ($optional) == 0x10b;
my $resourceRva = u32 ($optional + 96 + 2 * 8);
my $table = $optional + u16 ($pe + 20);

# The file offset of an RVA, through the section that holds it.
sub offset
{
    my ($rva) = @_;
    for my $i (0 .. $sections - 1)
    {
        my $s = $table + 40 * $i;
        my ($size, $address, $raw, $pointer) = (u32 ($s + 8), u32 ($s + 12), u32 ($s + 16), u32 ($s + 20));
        $size = $raw if $size < $raw;
        return $pointer + $rva - $address if $rva >= $address && $rva < $address + $size;
    }
    die "RVA $rva lies in no section\n";
}

my $root = offset ($resourceRva);

# The entries of a resource directory: [name or id, offset of what it points to, is a directory].
sub entries
{
    my ($dir) = @_;
    my @result;
    for my $i (0 .. u16 ($dir + 12) + u16 ($dir + 14) - 1)
    {
        my $e = $dir + 16 + 8 * $i;
        my ($id, $target) = (u32 ($e), u32 ($e + 4));
        if ($id & 0x80000000)
        {
            my $at = $root + ($id & 0x7fffffff);
            $id = join ("", map { chr } unpack ("v*", substr ($image, $at + 2, 2 * u16 ($at))));
        }
        push (@result, [$id, $root + ($target & 0x7fffffff), ($target & 0x80000000) != 0]);
    }
    return @result;
}

my ($type) = grep { $_->[0] eq "10" && $_->[2] } entries ($root);
die "no RT_RCDATA resources\n" unless $type;
my ($named) = grep { $_->[0] eq $name && $_->[2] } entries ($type->[1]);
die "no RT_RCDATA resource $name\n" unless $named;
my ($language) = entries ($named->[1]);
my $entry = $language->[1];
my $size = u32 ($entry + 4);

if ($how eq "cut")
{
    seek ($fh, $entry + 4, 0);
    print $fh pack ("V", int ($size / 2));
}
else
{
    my $middle = offset (u32 ($entry)) + int ($size / 2);
    seek ($fh, $middle, 0);
    print $fh chr (ord (substr ($image, $middle, 1)) ^ 0xff);
}

close ($fh) or die "cannot write $exe\n";
