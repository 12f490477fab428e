#!/usr/bin/env python3
"""Derives the finished night-sky picture region by region, independently of the drawing
code, and writes it as an indexed 320 x 200 PNG (one palette entry per colour index).

Regions and their colours:
  moon      the outline of radius 30 (x radius 30, y radius scale(30) = 25 with the mode's
            aspect 213/256) around (178, 48), filled: colour 11; then the same figure around
            (170, 40), filled with 0, which leaves the crescent at the lower right
  ground    x 1..319, y 180..199: colour 8
  horizon   row 179 x 1..319: colour 7; row 178 x 1..319: colour 15
  stars     the large and small glyph tables at their sixteen placement points; the black
            placement line from (180, 0) to (306, 45) blackens (267, 31), the top pixel of the
            large star at (267, 34); every other placement line runs over black only
  dots      fourteen pixels of colour 9
Usage: derive_scene_golden.py OUTPUT.png
"""
import struct
import sys
import zlib

W, H = 320, 200

# The walk of the radius-30 outline, step by step (x, y).
STEPS = [(0, 30), (1, 30), (2, 30), (3, 30), (4, 30), (5, 30), (6, 29), (7, 29), (8, 29),
         (9, 29), (10, 28), (11, 28), (12, 27), (13, 27), (14, 27), (15, 26), (16, 25),
         (17, 25), (18, 24), (19, 23), (20, 22), (21, 21)]


def scale(v):
    return (213 * v + 128) // 256


def outline(cx, cy):
    points = set()
    for x, y in STEPS:
        for sx in (-1, 1):
            for sy in (-1, 1):
                points.add((cx + sx * x, cy + sy * scale(y)))
                points.add((cx + sx * y, cy + sy * scale(x)))
    return points


def disc(cx, cy):
    """The outline with everything between its leftmost and rightmost pixel of each row."""
    rows = {}
    for x, y in outline(cx, cy):
        lo, hi = rows.get(y, (x, x))
        rows[y] = (min(lo, x), max(hi, x))
    return {(x, y) for y, (lo, hi) in rows.items() for x in range(lo, hi + 1)}


LARGE_STAR = {  # (dx, dy): colour
    (0, -3): 1, (0, -2): 9, (-1, -1): 1, (0, -1): 3, (1, -1): 1, (2, -1): 0, (3, -1): 0,
    (-3, 0): 1, (-2, 0): 9, (-1, 0): 3, (0, 0): 11, (1, 0): 3, (2, 0): 9, (3, 0): 1,
    (-1, 1): 1, (0, 1): 3, (1, 1): 1, (0, 2): 9, (0, 3): 1,
}
SMALL_STAR = {(0, -1): 9, (-1, 0): 9, (0, 0): 11, (1, 0): 9, (0, 1): 9}
LARGE_AT = [(7, 4), (157, 56), (167, 14), (267, 34), (192, 98), (54, 26), (110, 100)]
SMALL_AT = [(98, 176), (26, 54), (34, 67), (56, 157), (43, 80), (31, 12), (306, 45), (250, 78),
            (123, 49)]
DOTS = [(67, 123), (123, 67), (48, 29), (29, 167), (67, 45), (245, 145), (200, 115), (178, 100),
        (143, 123), (100, 89), (79, 56), (56, 79), (27, 47), (13, 78)]

# The standard RGBI colours, for viewing; the picture itself is the indices.
RGBI = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]


def picture():
    canvas = [[0] * W for _ in range(H)]
    moon = disc(178, 48)
    shadow = disc(170, 40)
    assert len(moon) == 2419 and len(moon & outline(170, 40)) == 73
    for x, y in moon - shadow:
        canvas[y][x] = 11
    for y in range(180, 200):
        for x in range(1, W):
            canvas[y][x] = 8
    for x in range(1, W):
        canvas[179][x] = 7
        canvas[178][x] = 15
    for glyph, places in ((LARGE_STAR, LARGE_AT), (SMALL_STAR, SMALL_AT)):
        for px, py in places:
            for (dx, dy), colour in glyph.items():
                canvas[py + dy][px + dx] = colour
    canvas[31][267] = 0
    for x, y in DOTS:
        canvas[y][x] = 9
    return canvas


def write_png(path, canvas):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", W, H, 8, 3, 0, 0, 0)  # 8-bit indexed
    palette = b"".join(struct.pack(">I", c)[1:] for c in RGBI)
    raw = b"".join(b"\x00" + bytes(row) for row in canvas)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    canvas = picture()
    counts = {}
    for row in canvas:
        for c in row:
            counts[c] = counts.get(c, 0) + 1
    expected = {0: 56179, 1: 55, 3: 28, 7: 319, 8: 6380, 9: 78, 11: 642, 15: 319}
    assert counts == expected, counts
    write_png(sys.argv[1], canvas)


if __name__ == "__main__":
    main()
