#!/usr/bin/env python3
"""Draws Tarmikon's tray icon and writes it as a Windows .ico file.

The picture: a blue rounded square holding the four corners of a selection frame and an arrow
pointing up (a shot going out). Drawn from one geometry on a 16-unit grid at every size the
notification area and the high-DPI settings ask for, with 8x8 supersampling for smooth edges.
Every size is a 32-bit image with alpha (BMP entries; the 256-pixel one is PNG, as Windows
stores large icons). The output is the same for the same input, byte for byte.

usage: make_tray_icon.py OUTPUT.ico
"""

import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
SUPERSAMPLE = 8

TOP = (0x2F, 0x80, 0xED)  # background, top of the gradient
BOTTOM = (0x1B, 0x4F, 0xA8)  # background, bottom
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y):
    left, top, right, bottom, radius = 0.5, 0.5, 15.5, 15.5, 3.0
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_corners(x, y):
    """The four corners of the selection frame: L shapes 4 units long and 1 unit thick."""
    inset, arm, thick = 2.0, 4.0, 1.0
    for fx in (False, True):
        for fy in (False, True):
            px = 16.0 - x if fx else x
            py = 16.0 - y if fy else y
            horizontal = inset <= px <= inset + arm and inset <= py <= inset + thick
            vertical = inset <= px <= inset + thick and inset <= py <= inset + arm
            if horizontal or vertical:
                return True
    return False


def in_arrow(x, y):
    """An arrow pointing up: a shaft 2 units wide and a head 7 units wide."""
    if 7.0 <= x <= 9.0 and 7.0 <= y <= 12.0:
        return True
    apex_y, base_y, half = 3.5, 7.5, 3.5
    if apex_y <= y <= base_y:
        reach = half * (y - apex_y) / (base_y - apex_y)
        return abs(x - 8.0) <= reach
    return False


def render(size):
    """Rows of (r, g, b, a) from the top, premultiplied nowhere (plain alpha)."""
    rows = []
    n = SUPERSAMPLE
    scale = 16.0 / size
    for py in range(size):
        row = []
        for px in range(size):
            covered = 0
            white = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) * scale
                    y = (py + (sy + 0.5) / n) * scale
                    if in_rounded_square(x, y):
                        covered += 1
                        if in_corners(x, y) or in_arrow(x, y):
                            white += 1
            if covered == 0:
                row.append((0, 0, 0, 0))
                continue
            t = (py + 0.5) / size
            background = [round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3)]
            share = white / covered
            colour = [round(background[i] + (WHITE[i] - background[i]) * share) for i in range(3)]
            alpha = round(255 * covered / (n * n))
            row.append((colour[0], colour[1], colour[2], alpha))
        rows.append(row)
    return rows


def bmp_entry(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:  # transparent where alpha is not read
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def png_entry(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_entry(size, rows) if size >= 256 else bmp_entry(size, rows)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + entries + b"".join(data for _, data in images))


if __name__ == "__main__":
    main()
