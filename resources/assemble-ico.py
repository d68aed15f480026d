#!/usr/bin/env python3
"""Assembles the launcher's .ico from the samples that make-icon.sh leaves in WORK:

    assemble-ico.py WORK OUTPUT.ico

WORK holds icon256.png, and for 48, 32, 24 and 16 px: rgbaSIZE.raw (straight RGBA),
alphaSIZE.raw (one byte a pixel, thresholded) and rgbSIZE_15.raw / rgbSIZE_255.raw (RGB
quantized to at most 15 or 255 colours). The group is written in this order: 48, 32, 24
and 16 px at 4 bits, the same at 8 bits, then 256 px as PNG and 48, 32, 24 and 16 px at 32
bits.
"""

import os
import struct
import sys

SIZES = (48, 32, 24, 16)


def slurp(path):
    with open(path, "rb") as f:
        return f.read()


def bottom_up(size):
    return range(size - 1, -1, -1)


def and_mask(size, alpha):
    """1 bit per pixel, bottom-up, rows padded to 32 bits: a set bit lets the screen show."""
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for y in bottom_up(size):
        row = bytearray(stride)
        for x in range(size):
            if alpha[y * size + x] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return bytes(mask)


def bitmap_header(size, bits, image_bytes, palette_colours):
    # Height counts the XOR and the AND bitmap together, as icons require.
    return struct.pack("<IIIHHIIIIII", 40, size, size * 2, 1, bits, 0, image_bytes, 0, 0,
                       palette_colours, 0)


def palettized_entry(work, size, bits):
    colours = 15 if bits == 4 else 255
    rgb = slurp(os.path.join(work, f"rgb{size}_{colours}.raw"))
    alpha = slurp(os.path.join(work, f"alpha{size}.raw"))

    # Index 0 is black for the transparent pixels, so the XOR bitmap leaves the screen
    # alone where the AND mask lets it through; the rest in order of first use.
    palette = [(0, 0, 0)]
    index = {(0, 0, 0): 0}
    pixels = []
    for i in range(size * size):
        if alpha[i] < 128:
            pixels.append(0)
            continue
        key = tuple(rgb[i * 3:i * 3 + 3])
        if key not in index:
            index[key] = len(palette)
            palette.append(key)
        pixels.append(index[key])

    entries = 1 << bits
    if len(palette) > entries:
        sys.exit(f"assemble-ico.py: {size}px at {bits} bpp needs {len(palette)} colours")
    palette += [(0, 0, 0)] * (entries - len(palette))
    palette_bytes = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)

    stride = (size * bits + 31) // 32 * 4
    xor = bytearray()
    for y in bottom_up(size):
        row = bytearray(stride)
        for x in range(size):
            p = pixels[y * size + x]
            if bits == 8:
                row[x] = p
            else:
                # DIBs want the left pixel of each pair in the high nibble.
                row[x // 2] |= p << 4 if x % 2 == 0 else p
        xor += row

    mask = and_mask(size, alpha)
    return (bitmap_header(size, bits, len(xor) + len(mask), 16 if bits == 4 else 0)
            + palette_bytes + bytes(xor) + mask)


def truecolour_entry(work, size):
    rgba = slurp(os.path.join(work, f"rgba{size}.raw"))
    alpha = slurp(os.path.join(work, f"alpha{size}.raw"))
    xor = bytearray()
    for y in bottom_up(size):
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            xor += bytes((b, g, r, a))

    mask = and_mask(size, alpha)
    return bitmap_header(size, 32, len(xor) + len(mask), 0) + bytes(xor) + mask


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: assemble-ico.py WORK OUTPUT.ico")
    work, out = sys.argv[1], sys.argv[2]

    images = []
    for bits in (4, 8):
        images += [(size, bits, palettized_entry(work, size, bits)) for size in SIZES]
    images.append((256, 32, slurp(os.path.join(work, "icon256.png"))))
    images += [(size, 32, truecolour_entry(work, size)) for size in SIZES]

    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    data = b""
    for size, bits, image in images:
        dimension = 0 if size >= 256 else size
        colour_count = 16 if bits == 4 else 0
        directory += struct.pack("<BBBBHHII", dimension, dimension, colour_count, 0, 1, bits,
                                 len(image), offset)
        data += image
        offset += len(image)

    with open(out + ".tmp", "wb") as f:
        f.write(directory + data)
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
