#!/usr/bin/env python3
"""Compares two pictures of the effect's panel drawn by different window systems:
panel-compare.py A.png B.png. The controls' text comes in each system's own font, so the
pixels differ and the dialog's width follows the font's average character width; what must
agree is the layout: the same height, and the three flame-colour swatches in the same colours,
order and rows, each at the same place relative to the panel's width (within 1%)."""
import struct
import sys
import zlib

SWATCHES = [(255, 255, 0), (255, 180, 0), (255, 100, 0)]


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def load(path):
    """Width, height and rows of an 8-bit RGB PNG, as the command writes the panel."""
    data = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                raise ValueError(f"{path}: not an 8-bit RGB picture")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, rows, prior = width * 3, [], bytearray(width * 3)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prior[i]
            c = prior[i - 3] if i >= 3 else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 255
        rows.append(line)
        prior = line
    return width, height, rows


def swatches(path):
    width, height, rows = load(path)
    found = []
    for colour in SWATCHES:
        points = [(x, y) for y, row in enumerate(rows) for x in range(width)
                  if tuple(row[3 * x:3 * x + 3]) == colour]
        if not points:
            raise ValueError(f"{path}: no swatch of colour {colour}")
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        found.append((min(xs) / width, max(xs) / width, min(ys), max(ys)))
    return height, found


def main(args):
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        (ha, sa), (hb, sb) = swatches(args[0]), swatches(args[1])
    except (OSError, ValueError, zlib.error) as error:
        print(f"panel-compare: {error}", file=sys.stderr)
        return 1
    if ha != hb:
        print(f"panel-compare: heights differ ({ha} and {hb})", file=sys.stderr)
        return 1
    for colour, a, b in zip(SWATCHES, sa, sb):
        if a[2:] != b[2:] or abs(a[0] - b[0]) > 0.01 or abs(a[1] - b[1]) > 0.01:
            print(f"panel-compare: the swatch {colour} lies elsewhere ({a} and {b})",
                  file=sys.stderr)
            return 1
    if not sa[0][0] < sa[1][0] < sa[2][0]:
        print("panel-compare: the swatches are out of order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
