#!/usr/bin/env python3
"""The tests' own view of Windows images and icons, read with python3-pefile and icoutils
rather than with the packer's reader, so that a reader and a writer of ours that agree on a
wrong layout cannot both pass.

    pe_tools.py walk EXE...                   fails unless pefile reads every header, section,
                                              resource and the checksum as Windows would
    pe_tools.py checksum-ok EXE               fails unless the stored checksum is set and right
    pe_tools.py damage-resource EXE NAME cut|flip
                                              cut halves the size the resource table gives the
                                              RT_RCDATA resource NAME (its bytes stay where they
                                              are); flip inverts the byte in its middle
    pe_tools.py edit EXE keep-reloc|amd64     keep-reloc makes .reloc a section that must not
                                              move; amd64 marks the image a 64-bit one
    pe_tools.py relocations-clear EXE         fails when a base relocation patches the resource
                                              tree
    pe_tools.py ico-images FILE.ico           each image's directory entry and bytes, a line each
    pe_tools.py check-ico FILE.ico            fails on any fault that makes the shell draw a
                                              blank or black icon
    pe_tools.py stub-icon FILE.ico            writes the test stubs' icon: one 16 x 16 image
                                              of 32 bits, orange, unlike the launcher's own
"""
import struct
import subprocess
import sys

try:
    import pefile
except ImportError:
    # Debian's python3-pefile, for a python3 that is not Debian's own (a venv, pyenv).
    sys.path.append('/usr/lib/python3/dist-packages')
    import pefile

RT_RCDATA = 10
DISCARDABLE = 0x02000000


def align(n, a):
    return (n + a - 1) // a * a


def load(path):
    return pefile.PE(path)


def section_of(pe, rva):
    return next((s for s in pe.sections if s.VirtualAddress <= rva < s.VirtualAddress + max(s.Misc_VirtualSize, s.SizeOfRawData)), None)


def leaves(directory, path=()):
    """(type, name, language) and the data entry of every resource."""
    for entry in directory.entries:
        key = path + (str(entry.name) if entry.name is not None else entry.id,)
        if hasattr(entry, 'directory'):
            yield from leaves(entry.directory, key)
        else:
            yield key, entry.data.struct


def rcdata_entry(pe, name):
    for key, data in leaves(pe.DIRECTORY_ENTRY_RESOURCE):
        if key[0] == RT_RCDATA and key[1] == name:
            return data
    sys.exit('no RT_RCDATA resource %s' % name)


#==============================================================================
def walk_faults(path):
    """What pefile finds wrong in an image that Windows is to load, or nothing."""
    pe = load(path)
    size = len(pe.__data__)
    opt = pe.OPTIONAL_HEADER
    faults = list(pe.get_warnings())

    if pe.FILE_HEADER.Machine != 0x14c or opt.Magic != 0x10b:
        faults.append('not a 32-bit i386 image')

    if opt.SizeOfHeaders % opt.FileAlignment or (pe.sections and opt.SizeOfHeaders > pe.sections[0].PointerToRawData):
        faults.append('SizeOfHeaders %#x is unaligned or runs into the first section' % opt.SizeOfHeaders)

    expected_rva, raw_end = None, opt.SizeOfHeaders
    for s in pe.sections:
        name = s.Name.rstrip(b'\0').decode(errors='replace')
        if expected_rva is not None and s.VirtualAddress != expected_rva:
            faults.append('%s starts at %#x, not right after the section before (%#x)' % (name, s.VirtualAddress, expected_rva))
        if s.VirtualAddress % opt.SectionAlignment:
            faults.append('%s is not aligned in memory' % name)
        if s.SizeOfRawData:
            if s.PointerToRawData % opt.FileAlignment or s.SizeOfRawData % opt.FileAlignment:
                faults.append('%s is not aligned in the file' % name)
            if s.PointerToRawData < raw_end or s.PointerToRawData + s.SizeOfRawData > size:
                faults.append('%s overlaps what comes before it or runs past the end of the file' % name)
            raw_end = s.PointerToRawData + s.SizeOfRawData
        expected_rva = align(s.VirtualAddress + max(s.Misc_VirtualSize, 1), opt.SectionAlignment)

    if expected_rva is not None and opt.SizeOfImage != expected_rva:
        faults.append('SizeOfImage %#x, the sections end at %#x' % (opt.SizeOfImage, expected_rva))

    for index in (pefile.DIRECTORY_ENTRY['IMAGE_DIRECTORY_ENTRY_RESOURCE'], pefile.DIRECTORY_ENTRY['IMAGE_DIRECTORY_ENTRY_BASERELOC']):
        directory = opt.DATA_DIRECTORY[index]
        holder = section_of(pe, directory.VirtualAddress)
        if directory.Size and (holder is None or directory.VirtualAddress + directory.Size > holder.VirtualAddress + holder.Misc_VirtualSize):
            faults.append('%s lies outside its section' % directory.name)

    if not hasattr(pe, 'DIRECTORY_ENTRY_RESOURCE'):
        faults.append('no resources')
    else:
        faults += resource_faults(pe, pe.DIRECTORY_ENTRY_RESOURCE)
        for key, data in leaves(pe.DIRECTORY_ENTRY_RESOURCE):
            holder = section_of(pe, data.OffsetToData)
            if holder is None or data.OffsetToData + data.Size > holder.VirtualAddress + min(holder.Misc_VirtualSize, holder.SizeOfRawData):
                faults.append('resource %s lies outside the initialised data of a section' % (key,))

    if opt.CheckSum == 0 or opt.CheckSum != pe.generate_checksum():
        faults.append('checksum %#x, computed %#x' % (opt.CheckSum, pe.generate_checksum()))

    return faults


def resource_faults(pe, directory):
    """Windows looks resources up by binary search: names first, then ids, each ascending."""
    faults = []
    names = [str(e.name) for e in directory.entries if e.name is not None]
    ids = [e.id for e in directory.entries if e.name is None]
    keys = [e.name is None for e in directory.entries]
    if keys != sorted(keys) or names != sorted(names, key=str.upper) or ids != sorted(set(ids)):
        faults.append('resource directory entries out of order: %s %s' % (names, ids))
    for entry in directory.entries:
        if hasattr(entry, 'directory'):
            faults += resource_faults(pe, entry.directory)
    return faults


def walk(paths):
    failed = False
    for path in paths:
        for fault in walk_faults(path):
            print('%s: %s' % (path, fault))
            failed = True
    sys.exit(1 if failed else 0)


def checksum_ok(path):
    pe = load(path)
    if pe.OPTIONAL_HEADER.CheckSum == 0 or pe.OPTIONAL_HEADER.CheckSum != pe.generate_checksum():
        sys.exit('%s: checksum %#x, computed %#x' % (path, pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()))


#==============================================================================
def write_at(path, offset, data):
    with open(path, 'r+b') as f:
        f.seek(offset)
        f.write(data)


def damage_resource(path, name, how):
    pe = load(path)
    data = rcdata_entry(pe, name)
    middle = pe.get_offset_from_rva(data.OffsetToData) + data.Size // 2
    byte = pe.__data__[middle]
    pe.close()
    if how == 'cut':
        write_at(path, data.get_file_offset() + 4, struct.pack('<I', data.Size // 2))
    else:
        write_at(path, middle, bytes([byte ^ 0xff]))


def edit(path, what):
    pe = load(path)
    pe.close()
    if what == 'keep-reloc':
        for s in pe.sections:
            if s.Name.startswith(b'.reloc'):
                write_at(path, s.get_file_offset() + 36, struct.pack('<I', s.Characteristics & ~DISCARDABLE))
    else:
        # Machine, and no sections a 32-bit reader could go on to walk.
        write_at(path, pe.FILE_HEADER.get_file_offset() + 0, struct.pack('<HH', 0x8664, 0))
        write_at(path, pe.OPTIONAL_HEADER.get_file_offset(), struct.pack('<H', 0x20b))


def relocations_clear(path):
    pe = load(path)
    rsrc = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY['IMAGE_DIRECTORY_ENTRY_RESOURCE']]
    for block in getattr(pe, 'DIRECTORY_ENTRY_BASERELOC', []):
        for entry in block.entries:
            if entry.type and rsrc.VirtualAddress <= entry.rva < rsrc.VirtualAddress + rsrc.Size:
                sys.exit('%s: a relocation patches the resource tree at 0x%x' % (path, entry.rva))


#==============================================================================
def ico_images(path):
    d = open(path, 'rb').read()
    for i in range(struct.unpack_from('<H', d, 4)[0]):
        size, offset = struct.unpack_from('<II', d, 6 + 16 * i + 8)
        print(d[6 + 16 * i:6 + 16 * i + 8].hex(), d[offset:offset + size].hex())


WANTED_ICONS = {(s, b) for b in (4, 8) for s in (48, 32, 24, 16)} | {(s, 32) for s in (256, 48, 32, 24, 16)}


def check_ico(path):
    ico = open(path, 'rb').read()
    faults = []
    fail = faults.append

    if len(ico) < 6:
        sys.exit('FAIL: %s is too short for an icon directory' % path)

    reserved, kind, count = struct.unpack_from('<HHH', ico)
    if reserved != 0:
        fail('reserved field is %d, not 0' % reserved)
    if kind != 1:
        fail('resource type is %d, not 1 (icon)' % kind)
    if count != len(WANTED_ICONS):
        fail('directory holds %d images, not %d' % (count, len(WANTED_ICONS)))
    if len(ico) < 6 + 16 * count:
        sys.exit('FAIL: directory runs past the end of the file')

    wanted, spans = set(WANTED_ICONS), []
    for i in range(count):
        w, h, colours, res, planes, bits, length, offset = struct.unpack_from('<BBBBHHII', ico, 6 + 16 * i)
        size = w or 256
        what = 'image %d (%dpx, %d bpp)' % (i, size, bits)
        if h != w:
            fail('%s: height %d differs from width %d' % (what, h, w))
        if res != 0:
            fail('%s: reserved byte is %d' % (what, res))
        if planes != 1:
            fail('%s: planes is %d, not 1' % (what, planes))
        if colours != (16 if bits == 4 else 0):
            fail('%s: colour count %d, want %d' % (what, colours, 16 if bits == 4 else 0))
        if (size, bits) not in wanted:
            fail('%s: not a wanted size and depth, or a duplicate' % what)
            continue
        wanted.discard((size, bits))
        if offset + length > len(ico):
            fail('%s: data runs past the end of the file' % what)
            continue
        spans.append((offset, offset + length, what))
        faults += image_faults(what, ico[offset:offset + length], size, bits)
        print('ok %s%s' % (what, ' PNG' if ico[offset:offset + 8] == b'\x89PNG\r\n\x1a\n' else ''))

    if wanted:
        fail('missing: ' + ', '.join('%dx%d' % k for k in sorted(wanted)))
    spans.sort()
    for before, after in zip(spans, spans[1:]):
        if after[0] < before[1]:
            fail('%s overlaps %s' % (after[2], before[2]))

    # icotool, which reads icons its own way, must see the same images.
    listed = subprocess.run(['icotool', '-l', path], capture_output=True, text=True)
    seen = sorted(tuple(int(f.split('=')[1]) for f in line.split() if f.startswith(('--width=', '--bit-depth=')))
                  for line in listed.stdout.splitlines())
    if listed.returncode != 0 or seen != sorted(WANTED_ICONS):
        fail('icotool lists %s' % (seen or listed.stderr.strip()))

    for fault in faults:
        print('FAIL: ' + fault)
    if faults:
        print('%d problem(s) in %s' % (len(faults), path))
        sys.exit(1)
    print('%s: all images well formed' % path)


def image_faults(what, data, size, bits):
    if data[:8] == b'\x89PNG\r\n\x1a\n':
        pw, ph, depth, ctype = struct.unpack_from('>IIBB', data, 16)
        return ([] if size == 256 else ['%s: only the 256px image may be PNG' % what]) \
            + ([] if (pw, ph) == (size, size) else ['%s: PNG is %dx%d' % (what, pw, ph)]) \
            + ([] if (depth, ctype) == (8, 6) else ['%s: PNG is not 8-bit RGBA' % what])

    faults = []
    hsize, bw, bh, bplanes, bbits, compression, _, _, _, used = struct.unpack_from('<IiiHHIIiiI', data)
    if hsize != 40:
        faults.append('%s: BITMAPINFOHEADER size %d' % (what, hsize))
    if (bw, bh) != (size, 2 * size):
        faults.append('%s: bitmap is %dx%d, want %dx%d' % (what, bw, bh, size, 2 * size))
    if bplanes != 1:
        faults.append('%s: bitmap planes %d' % (what, bplanes))
    if bbits != bits:
        faults.append('%s: bitmap says %d bpp' % (what, bbits))
    if compression != 0:
        faults.append('%s: compressed bitmap' % what)

    palette = (used or 1 << bits) if bits <= 8 else 0
    if bits <= 8 and palette != 1 << bits:
        faults.append('%s: palette of %d colours' % (what, palette))

    xor_stride, and_stride = (size * bits + 31) // 32 * 4, (size + 31) // 32 * 4
    expected = 40 + 4 * palette + (xor_stride + and_stride) * size
    if len(data) != expected:
        faults.append('%s: %d bytes, want %d' % (what, len(data), expected))
    elif bits <= 8:
        faults += transparency_faults(what, data, size, bits, palette, xor_stride, and_stride)
    return faults


def transparency_faults(what, data, size, bits, palette, xor_stride, and_stride):
    """Transparent pixels must be black in the XOR bitmap or they tint the desktop on systems
    that draw palettized icons with the AND/XOR masks."""
    xor = 40 + 4 * palette
    mask = xor + xor_stride * size
    transparent = tinted = 0
    for y in range(size):
        for x in range(size):
            if not data[mask + y * and_stride + x // 8] & (0x80 >> (x % 8)):
                continue
            transparent += 1
            byte = data[xor + y * xor_stride + (x if bits == 8 else x // 2)]
            index = byte if bits == 8 else (byte >> 4 if x % 2 == 0 else byte & 15)
            tinted += data[40 + 4 * index:43 + 4 * index] != b'\0\0\0'
    return (['%s: no transparent pixels at all' % what] if transparent == 0 else []) \
        + (['%s: %d transparent pixels are not black' % (what, tinted)] if tinted else [])


def stub_icon(path):
    bitmap = struct.pack('<IiiHHIIiiII', 40, 16, 32, 1, 32, 0, 1024 + 64, 0, 0, 0, 0) + bytes([0, 0x80, 0xff, 0xff]) * 256 + bytes(64)
    with open(path, 'wb') as f:
        f.write(struct.pack('<HHHBBBBHHII', 0, 1, 1, 16, 16, 0, 0, 1, 32, len(bitmap), 22) + bitmap)


COMMANDS = {
    'walk': lambda args: walk(args),
    'checksum-ok': lambda args: checksum_ok(*args),
    'damage-resource': lambda args: damage_resource(*args),
    'edit': lambda args: edit(*args),
    'relocations-clear': lambda args: relocations_clear(*args),
    'ico-images': lambda args: ico_images(*args),
    'check-ico': lambda args: check_ico(*args),
    'stub-icon': lambda args: stub_icon(*args),
}

if __name__ == '__main__':
    if len(sys.argv) < 3 or sys.argv[1] not in COMMANDS:
        sys.exit(__doc__)
    COMMANDS[sys.argv[1]](sys.argv[2:])
