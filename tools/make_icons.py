#!/usr/bin/env python3
"""Draws the product logo and writes the icon set kept in shell/icons.

The logo is a white "T" on a rounded square whose corners are fully transparent. Every size is
rendered from the geometry itself (8x8 supersampling), not scaled from a bigger picture, so the
small icons stay sharp. Only the standard library is used, and the output is byte-for-byte
reproducible: run it again after changing the drawing and commit what it writes.

    python3 tools/make_icons.py shell/icons
"""

import pathlib
import struct
import sys
import zlib

SUPERSAMPLE = 8
CORNER_RADIUS = 0.22
TOP = (0x2B, 0x3A, 0xB8)     # indigo at the top left
BOTTOM = (0x0E, 0x9F, 0x8E)  # teal at the bottom right
# The letter, as rectangles in unit coordinates: (left, top, right, bottom).
LETTER = [(0.22, 0.22, 0.78, 0.37), (0.425, 0.22, 0.575, 0.80)]


def inside_rounded_square(x, y):
    r = CORNER_RADIUS
    cx = min(max(x, r), 1.0 - r)
    cy = min(max(y, r), 1.0 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_letter(x, y):
    return any(l <= x <= r and t <= y <= b for (l, t, r, b) in LETTER)


def render(size):
    """Straight-alpha RGBA rows, top to bottom."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray()
        for px in range(size):
            shape = 0
            letter = 0
            for sy in range(n):
                y = (py + (sy + 0.5) / n) / size
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    if inside_rounded_square(x, y):
                        shape += 1
                        if inside_letter(x, y):
                            letter += 1
            if shape == 0:
                row += bytes(4)
                continue
            t = ((px + 0.5) + (py + 0.5)) / (2 * size)
            base = [round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM)]
            mix = letter / shape
            rgb = [round(c + (255 - c) * mix) for c in base]
            row += bytes(rgb + [round(255 * shape / (n * n))])
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + row for row in render(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """A Windows icon whose entries are PNG images."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def icns(entries):
    """An Apple icon file: the 'icns' header and one PNG per entry type."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "shell/icons")
    out.mkdir(parents=True, exist_ok=True)
    images = {size: png(size) for size in (16, 32, 48, 128, 256)}
    (out / "32x32.png").write_bytes(images[32])
    (out / "128x128.png").write_bytes(images[128])
    (out / "128x128@2x.png").write_bytes(images[256])
    (out / "icon.ico").write_bytes(ico([(s, images[s]) for s in (16, 32, 48, 256)]))
    (out / "icon.icns").write_bytes(icns([(b"ic07", images[128]), (b"ic08", images[256])]))


if __name__ == "__main__":
    main()
