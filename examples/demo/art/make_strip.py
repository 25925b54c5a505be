#!/usr/bin/env python3
"""Lays frames of the demo side by side, each shrunk by a whole factor, into one PNG strip.

    python3 examples/demo/art/make_strip.py OUT.png FRAME.png [FRAME.png ...] [--shrink 4]

The frames are 8-bit RGB or RGBA PNGs of one size (the screenshots of `corvane demo`); the strip
is RGB. Only the standard library is used.
"""

import struct
import sys
import zlib


def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit, non-interlaced RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    pos, idat, header = 8, bytearray(), None
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise SystemExit(f"{path}: only 8-bit RGB or RGBA PNGs without interlacing")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(bytes(idat))
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        prev = line
        rows.append(bytes(line) if bpp == 3 else
                    bytes(v for k, v in enumerate(line) if k % 4 != 3))
    return width, height, rows


def shrink(width, height, rows, n):
    """The image averaged over n x n blocks."""
    out = []
    for by in range(height // n):
        sums = [0] * (width // n * 3)
        for y in range(by * n, by * n + n):
            row = rows[y]
            for bx in range(width // n):
                base = bx * n * 3
                for k in range(3):
                    sums[bx * 3 + k] += sum(row[base + k:base + n * 3:3])
        out.append(bytes(s // (n * n) for s in sums))
    return width // n, height // n, out


def write_png(path, width, height, rows):
    def chunk(tag, body):
        return (struct.pack(">I", len(body)) + tag + body +
                struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    n = 4
    if "--shrink" in argv:
        i = argv.index("--shrink")
        n = int(argv[i + 1])
        del argv[i:i + 2]
    if len(argv) < 3:
        raise SystemExit(__doc__)
    out, frames = argv[1], [shrink(*read_png(p), n) for p in argv[2:]]
    width, height = frames[0][0], frames[0][1]
    if any(f[0] != width or f[1] != height for f in frames):
        raise SystemExit("the frames differ in size")
    gap = bytes([24, 24, 30]) * 4
    rows = [gap.join(f[2][y] for f in frames) for y in range(height)]
    write_png(out, len(rows[0]) // 3, height, rows)


if __name__ == "__main__":
    main(sys.argv)
