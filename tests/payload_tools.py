#!/usr/bin/env python3
"""The tests' own view of payloads, read with Python's zlib rather than with the packer's
inflater:

    payload_tools.py inflate PAYLOAD          writes the payload's bytes, inflated as one zlib
                                              stream, to standard output
    payload_tools.py chunks-stand-alone PAYLOAD INDEX
                                              fails unless the index matches the payload and
                                              each chunk it lists inflates on its own to its
                                              bytes and their Adler-32
"""
import struct
import sys
import zlib


def inflate(path):
    sys.stdout.buffer.write(zlib.decompress(open(path, 'rb').read()))


def chunks_stand_alone(payload_path, index_path):
    payload, index = open(payload_path, 'rb').read(), open(index_path, 'rb').read()
    whole = zlib.decompress(payload)
    magic, _, count, compressed, inflated = struct.unpack_from('<4sIIQQ', index)
    if magic != b'JIDX' or compressed != len(payload) or inflated != len(whole) \
            or zlib.crc32(index[:-4]) != struct.unpack('<I', index[-4:])[0]:
        sys.exit('%s: the index does not describe %s' % (index_path, payload_path))
    # The last chunk ends where the Adler-32 trailer begins.
    chunks = [struct.unpack_from('<QQI', index, 28 + 20 * i) for i in range(count)] + [(compressed - 4, inflated, 0)]
    for (c0, d0, adler), (c1, d1, _) in zip(chunks, chunks[1:]):
        part = zlib.decompressobj(-15).decompress(payload[c0:c1])
        if part != whole[d0:d1] or zlib.adler32(part) != adler:
            sys.exit('%s: the chunk at %d (inflated %d) does not stand alone' % (payload_path, c0, d0))


COMMANDS = {
    'inflate': lambda args: inflate(*args),
    'chunks-stand-alone': lambda args: chunks_stand_alone(*args),
}

if __name__ == '__main__':
    if len(sys.argv) < 3 or sys.argv[1] not in COMMANDS:
        sys.exit(__doc__)
    COMMANDS[sys.argv[1]](sys.argv[2:])
