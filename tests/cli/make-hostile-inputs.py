#!/usr/bin/env python3
"""Hostile inputs for the packer, made at test time:

    make-hostile-inputs.py stubs DIR            hand-made 32-bit program images, each built to
                                                crash, exhaust or fool a packer that trusts its
                                                resource tree or section table (a few hundred KB
                                                at most; the name says what each tries)
    make-hostile-inputs.py payloads PAYLOAD DIR junk.bin (bytes between the deflate data and
                                                its Adler-32), endless.bin (deflate data without
                                                its final block, padded with empty blocks),
                                                flipped.bin (a damaged byte) and
                                                big.bin (13 MB that inflate to 2 GB of zeros)
    make-hostile-inputs.py icons DIR            icons that would make a huge launcher or pass for
                                                an image: many entries over one image, a bitmap
                                                entry that claims more than its bitmap, PNG
                                                images of 2^31 x 2^31 pixels and cut off
    make-hostile-inputs.py relocations-clear EXE
                                                fails when a base relocation patches the
                                                image's resource tree
"""
import os
import struct
import sys
import zlib

SECTION_ALIGN, FILE_ALIGN = 0x1000, 0x200
DISCARDABLE, READ, INIT_DATA, CODE, EXECUTE = 0x02000000, 0x40000000, 0x40, 0x20, 0x20000000


def align(n, a):
    return (n + a - 1) // a * a


class Tree:
    """A resource section assembled by hand, so that tables, names and data entries can be
    shared or made to overlap as no resource compiler would."""

    def __init__(self):
        self.buf = bytearray()
        self.fixups = []        # data entries whose address is an offset until the section's RVA is known

    def put(self, data, alignment=4):
        self.buf += bytes(align(len(self.buf), alignment) - len(self.buf))
        at = len(self.buf)
        self.buf += data
        return at

    def reserve_table(self, count):
        return self.put(bytes(16 + 8 * count))

    def fill_table(self, at, entries):
        """entries: (id, target, is_table); an id is a number, or the offset of a name."""
        named = sum(1 for e in entries if e[0][0] == 'name')
        struct.pack_into('<HH', self.buf, at + 12, named, len(entries) - named)
        for i, ((kind, value), target, is_table) in enumerate(entries):
            struct.pack_into('<II', self.buf, at + 16 + 8 * i,
                             (value | 0x80000000) if kind == 'name' else value,
                             (target | 0x80000000) if is_table else target)

    def table(self, entries):
        at = self.reserve_table(len(entries))
        self.fill_table(at, entries)
        return at

    def name(self, text):
        return ('name', self.put(struct.pack('<H', len(text)) + text.encode('utf-16-le'), 2))

    def data_entry(self, data_offset, size):
        at = self.put(bytes(16))
        struct.pack_into('<II', self.buf, at + 4, size, 1252)
        self.fixups.append((at, data_offset))
        return at

    def data(self, payload):
        return self.put(payload, 8)

    def bytes_at(self, rva):
        for at, offset in self.fixups:
            struct.pack_into('<I', self.buf, at, rva + offset)
        return bytes(self.buf)


def num(n):
    return ('id', n)


def simple_tree(tree):
    """An icon-less stub's usual resources: a manifest and version information."""
    root = tree.reserve_table(2)
    manifest = tree.data(b'<assembly manifestVersion="1.0"/>')
    version = tree.data(b'\x16' * 272)
    names = [tree.table([(num(1), tree.table([(num(1033), tree.data_entry(d, s), False)]), True)])
             for d, s in ((version, 272), (manifest, 33))]
    tree.fill_table(root, [(num(16), names[0], True), (num(24), names[1], True)])


def image(sections, rsrc_index, relocations=None, size_of_headers=0x400):
    """sections: (name, data or a Tree, characteristics). Sections follow each other from
    the headers; relocations: (section index, [offsets in it]) patched as HIGHLOW."""
    rvas, rva = [], align(size_of_headers, SECTION_ALIGN)
    for _, data, _ in sections:
        rvas.append(rva)
        size = len(data.buf) if isinstance(data, Tree) else len(data)
        rva = align(rva + max(size, 1), SECTION_ALIGN)
    size_of_image = rva

    raw = []
    for i, (_, data, _) in enumerate(sections):
        raw.append(data.bytes_at(rvas[i]) if isinstance(data, Tree) else data)

    if relocations is not None:
        target, offsets = relocations
        page = rvas[target]
        block = struct.pack('<II', page, 8 + 2 * len(offsets)) + b''.join(struct.pack('<H', 0x3000 | o) for o in offsets)
        reloc = [i for i, s in enumerate(sections) if s[0] == '.reloc'][0]
        raw[reloc] = block + raw[reloc][len(block):]

    out = bytearray(size_of_headers)
    out[0:2] = b'MZ'
    struct.pack_into('<I', out, 0x3c, 0x40)
    out[0x40:0x44] = b'PE\0\0'
    struct.pack_into('<HHIIIHH', out, 0x44, 0x14c, len(sections), 0, 0, 0, 224, 0x0102)
    opt = 0x58
    struct.pack_into('<H', out, opt, 0x10b)
    struct.pack_into('<I', out, opt + 16, rvas[0])                   # entry point
    struct.pack_into('<I', out, opt + 28, 0x400000)                  # image base
    struct.pack_into('<II', out, opt + 32, SECTION_ALIGN, FILE_ALIGN)
    struct.pack_into('<HH', out, opt + 40, 4, 0)                     # OS version
    struct.pack_into('<HH', out, opt + 48, 4, 0)                     # subsystem version
    struct.pack_into('<III', out, opt + 56, size_of_image, size_of_headers, 0)
    struct.pack_into('<HH', out, opt + 68, 2, 0x8140)                # GUI; NX, dynamic base, terminal server aware
    struct.pack_into('<IIIIII', out, opt + 72, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = opt + 96
    struct.pack_into('<II', out, directories + 2 * 8, rvas[rsrc_index], len(raw[rsrc_index]))
    for i, (name, _, _) in enumerate(sections):
        if name == '.reloc' and relocations is not None:
            struct.pack_into('<II', out, directories + 5 * 8, rvas[i], 8 + 2 * len(relocations[1]))

    table = opt + 224
    assert table + 40 * (len(sections) + 1) <= size_of_headers
    for i, (name, _, characteristics) in enumerate(sections):
        struct.pack_into('<8sIIIIIIHHI', out, table + 40 * i, name.encode(), len(raw[i]), rvas[i],
                         align(len(raw[i]), FILE_ALIGN), len(out), 0, 0, 0, 0, characteristics)
        out += raw[i] + bytes(align(len(raw[i]), FILE_ALIGN) - len(raw[i]))
    return bytes(out)


TEXT = ('.text', b'\xc3' * 64, CODE | EXECUTE | READ)


def reloc_section(size=12):
    return ('.reloc', bytes(size), INIT_DATA | READ | DISCARDABLE)


def stub_with(tree, *after):
    return image([TEXT, ('.rsrc', tree, INIT_DATA | READ)] + list(after), 1)


def one_language(tree):
    return tree.table([(num(0), tree.data_entry(tree.data(b'x' * 4), 4), False)])


def rcdata_stub(names):
    """A stub whose one type is RT_RCDATA, with the table of names that names(tree) makes."""
    tree = Tree()
    root = tree.reserve_table(1)
    tree.fill_table(root, [(num(10), names(tree), True)])
    return stub_with(tree)


def shared_data(count, size):
    """One name with `count` languages, all pointing at the same data entry."""
    def names(tree):
        entry = tree.data_entry(tree.data(b'\x42' * size), size)
        return tree.table([(num(1), tree.table([(num(i), entry, False) for i in range(count)]), True)])
    return rcdata_stub(names)


def overlapping_data(count, size):
    """`count` data entries, each over nearly the same bytes, one byte further on."""
    def names(tree):
        data = tree.data(b'\x42' * (size + count))
        return tree.table([(num(1), tree.table([(num(i), tree.data_entry(data + i, size), False) for i in range(count)]), True)])
    return rcdata_stub(names)


def overlapping_names(count):
    """`count` names, each starting one character further into a run of 0x7fff words: every
    one of them 32,767 characters long, all equal, so that sorting them compares in full."""
    def names(tree):
        languages = one_language(tree)
        run = tree.put(struct.pack('<H', 0x7fff) * (0x7fff + 1 + count), 2)
        return tree.table([(('name', run + 2 * i), languages, True) for i in range(count)])
    return rcdata_stub(names)


def rcdata_names(count):
    """`count` distinct RT_RCDATA names, the most a reader takes: one more cannot be added."""
    def names(tree):
        languages = one_language(tree)
        return tree.table([(tree.name('R%05d' % i), languages, True) for i in range(count)])
    return rcdata_stub(names)


def long_names_fanned_out(count):
    """A 65,535-character name used as the type and as every one of `count` names under it."""
    tree = Tree()
    root = tree.reserve_table(1)
    long_name = tree.name('N' * 65535)
    names = tree.table([(long_name, one_language(tree), True)] * count)
    tree.fill_table(root, [(long_name, names, True)])
    return stub_with(tree)


def numbered_types(count):
    """`count` numbered types besides RT_RCDATA, sharing one name and one language table."""
    tree = Tree()
    root = tree.reserve_table(count)
    names = tree.table([(num(1), one_language(tree), True)])
    tree.fill_table(root, [(num(i), names, True) for i in [i for i in range(1, count + 2) if i != 10][:count]])
    return stub_with(tree)


def many_sections(rsrc_last):
    """96 sections, the most Windows loads; with a section that must stay after .rsrc, only
    a 97th could take the payload."""
    tree = Tree()
    simple_tree(tree)
    data = [('.d%02d' % i, b'\x11' * 16, INIT_DATA | READ) for i in range(94)]
    sections = [TEXT] + data + [('.rsrc', tree, INIT_DATA | READ)] if rsrc_last else \
               [TEXT, ('.rsrc', tree, INIT_DATA | READ)] + data
    return image(sections, sections.index(next(s for s in sections if s[0] == '.rsrc')), size_of_headers=0x1200)


def relocated_resources():
    """A base relocation that patches a word inside .rsrc, which the loader would then patch
    wherever the new tree has put other bytes."""
    tree = Tree()
    simple_tree(tree)
    return image([TEXT, ('.rsrc', tree, INIT_DATA | READ), reloc_section()], 1, relocations=(1, [0x20]))


def plain():
    tree = Tree()
    simple_tree(tree)
    return image([TEXT, ('.rsrc', tree, INIT_DATA | READ), reloc_section()], 1, relocations=(0, [0x10]))


STUBS = {
    'plain': plain,
    'shared-data-64k': lambda: shared_data(65535, 65536),
    'shared-data-1m': lambda: shared_data(1000, 1 << 20),
    'overlapping-data': lambda: overlapping_data(4096, 1 << 20),
    'long-names': lambda: long_names_fanned_out(16384),
    'overlapping-names': lambda: overlapping_names(3000),
    'numbered-types': lambda: numbered_types(65535),
    'rcdata-names': lambda: rcdata_names(65535),
    'sections-96': lambda: many_sections(False),
    'sections-96-rsrc-last': lambda: many_sections(True),
    'relocated-resources': relocated_resources,
}

def payloads(payload, directory):
    inflate = zlib.decompressobj()
    inflate.decompress(payload)
    trailer = len(payload) - len(inflate.unused_data)
    with open(directory + '/junk.bin', 'wb') as f:
        f.write(payload[:trailer] + b'\0junk' + payload[trailer:])
    data = zlib.decompress(payload)
    unfinished = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = unfinished.compress(data) + unfinished.flush(zlib.Z_SYNC_FLUSH) + b'\0\0\0\xff\xff' * 1000
    with open(directory + '/endless.bin', 'wb') as f:
        f.write(payload[:2] + body + struct.pack('>I', zlib.adler32(data)))
    flipped = bytearray(payload)
    flipped[len(payload) // 2] ^= 0xff
    with open(directory + '/flipped.bin', 'wb') as f:
        f.write(flipped)

    class Bits:
        def __init__(self):
            self.value, self.count = 0, 0

        def put(self, value, count):
            self.value |= value << self.count
            self.count += count

        def code(self, code, count):        # Huffman codes go in from their top bit
            self.put(int(format(code, '0%db' % count)[::-1], 2), count)

        def match(self):                    # length 258, distance 1, in the fixed code
            self.code(0b11000101, 8)
            self.code(0, 5)

        def bytes(self):
            return self.value.to_bytes((self.count + 7) // 8, 'little')

    # A final fixed-code block: a zero, then one match, which ends on a byte boundary; then
    # eight matches at a time, which do too; then the end of the block.
    head, unit, tail = Bits(), Bits(), Bits()
    head.put(1, 1)
    head.put(1, 2)
    head.code(0b00110000, 8)
    head.match()
    for _ in range(8):
        unit.match()
    tail.code(0, 7)
    with open(directory + '/big.bin', 'wb') as f:
        f.write(b'\x78\x01' + head.bytes() + unit.bytes() * 1000000 + tail.bytes() + bytes(4))


def ico(images, count=None, sizes=None):
    """An .ico of the images, or of `count` entries that all name the first one."""
    count = count or len(images)
    offsets, at = [], 6 + 16 * count
    for data in images:
        offsets.append(at)
        at += len(data)
    entries = b''.join(struct.pack('<BBBBHHII', 16, 16, 0, 0, 1, 32, (sizes or {}).get(i, len(images[i % len(images)])),
                                   offsets[i % len(images)]) for i in range(count))
    return struct.pack('<HHH', 0, 1, count) + entries + b''.join(images)


def png(width, height, complete=True):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    pixels = zlib.compress(b'\0' * (1 + 4 * min(width, 16)) * min(height, 16))
    body = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    return body + (chunk(b'IDAT', pixels) + chunk(b'IEND', b'') if complete else b'')


def bitmap16():
    return struct.pack('<IiiHHIIiiII', 40, 16, 32, 1, 32, 0, 0, 0, 0, 0, 0) + bytes(16 * 16 * 4 + 4 * 16)


ICONS = {
    'one-image-1000-times': lambda: ico([bitmap16() + bytes(1 << 20)], count=1000, sizes={0: len(bitmap16()) + (1 << 20)}),
    'bitmap-claims-more': lambda: ico([bitmap16() + bytes(4096)]),
    'png-2g-pixels': lambda: ico([png(1 << 31, 1 << 31)]),
    'png-cut-off': lambda: ico([png(16, 16, complete=False)]),
}


def relocations_clear(path):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    import pe_tools
    pe_tools.relocations_clear(path)

if __name__ == '__main__':
    if sys.argv[1] == 'stubs':
        for name, make in STUBS.items():
            with open('%s/%s.exe' % (sys.argv[2], name), 'wb') as f:
                f.write(make())
    elif sys.argv[1] == 'icons':
        for name, make in ICONS.items():
            with open('%s/%s.ico' % (sys.argv[2], name), 'wb') as f:
                f.write(make())
    elif sys.argv[1] == 'payloads':
        payloads(open(sys.argv[2], 'rb').read(), sys.argv[3])
    else:
        relocations_clear(sys.argv[2])
