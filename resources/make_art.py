#!/usr/bin/env python3
"""Draws the plug-in's artwork and writes it as 4-bit BMP files beside this script.

    python3 resources/make_art.py

Everything is drawn here from primitives (rectangles, lines, filled polygons and a
tiny pixel font), so the files can be regenerated at any time: bitmap101.bmp (toolbar
button, 34x34), tsar_mup.bmp / tsar_mdn.bmp (spin arrow, 16x16), icon.bmp (window
icon, 32x32) and about.bmp (about picture, 280x120, 9-colour palette); and
meldrakit-host.png, the window icon at twice its size for the desktop entry.
Standard library only.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16 colours of the standard system palette, in their usual order.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GRAY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)

# The about picture keeps only the nine colours it draws with.
ABOUT_COLOURS = [BLACK, WHITE, SILVER, GRAY, NAVY, BLUE, MAROON, RED, YELLOW]


class Canvas:
    def __init__(self, width, height, fill):
        self.w, self.h = width, height
        self.px = [[fill] * width for _ in range(height)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Filled, inclusive corners."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def polygon(self, pts, c, outline=None):
        """Fills the pixels whose centres lie inside pts (even-odd rule)."""
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            cy = y + 0.5
            xs = []
            for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
                if (ay <= cy < by) or (by <= cy < ay):
                    xs.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(int(round(a)), int(round(b))):
                    self.set(x, y, c)
        if outline is not None:
            for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
                self.line(int(ax), int(ay), int(bx), int(by), outline)

    def blit(self, other, ox, oy, transparent=None):
        for y in range(other.h):
            for x in range(other.w):
                c = other.px[y][x]
                if c != transparent:
                    self.set(ox + x, oy + y, c)

    def text(self, x, y, s, c, scale=1, shadow=None):
        if shadow is not None:
            self.text(x + scale, y + scale, s, shadow, scale)
        for ch in s:
            rows = FONT.get(ch, FONT["?"])
            for ry, row in enumerate(rows):
                for rx, bit in enumerate(row):
                    if bit == "#":
                        self.rect(x + rx * scale, y + ry * scale,
                                  x + rx * scale + scale - 1, y + ry * scale + scale - 1, c)
            x += (len(rows[0]) + 1) * scale
        return x

    def text_width(self, s, scale=1):
        return sum((len(FONT.get(ch, FONT["?"])[0]) + 1) * scale for ch in s) - scale


# A 5x7 pixel font: capitals, digits and the few signs the pictures use.
_GLYPHS = """
A .###. #...# #...# ##### #...# #...# #...#
B ####. #...# #...# ####. #...# #...# ####.
C .###. #...# #.... #.... #.... #...# .###.
D ####. #...# #...# #...# #...# #...# ####.
E ##### #.... #.... ####. #.... #.... #####
F ##### #.... #.... ####. #.... #.... #....
G .###. #...# #.... #.### #...# #...# .####
H #...# #...# #...# ##### #...# #...# #...#
I .###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.
J ..### ...#. ...#. ...#. ...#. #..#. .##..
K #...# #..#. #.#.. ##... #.#.. #..#. #...#
L #.... #.... #.... #.... #.... #.... #####
M #...# ##.## #.#.# #.#.# #...# #...# #...#
N #...# #...# ##..# #.#.# #..## #...# #...#
O .###. #...# #...# #...# #...# #...# .###.
P ####. #...# #...# ####. #.... #.... #....
Q .###. #...# #...# #...# #.#.# #..#. .##.#
R ####. #...# #...# ####. #.#.. #..#. #...#
S .#### #.... #.... .###. ....# ....# ####.
T ##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..
U #...# #...# #...# #...# #...# #...# .###.
V #...# #...# #...# #...# #...# .#.#. ..#..
W #...# #...# #...# #.#.# #.#.# #.#.# .#.#.
X #...# #...# .#.#. ..#.. .#.#. #...# #...#
Y #...# #...# .#.#. ..#.. ..#.. ..#.. ..#..
Z ##### ....# ...#. ..#.. .#... #.... #####
0 .###. #...# #..## #.#.# ##..# #...# .###.
1 ..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.
2 .###. #...# ....# ...#. ..#.. .#... #####
3 ####. ....# ....# .###. ....# ....# ####.
4 ...#. ..##. .#.#. #..#. ##### ...#. ...#.
5 ##### #.... ####. ....# ....# #...# .###.
6 ..##. .#... #.... ####. #...# #...# .###.
7 ##### ....# ...#. ..#.. .#... .#... .#...
8 .###. #...# #...# .###. #...# #...# .###.
9 .###. #...# #...# .#### ....# ...#. .##..
. ..... ..... ..... ..... ..... .##.. .##..
- ..... ..... ..... .###. ..... ..... .....
( ...#. ..#.. .#... .#... .#... ..#.. ...#.
) .#... ..#.. ...#. ...#. ...#. ..#.. .#...
? .###. #...# ....# ...#. ..#.. ..... ..#..
"""
FONT = {" ": ["...", "...", "...", "...", "...", "...", "..."]}
for _line in _GLYPHS.strip().splitlines():
    _ch, *_rows = _line.split()
    FONT[_ch] = _rows


def cube(cv, x, y, size, depth, front, top, side):
    """A cube seen slightly from above and from its right: front square, top, side."""
    cv.rect(x, y + depth, x + size - 1, y + depth + size - 1, front)
    cv.polygon([(x, y + depth), (x + depth, y), (x + depth + size, y), (x + size, y + depth)], top)
    cv.polygon([(x + size, y + depth), (x + size + depth, y), (x + size + depth, y + size),
                (x + size, y + depth + size)], side)
    # dark edges so the cube reads on any background
    cv.line(x, y + depth, x + size - 1, y + depth, BLACK)
    cv.line(x, y + depth, x, y + depth + size - 1, BLACK)
    cv.line(x, y + depth + size - 1, x + size - 1, y + depth + size - 1, BLACK)
    cv.line(x + size - 1, y + depth, x + size - 1, y + depth + size - 1, BLACK)
    cv.line(x, y + depth, x + depth, y, BLACK)
    cv.line(x + depth, y, x + depth + size, y, BLACK)
    cv.line(x + depth + size, y, x + depth + size, y + size, BLACK)
    cv.line(x + size - 1, y + depth, x + depth + size - 1, y, BLACK)
    cv.line(x + size - 1, y + depth + size - 1, x + depth + size, y + size, BLACK)


def flash(cv, cx, cy, r_out, r_in, points, colour, outline):
    import math
    pts = []
    for i in range(points * 2):
        r = r_out if i % 2 == 0 else r_in
        a = math.pi * i / points - math.pi / 2
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    cv.polygon(pts, colour, outline)


def motif(size):
    """The tool's picture: a figure 4 and two cubes meeting at a yellow flash."""
    cv = Canvas(size, size, SILVER)
    s = size / 34.0
    # the figure 4, top left
    cv.text(int(1 * s), int(1 * s), "4", BLACK, scale=max(1, int(round(2 * s))))
    # blue cube on the left, red cube on the right, touching in the middle
    csize, cdepth = int(round(11 * s)), int(round(4 * s))
    cube(cv, int(2 * s), int(15 * s), csize, cdepth, BLUE, WHITE, NAVY)
    cube(cv, int(17 * s), int(15 * s), csize, cdepth, RED, WHITE, MAROON)
    # the flash where they meet
    flash(cv, 16.5 * s, 22 * s, 7.5 * s, 3.2 * s, 7, YELLOW, BLACK)
    return cv


def arrow(colour):
    """16x16 raised grey button face with a left-right double arrow."""
    cv = Canvas(16, 16, SILVER)
    cv.line(0, 0, 14, 0, WHITE)
    cv.line(0, 0, 0, 14, WHITE)
    cv.line(1, 14, 14, 14, GRAY)
    cv.line(14, 1, 14, 14, GRAY)
    cv.line(0, 15, 15, 15, BLACK)
    cv.line(15, 0, 15, 15, BLACK)
    for i in range(4):          # arrow heads, 4 columns each
        cv.line(3 + i, 7 - i, 3 + i, 7 + i, colour)
        cv.line(11 - i, 7 - i, 11 - i, 7 + i, colour)
    cv.line(3, 7, 11, 7, colour)  # shaft
    return cv


def about():
    cv = Canvas(280, 120, SILVER)
    # sunken frame around the whole picture
    cv.line(0, 0, 279, 0, GRAY)
    cv.line(0, 0, 0, 119, GRAY)
    cv.line(0, 119, 279, 119, WHITE)
    cv.line(279, 0, 279, 119, WHITE)
    # the icon with a raised border
    ix, iy = 14, 14
    cv.rect(ix - 2, iy - 2, ix + 33, iy + 33, WHITE)
    cv.rect(ix - 1, iy - 1, ix + 33, iy + 33, GRAY)
    cv.blit(motif(32), ix, iy)
    # name, version, credits
    cv.text(62, 14, "MELDRAKIT", NAVY, scale=3, shadow=GRAY)
    cv.text(64, 42, "VERSION 1.0", BLACK, scale=2)
    cv.text(64, 62, "FOR TRUESPACE 4", MAROON, scale=1)
    cv.line(12, 78, 267, 78, GRAY)
    cv.line(12, 79, 267, 79, WHITE)
    credit = "(C) VANTOREL"
    cv.text((280 - cv.text_width(credit, 2)) // 2, 88, credit, BLUE, scale=2)
    return cv


def write_bmp(path, cv, palette_rgb, index_of):
    """4 bits per pixel, uncompressed, bottom-up rows padded to 4 bytes."""
    row_bytes = ((cv.w * 4 + 31) // 32) * 4
    pixels = bytearray()
    for y in range(cv.h - 1, -1, -1):
        row = bytearray(row_bytes)
        for x in range(cv.w):
            v = index_of[cv.px[y][x]]
            if x % 2 == 0:
                row[x // 2] |= v << 4
            else:
                row[x // 2] |= v
        pixels += row
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette_rgb)
    offset = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h, 1, 4, 0, len(pixels), 3780, 3780,
                       len(palette_rgb), 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + pixels)


def write_png(path, cv, scale):
    """8-bit RGB, each pixel drawn as a scale x scale block."""
    raw = bytearray()
    for row in cv.px:
        line = bytearray(b"\0")  # no filter
        for c in row:
            line += bytes(VGA16[c]) * scale
        raw += bytes(line) * scale

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", cv.w * scale, cv.h * scale, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def write16(name, cv):
    write_bmp(os.path.join(HERE, name), cv, VGA16, {i: i for i in range(16)})


def main():
    write16("bitmap101.bmp", motif(34))
    write16("tsar_mup.bmp", arrow(BLACK))
    write16("tsar_mdn.bmp", arrow(WHITE))
    write16("icon.bmp", motif(32))
    write_png(os.path.join(HERE, "meldrakit-host.png"), motif(32), 2)
    pic = about()
    used = {c for row in pic.px for c in row}
    assert used <= set(ABOUT_COLOURS), used - set(ABOUT_COLOURS)
    write_bmp(os.path.join(HERE, "about.bmp"), pic, [VGA16[c] for c in ABOUT_COLOURS],
              {c: i for i, c in enumerate(ABOUT_COLOURS)})


if __name__ == "__main__":
    main()
