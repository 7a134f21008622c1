#!/usr/bin/env python3
"""Writes the seed corpus of the pipelines fuzz target (deterministic)."""
import os
import random
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "pipelines")
I32 = lambda *v: struct.pack("<" + "i" * len(v), *v)
DEFAULT_KEY = I32(50, 90) + bytes([0, 255, 255, 0, 180, 255, 0, 100, 255, 0, 0, 0]) + I32(1, 17, 60, 50)


def case(target, quality, w, h, glob, key, frame, count, rect, sdepth, ow, oh, odepth, tail):
    return (bytes([target, quality & 0xFF, w - 1, h - 1]) + glob + key + I32(frame, count) +
            bytes(rect) + bytes([sdepth, ow - 1, oh - 1, odepth]) + tail)


def main():
    os.makedirs(OUT, exist_ok=True)
    rnd = random.Random(7)
    shape = bytes((255 if (x // 6 + y // 6) % 2 else 0) for y in range(24) for x in range(32))
    cases = {}
    for t in range(3):
        for depth in range(3):
            cases[f"defaults-t{t}-d{depth}"] = case(t, 3, 32, 24, I32(1, 2, t == 2), DEFAULT_KEY, 5, 20,
                                                    [2, 2, 30, 22], depth, 32, 24, 1 + t % 2,
                                                    bytes([0, 0]) + shape)
    extremes = [
        ("huge", I32(2**31 - 1, 2**31 - 1) + bytes(12) + I32(2**31 - 1, 2**31 - 1, 2**31 - 1, 2**31 - 1)),
        ("negative", I32(-2**31, -2**31) + bytes(12) + I32(-2**31, -2**31, -2**31, -2**31)),
        ("oblique", I32(200, 45) + bytes(12) + I32(1, 1, 100, 100)),
        ("wavelength0", I32(50, 359) + bytes(12) + I32(1, 0, 60, 50)),
    ]
    for name, key in extremes:
        for t in range(3):
            cases[f"{name}-t{t}"] = case(t, 3, 32, 24, I32(2**31 - 1, 2**31 - 1, 1), key, 2**31 - 1, -1,
                                         [0, 0, 32, 24], 2, 7, 5, 2, bytes([1, 1]) + shape)
    cases["frame-count-zero"] = case(0, 2, 16, 16, I32(1, 0, 0), DEFAULT_KEY, 3, 0, [0, 0, 16, 16], 0, 16, 16, 1, shape)
    cases["empty-rect"] = case(0, 3, 16, 16, I32(1, 2, 0), DEFAULT_KEY, 3, 20, [5, 5, 0, 0], 0, 16, 16, 1, shape)
    for i in range(24):
        cases[f"random-{i:02d}"] = bytes(rnd.randrange(256) for _ in range(rnd.randrange(64, 900)))
    for name, data in cases.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
