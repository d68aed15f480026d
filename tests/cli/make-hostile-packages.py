#!/usr/bin/env python3
"""Windows Installer packages that wixl cannot make, laid out here from the format's rules,
for the packer's hostile corpus:

    make-hostile-packages.py DIR [NAME...]

writes DIR/NAME.msi for each NAME (all of them by default): a database of a string pool, a
column catalogue and a Property table, with no Summary Information (so bundle wants --force).

    make-hostile-packages.py edit sector-shift-0|no-summary|signature-name-unpacked IN OUT

copies a package with one edit: a header whose sector shift is 0; the Summary Information
stream renamed away; or the \\005DigitalSignature stream's name unpacked, as signing tools
store it (msibuild packs a stream's name as it does a table's).
"""
import struct
import sys

SECTOR_FREE, END_OF_CHAIN, FAT_SECTOR, NO_ENTRY = 0xffffffff, 0xfffffffe, 0xfffffffd, 0xffffffff
MINI_CUTOFF = 4096
INSTALLER_DATABASE = bytes.fromhex('84100c0000000000c000000000000046')      # the root's class


def table_stream_name(table):
    """The compound-file name of a table's stream: two name characters packed into one."""
    def index(c):
        for base, first, last in ((0, '0', '9'), (10, 'A', 'Z'), (36, 'a', 'z')):
            if first <= c <= last:
                return base + ord(c) - ord(first)
        return {'.': 62, '_': 63}.get(c)
    name, i = [0x4840], 0
    while i < len(table):
        a = index(table[i])
        b = index(table[i + 1]) if i + 1 < len(table) else None
        if a is None:
            name.append(ord(table[i]))
            i += 1
        elif b is None:
            name.append(0x4800 + a)
            i += 1
        else:
            name.append(0x3800 + a + (b << 6))
            i += 2
    return name


def compound_file(streams, shift):
    """A compound file of the (name, bytes) streams in its root storage; those under 4096
    bytes go into the mini stream, as the format requires."""
    size = 1 << shift
    pad = lambda data, unit: data + bytes(-len(data) % unit)
    mini, big, starts = b'', [], []
    for _, data in streams:
        if len(data) < MINI_CUTOFF:
            starts.append(len(mini) // 64)
            mini += pad(data, 64)
        else:
            starts.append(sum(len(b) for b in big) // size)
            big.append(pad(data, size))
    dir_sectors = -(-128 * (len(streams) + 1) // size)
    minifat_sectors = -(-4 * (len(mini) // 64) // size)
    mini_sectors = -(-len(mini) // size)
    big_sectors = sum(len(b) for b in big) // size
    others = dir_sectors + minifat_sectors + mini_sectors + big_sectors
    fat_count = 1
    while fat_count * size // 4 < fat_count + others:
        fat_count += 1
    assert fat_count <= 109, 'needs more FAT sectors than the header lists'
    fat, minifat = [SECTOR_FREE] * (fat_count * size // 4), [SECTOR_FREE] * (minifat_sectors * size // 4)

    def chain(table, first, n):
        for i in range(n):
            table[first + i] = first + i + 1 if i + 1 < n else END_OF_CHAIN

    directory_at = fat_count
    minifat_at = directory_at + dir_sectors
    mini_at = minifat_at + minifat_sectors
    big_at = mini_at + mini_sectors
    fat[:fat_count] = [FAT_SECTOR] * fat_count
    chain(fat, directory_at, dir_sectors)
    chain(fat, minifat_at, minifat_sectors)
    chain(fat, mini_at, mini_sectors)

    def entry(name, kind, start, length, right=NO_ENTRY, child=NO_ENTRY, clsid=bytes(16)):
        raw = b''.join(struct.pack('<H', c) for c in name) + b'\0\0'
        return (raw.ljust(64, b'\0') + struct.pack('<HBBIII', len(raw), kind, 1, NO_ENTRY, right, child)
                + clsid + bytes(20) + struct.pack('<IQ', start, length))

    # The streams hang off the root as a chain of right siblings: a degenerate, valid tree.
    entries = [entry([ord(c) for c in 'Root Entry'], 5, mini_at if mini else END_OF_CHAIN, len(mini),
                     child=1 if streams else NO_ENTRY, clsid=INSTALLER_DATABASE)]
    for i, (name, data) in enumerate(streams):
        small = len(data) < MINI_CUTOFF
        units = -(-len(data) // (64 if small else size))
        start = starts[i] + (0 if small else big_at)
        chain(minifat if small else fat, start, units)
        entries.append(entry(name, 2, start if units else END_OF_CHAIN, len(data),
                             right=i + 2 if i + 1 < len(streams) else NO_ENTRY))

    difat = [i for i in range(fat_count)] + [SECTOR_FREE] * (109 - fat_count)
    header = (b'\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' + bytes(16)
              + struct.pack('<HHHHH', 0x3e, 4 if shift == 12 else 3, 0xfffe, shift, 6) + bytes(6)
              + struct.pack('<IIIIIIIII', dir_sectors if shift == 12 else 0, fat_count, directory_at, 0, MINI_CUTOFF,
                            minifat_at if minifat_sectors else END_OF_CHAIN, minifat_sectors, END_OF_CHAIN, 0)
              + struct.pack('<109I', *difat))
    words = lambda table: struct.pack('<%dI' % len(table), *table)
    return (pad(header, size) + words(fat) + pad(b''.join(entries), size) + words(minifat)
            + pad(mini, size) + b''.join(big))


def package(rows, code_page=1252, unused_strings=0):
    """A database whose Property table holds the (name, value) rows, as code page bytes."""
    strings, numbers = [], {}
    wide = len(rows) > 30000         # past 65,535 strings a cell takes three bytes

    def ref(s):
        if not s:
            return 0
        if s not in numbers:
            strings.append(s)
            numbers[s] = len(strings)
        return numbers[s]

    def cells(values):
        return b''.join(struct.pack('<I', v)[:3 if wide else 2] for v in values)

    integer = lambda v: struct.pack('<H', v ^ 0x8000)
    columns = (cells([ref(b'Property'), ref(b'Property')]) + integer(1) + integer(2)
               + cells([ref(b'Property'), ref(b'Value')]) + integer(0x2d48) + integer(0x0f00))
    keys = cells([ref(name) for name, _ in rows])
    values = cells([ref(value) for _, value in rows])
    pool = b''.join([struct.pack('<I', code_page | (0x80000000 if wide else 0))]
                    + [struct.pack('<HH', len(s), 1) if len(s) < 0x10000 else struct.pack('<HHI', 0, 1, len(s))
                       for s in strings] + [bytes(4 * unused_strings)])
    streams = [(table_stream_name('_StringPool'), pool), (table_stream_name('_StringData'), b''.join(strings)),
               (table_stream_name('_Columns'), columns), (table_stream_name('Property'), keys + values)]
    total = sum(len(data) for _, data in streams)
    return compound_file(streams, 12 if total > 4000000 else 9)


def product(name, manufacturer=b'Jor', **extra):
    return package([(b'ProductName', name), (b'Manufacturer', manufacturer), (b'ProductVersion', b'1.2.3')], **extra)


PACKAGES = {
    'control-characters': lambda: product(b'Jor\x1b]0;owned\x07\x1b[2J\rProductCode: {forged}\nstream: complete'),
    'shift-jis': lambda: product('ジョー セットアップ'.encode('cp932'), '株式会社'.encode('cp932'), code_page=932),
    'cyrillic': lambda: product('Джор'.encode('cp1251'), 'Компания'.encode('cp1251'), code_page=1251),
    'unknown-code-page': lambda: product(b'Jor', code_page=4242),
    'nul-in-name': lambda: product(b'Jor\0Hidden'),
    'name-70k': lambda: product(b'x' * 70000),
    'name-1.6m': lambda: product(b'x' * 1600000),
    'empty-pool-64m': lambda: package([(b'ProductName', b'Jor')], unused_strings=64 << 18),
    'names-2m': lambda: package([(b'ProductName', b'Jor')] + [(b'P%d' % i, b'') for i in range(2000000)]),
}

def edited(what, data):
    data = bytearray(data)
    if what == 'sector-shift-0':
        data[30:32] = bytes(2)
    elif what == 'no-summary':
        data[data.index('\x05SummaryInformation'.encode('utf-16-le'))] = ord('X')
    elif what == 'signature-name-unpacked':
        packed = '\x05\u430d\u432a\u4137\u3f2f\u42ac\u4131\u4637\u4235'.encode('utf-16-le')
        entry, name = data.index(packed), '\x05DigitalSignature\0'.encode('utf-16-le')
        data[entry:entry + 64] = name.ljust(64, b'\0')
        data[entry + 64:entry + 66] = len(name).to_bytes(2, 'little')
    else:
        sys.exit(__doc__)
    return data


if __name__ == '__main__':
    if sys.argv[1] == 'edit':
        data = edited(sys.argv[2], open(sys.argv[3], 'rb').read())
        with open(sys.argv[4], 'wb') as f:
            f.write(data)
        sys.exit()
    for name in sys.argv[2:] or PACKAGES:
        with open('%s/%s.msi' % (sys.argv[1], name), 'wb') as f:
            f.write(PACKAGES[name]())
