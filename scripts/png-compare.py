#!/usr/bin/env python3
"""Compares PNG (and animated PNG) files by what they hold rather than how it is compressed:
png-compare.py A.png B.png [A2.png B2.png ...]. Every chunk but the image data must be
byte-identical and in the same order; the image data (IDAT, and the frames' fdAT after their
sequence number) must inflate to identical bytes. Two deflate encoders give different streams
for the same filtered rows, so only the inflated rows are compared. Exits 1 naming the first
difference."""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(SIGNATURE):
        raise ValueError(f"{path} is not a PNG file")
    pos, out = 8, []
    while pos < len(data):
        if pos + 8 > len(data):
            raise ValueError(f"{path}: truncated chunk at byte {pos}")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        if len(body) != length or zlib.crc32(kind + body) != crc:
            raise ValueError(f"{path}: bad {kind!r} chunk at byte {pos}")
        out.append((kind, body))
        pos += 12 + length
    return out


def frames(path):
    """The chunks with the image data of each frame joined and inflated."""
    out, pending = [], None
    for kind, body in chunks(path):
        if kind in (b"IDAT", b"fdAT"):
            head, payload = (b"", body) if kind == b"IDAT" else (body[:4], body[4:])
            # A frame's IDAT may be split over several chunks; each fdAT is a frame of its own.
            if pending and kind == b"IDAT" and pending[0] == kind:
                pending[2].append(payload)
                continue
            pending = [kind, head, [payload]]
            out.append(pending)
            continue
        pending = None
        out.append([kind, body, None])
    result = []
    for kind, head, parts in out:
        if parts is None:
            result.append((kind, head))
        else:
            result.append((kind, head + zlib.decompress(b"".join(parts))))
    return result


def main(args):
    if len(args) < 2 or len(args) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    for a, b in zip(args[0::2], args[1::2]):
        try:
            fa, fb = frames(a), frames(b)
        except (OSError, ValueError, zlib.error) as error:
            print(f"png-compare: {error}", file=sys.stderr)
            return 1
        if len(fa) != len(fb):
            print(f"png-compare: {a} has {len(fa)} chunks, {b} {len(fb)}", file=sys.stderr)
            return 1
        for i, ((ka, da), (kb, db)) in enumerate(zip(fa, fb)):
            if ka != kb or da != db:
                print(f"png-compare: {a} and {b} differ in chunk {i} "
                      f"({ka.decode('latin-1')} / {kb.decode('latin-1')})", file=sys.stderr)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
