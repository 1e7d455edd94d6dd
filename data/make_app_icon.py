#!/usr/bin/env python3
"""Draws the application icon: the scalable SVG and the 48/128/256 PNGs of the hicolor theme
from one description of its shapes (stdlib only). Run from this directory:
python3 make_app_icon.py
"""
import struct
import zlib

BLUE = (47, 111, 219)
WHITE = (255, 255, 255)

# In units of the icon's width (0..1).
TILE = (0.06, 0.06, 0.94, 0.94, 0.18)
BUBBLE = (0.20, 0.24, 0.80, 0.66, 0.10)
TAIL = ((0.30, 0.62), (0.46, 0.62), (0.27, 0.80))
DOTS = [(0.35, 0.45), (0.50, 0.45), (0.65, 0.45)]
DOT_R = 0.055


def in_rounded(x, y, rect):
    x0, y0, x1, y1, r = rect
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_triangle(x, y, tri):
    (ax, ay), (bx, by), (cx, cy) = tri

    def side(px, py, qx, qy):
        return (x - qx) * (py - qy) - (px - qx) * (y - qy)

    d1, d2, d3 = side(ax, ay, bx, by), side(bx, by, cx, cy), side(cx, cy, ax, ay)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def colour_at(x, y):
    if not in_rounded(x, y, TILE):
        return None
    for dx, dy in DOTS:
        if (x - dx) ** 2 + (y - dy) ** 2 <= DOT_R * DOT_R:
            return BLUE
    if in_rounded(x, y, BUBBLE) or in_triangle(x, y, TAIL):
        return WHITE
    return BLUE


def png(path, size):
    n = 4  # samples per axis
    rows = []
    for j in range(size):
        row = bytearray(b"\x00")
        for i in range(size):
            r = g = b = a = 0
            for sj in range(n):
                for si in range(n):
                    c = colour_at((i + (si + 0.5) / n) / size, (j + (sj + 0.5) / n) / size)
                    if c:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            if a:
                row += bytes((r // a, g // a, b // a, a * 255 // (n * n)))
            else:
                row += b"\x00\x00\x00\x00"
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 9)))
        f.write(chunk(b"IEND", b""))


def svg(path):
    s = 256

    def rect(box, fill):
        x0, y0, x1, y1, r = box
        return (f'<rect x="{x0 * s:g}" y="{y0 * s:g}" width="{(x1 - x0) * s:g}" '
                f'height="{(y1 - y0) * s:g}" rx="{r * s:g}" fill="{fill}"/>')

    blue = "#%02x%02x%02x" % BLUE
    tail = " ".join(f"{x * s:g},{y * s:g}" for x, y in TAIL)
    dots = "".join(f'<circle cx="{x * s:g}" cy="{y * s:g}" r="{DOT_R * s:g}" fill="{blue}"/>'
                   for x, y in DOTS)
    with open(path, "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" '
                f'viewBox="0 0 {s} {s}">'
                + rect(TILE, blue) + rect(BUBBLE, "#ffffff")
                + f'<polygon points="{tail}" fill="#ffffff"/>' + dots + "</svg>\n")


if __name__ == "__main__":
    name = "io.github.smsdesk.SmsDesk"
    svg(f"icons/{name}.svg")
    for size in (48, 128, 256):
        png(f"icons/{name}-{size}.png", size)
