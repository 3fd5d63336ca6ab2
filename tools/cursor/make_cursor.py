#!/usr/bin/env python3
"""Draws the region overlay's cross-hair cursor and writes it as a .cur file.

A 32x32 cursor, 32 bits per pixel with alpha, hot spot (15, 14): two white lines one pixel wide
(column 15, rows 4..24; row 14, columns 5..25) crossing at the hot spot, each edged on both
sides and capped at both ends by a one-pixel dark blue-grey outline with half-transparent cap
corners; where the lines cross the white runs through the other line's outline. The white shades
from 255 at the top and left ends to 239 at the bottom and right ends, and a soft black shadow
falls up to four pixels to the right of and below the cross.

usage: make_cursor.py OUTPUT.cur
"""

import struct
import sys

SIZE = 32
HOT_X, HOT_Y = 15, 14
V_COL, V_TOP, V_BOTTOM = 15, 4, 24  # the vertical line
H_ROW, H_LEFT, H_RIGHT = 14, 5, 25  # the horizontal line
OUTLINE = (31, 34, 51)
CORNER_ALPHA = 128
SHADOW_ALPHA = 73  # the darkest shadow pixel
SHADOW_REACH = 4   # pixels to the right and below


def white_level(x, y):
    """The white's level: 255 at the top and left ends, 239 at the bottom and right ends."""
    on_vertical = x == V_COL and V_TOP <= y <= V_BOTTOM
    on_horizontal = y == H_ROW and H_LEFT <= x <= H_RIGHT
    fractions = []
    if on_vertical:
        fractions.append((y - V_TOP) / (V_BOTTOM - V_TOP))
    if on_horizontal:
        fractions.append((x - H_LEFT) / (H_RIGHT - H_LEFT))
    if not fractions:
        return None
    return round(255 - 16 * sum(fractions) / len(fractions))


def outline_alpha(x, y):
    """The outline's alpha at (x, y): 255 on edges and caps, half at cap corners, else 0."""
    alpha = 0
    # Vertical line: edges in the columns beside it, caps above and below.
    if x in (V_COL - 1, V_COL + 1) and V_TOP <= y <= V_BOTTOM:
        alpha = 255
    elif x == V_COL and y in (V_TOP - 1, V_BOTTOM + 1):
        alpha = 255
    elif x in (V_COL - 1, V_COL + 1) and y in (V_TOP - 1, V_BOTTOM + 1):
        alpha = max(alpha, CORNER_ALPHA)
    # Horizontal line.
    if y in (H_ROW - 1, H_ROW + 1) and H_LEFT <= x <= H_RIGHT:
        alpha = 255
    elif y == H_ROW and x in (H_LEFT - 1, H_RIGHT + 1):
        alpha = 255
    elif y in (H_ROW - 1, H_ROW + 1) and x in (H_LEFT - 1, H_RIGHT + 1):
        alpha = max(alpha, CORNER_ALPHA)
    return alpha


def shape_alpha(x, y):
    """How much of the cross (white and outline) covers (x, y), 0..255."""
    if not (0 <= x < SIZE and 0 <= y < SIZE):
        return 0
    if white_level(x, y) is not None:
        return 255
    return outline_alpha(x, y)


def shadow_alpha(x, y):
    """The shadow below (x, y): the cross moved 1..4 pixels right and down, fading with
    distance."""
    best = 0
    for dx in range(SHADOW_REACH + 1):
        for dy in range(SHADOW_REACH + 1):
            if dx == 0 and dy == 0:
                continue
            distance = max(dx, dy)
            weight = SHADOW_ALPHA * (SHADOW_REACH + 1 - distance) / SHADOW_REACH
            best = max(best, weight * shape_alpha(x - dx, y - dy) / 255)
    return min(SHADOW_ALPHA, round(best))


def over(top, bottom):
    """Straight-alpha `top` over `bottom`, both (r, g, b, a)."""
    ta = top[3] / 255
    ba = bottom[3] / 255
    a = ta + ba * (1 - ta)
    if a == 0:
        return (0, 0, 0, 0)
    colour = tuple(round((top[i] * ta + bottom[i] * ba * (1 - ta)) / a) for i in range(3))
    return colour + (round(a * 255),)


def pixel(x, y):
    level = white_level(x, y)
    if level is not None:
        return (level, level, level, 255)
    shadow = (0, 0, 0, shadow_alpha(x, y))
    alpha = outline_alpha(x, y)
    if alpha:
        return over(OUTLINE + (alpha,), shadow)
    return shadow


def cursor_file():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
        bits = 0
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits |= 1 << (31 - x)  # transparent where nothing is drawn
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, HOT_X, HOT_Y, len(image), 6 + 16)
    return directory + entry + image


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(cursor_file())


if __name__ == "__main__":
    main()
