#!/usr/bin/env python3
"""Draws the launcher's icons (the page's dragon pictures: draw_dragons.py).

Everything is drawn from the same few shapes, rasterised here and written as
PNG with zlib, so the pictures can be rebuilt without any image tools:

  icons/32x32.png, icons/128x128.png, icons/128x128@2x.png  (app icon)
  icons/icon.icns, icons/icon.ico                           (the same, bundled)

Run: python3 icons/draw_icons.py   (writes next to this file)
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- shapes
# The dragon, facing right, in a unit square (x right, y down).

BODY = (0.47, 0.62, 0.21, 0.12, math.radians(-18))  # ellipse: cx, cy, rx, ry, angle
POLYGONS = [
    # neck
    [(0.56, 0.56), (0.62, 0.40), (0.67, 0.33), (0.74, 0.37), (0.68, 0.47), (0.66, 0.60)],
    # head with the snout to the right
    [(0.63, 0.33), (0.70, 0.27), (0.80, 0.28), (0.88, 0.33), (0.86, 0.37), (0.77, 0.38), (0.68, 0.41)],
    # two horns
    [(0.66, 0.31), (0.60, 0.19), (0.71, 0.28)],
    [(0.71, 0.29), (0.72, 0.17), (0.76, 0.28)],
    # the wing, raised: a leading edge to the tip, then the trailing edge
    # scalloped between three finger tips
    [(0.44, 0.55), (0.58, 0.50), (0.57, 0.38), (0.50, 0.27), (0.40, 0.20), (0.22, 0.14),
     (0.33, 0.27), (0.26, 0.38), (0.38, 0.40), (0.33, 0.51)],
    # tail, ending in a spade
    [(0.32, 0.60), (0.22, 0.66), (0.16, 0.74), (0.13, 0.81), (0.19, 0.77), (0.25, 0.70), (0.34, 0.68)],
    [(0.17, 0.74), (0.07, 0.80), (0.10, 0.87), (0.19, 0.82)],
    # legs
    [(0.39, 0.66), (0.36, 0.82), (0.43, 0.83), (0.47, 0.69)],
    [(0.55, 0.66), (0.56, 0.82), (0.63, 0.83), (0.62, 0.64)],
]
EYE = (0.775, 0.315, 0.018)  # circle cut out of the head


def in_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def in_ellipse(x, y, e):
    cx, cy, rx, ry, a = e
    dx, dy = x - cx, y - cy
    u = dx * math.cos(a) + dy * math.sin(a)
    v = -dx * math.sin(a) + dy * math.cos(a)
    return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0


def in_dragon(x, y):
    ex, ey, er = EYE
    if (x - ex) ** 2 + (y - ey) ** 2 <= er * er:
        return False
    return in_ellipse(x, y, BODY) or any(in_polygon(x, y, p) for p in POLYGONS)


def rounded_rect_distance(x, y, half, radius):
    """Signed distance from a square centred at 0.5 with rounded corners (negative inside)."""
    qx = abs(x - 0.5) - (half - radius)
    qy = abs(y - 0.5) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


# ---------------------------------------------------------------- PNG

def png(width, height, rgba):
    """8-bit RGBA PNG, rows top to bottom, straight alpha."""
    raw = bytearray()
    stride = width * 4
    for row in range(height):
        raw.append(0)
        raw += rgba[row * stride:(row + 1) * stride]

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


# ---------------------------------------------------------------- app icon

ICON_BG_TOP = (0x24, 0x2A, 0x34)
ICON_BG_BOTTOM = (0x12, 0x14, 0x19)
ICON_RIM = (0x2F, 0x8F, 0xE8)
ICON_DRAGON = (0xFF, 0xFF, 0xFF)


def icon_sample(x, y, size):
    """Colour (r, g, b, a) of one point of the app icon, or None outside it."""
    half, radius = 0.5, 0.2
    d = rounded_rect_distance(x, y, half, radius)
    if d > 0:
        return None
    rim = max(1.0 / size, 0.022)  # about one pixel at 32, thin at larger sizes
    if d > -rim:
        return ICON_RIM
    # the dragon sits a little inside the rim
    inset = 0.08
    dx = (x - inset) / (1 - 2 * inset)
    dy = (y - inset) / (1 - 2 * inset)
    if in_dragon(dx, dy):
        return ICON_DRAGON
    t = y
    return tuple(round(a + (b - a) * t) for a, b in zip(ICON_BG_TOP, ICON_BG_BOTTOM))


def draw_icon(size):
    n = 4 if size <= 128 else 3  # samples per pixel side
    out = bytearray(size * size * 4)
    for py in range(size):
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(n):
                for sx in range(n):
                    c = icon_sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size, size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            i = (py * size + px) * 4
            if a:
                out[i:i + 4] = bytes((round(r / a), round(g / a), round(b / a), round(255 * a / (n * n))))
    return out


def icns(pngs):
    """Apple icon container with PNG entries: {type: png bytes}."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in pngs)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico(pngs):
    """Windows icon container with PNG entries: [(size, png bytes)]."""
    head = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(head) + 16 * len(pngs)
    entries, datas = b"", b""
    for size, data in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        datas += data
        offset += len(data)
    return head + entries + datas


# ---------------------------------------------------------------- main

def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    print(f"wrote {os.path.relpath(path)} ({len(data)} bytes)")


def main():
    sizes = {}
    for size in (16, 32, 48, 128, 256):
        sizes[size] = png(size, size, draw_icon(size))
    write(os.path.join(HERE, "32x32.png"), sizes[32])
    write(os.path.join(HERE, "128x128.png"), sizes[128])
    write(os.path.join(HERE, "128x128@2x.png"), sizes[256])
    write(os.path.join(HERE, "icon.icns"),
          icns([(b"icp5", sizes[32]), (b"ic07", sizes[128]), (b"ic08", sizes[256]), (b"ic13", sizes[256])]))
    write(os.path.join(HERE, "icon.ico"), ico([(s, sizes[s]) for s in (16, 32, 48, 256)]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
