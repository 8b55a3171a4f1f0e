#!/usr/bin/env python3
"""Draws the page's two dragon pictures: 145 x 119 RGBA pixel art on a clear
background, one art pixel being 2 x 2 picture pixels.

  page/src/assets/dragon.png      the night dragon: dark grey, cyan-blue highlights
  page/src/assets/dragon-day.png  the day dragon: white, blue accents

The dragon stands facing right with its near wing raised. It is built from a few
shapes on the art grid (thick strokes, ellipses, polygons), then shaded: a rim
light on edges facing up, shade on edges facing down, wing membranes and belly
plates in their own colours, and a one-pixel outline around everything.

Run: python3 icons/draw_dragons.py
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_icons import in_polygon, png  # noqa: E402  (shared with the app icon)

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_ASSETS = os.path.join(HERE, os.pardir, "page", "src", "assets")

PIC_W, PIC_H = 145, 119
CELL = 2
GW, GH = PIC_W // CELL, PIC_H // CELL  # 72 x 59 art pixels

# ---------------------------------------------------------------- shapes
# Art-grid coordinates, x right, y down; the dragon faces right.


def stroke(points, r0, r1=None):
    """A thick polyline whose radius runs from r0 at its start to r1 at its end."""
    r1 = r0 if r1 is None else r1
    lengths = [math.dist(a, b) for a, b in zip(points, points[1:])]
    total = sum(lengths) or 1.0
    segs, done = [], 0.0
    for (a, b), n in zip(zip(points, points[1:]), lengths):
        segs.append((a, b, r0 + (r1 - r0) * done / total, r0 + (r1 - r0) * (done + n) / total))
        done += n

    def inside(x, y):
        for (ax, ay), (bx, by), ra, rb in segs:
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy or 1.0)))
            if math.hypot(x - ax - t * dx, y - ay - t * dy) <= ra + (rb - ra) * t:
                return True
        return False

    return inside


def ellipse(cx, cy, rx, ry, degrees=0.0):
    a = math.radians(degrees)

    def inside(x, y):
        dx, dy = x - cx, y - cy
        u = dx * math.cos(a) + dy * math.sin(a)
        v = -dx * math.sin(a) + dy * math.cos(a)
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0

    return inside


def polygon(pts):
    return lambda x, y: in_polygon(x, y, pts)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


# The near wing, raised over the back: arm, forearm and three fingers with the
# membrane scalloped between the finger tips.
WING_BONES = union(
    stroke([(39, 29), (31, 17)], 1.8, 1.4),  # arm
    stroke([(31, 17), (24, 4)], 1.4, 0.8),  # forearm to the thumb claw
    stroke([(31, 17), (5, 8)], 1.1, 0.5),  # long finger
    stroke([(31, 17), (8, 19)], 1.0, 0.5),  # middle finger
    stroke([(31, 17), (15, 28)], 1.0, 0.5),  # short finger
)
WING = polygon([
    (40, 30), (31, 17), (24, 4), (14, 4), (5, 8),
    (14, 14), (8, 19),  # scallop between the long and the middle finger
    (18, 22), (15, 28),  # scallop between the middle and the short finger
    (25, 26), (36, 33),
])

BODY = union(
    ellipse(34, 39, 13, 8.5, -12),  # trunk
    stroke([(42, 36), (47, 28), (50, 21), (53, 16)], 6.0, 3.6),  # neck, thick at the chest
    ellipse(29, 41, 8, 7),  # haunch
)
HEAD = union(
    ellipse(56, 14, 5.2, 4.2, -8),  # skull
    stroke([(57, 15), (66, 17)], 2.8, 2.2),  # snout
    stroke([(56, 18), (64, 20)], 1.8, 1.4),  # jaw
    stroke([(53, 11), (48, 6), (46, 2)], 1.5, 0.6),  # back horn
    stroke([(56, 10), (55, 5)], 1.2, 0.5),  # front horn
    stroke([(62, 13), (61, 11)], 0.9, 0.6),  # brow ridge
)
TAIL = union(
    stroke([(23, 42), (15, 47), (9, 51), (5, 52), (3, 48)], 4.2, 1.2),
    polygon([(3, 49), (0, 42), (6, 45)]),  # the spade at its tip
)
LEGS = union(
    stroke([(29, 44), (26, 51), (29, 55)], 3.2, 2.2),  # hind leg
    stroke([(26, 56), (33, 56)], 1.4),  # hind foot
    stroke([(45, 39), (46, 46), (50, 50)], 2.4, 1.6),  # fore leg
    stroke([(48, 51), (53, 51)], 1.2),  # fore foot
)
FAR_LEGS = union(
    stroke([(37, 44), (38, 51), (41, 54)], 2.6, 1.8),
    stroke([(39, 55), (44, 55)], 1.2),
)
# Belly plates along the underside of the neck and trunk.
BELLY = union(
    stroke([(43, 41), (47, 33), (51, 25), (54, 19)], 2.0, 1.4),
    stroke([(28, 46), (36, 46), (43, 42)], 1.8),
)
EYE = (58, 13)
NOSTRIL = (65, 16)

SOLID_NEAR = union(BODY, HEAD, TAIL, LEGS)


def classify(x, y):
    """The part of the dragon at an art pixel's centre, nearest first; None outside."""
    if (round(x - 0.5), round(y - 0.5)) == EYE:
        return "eye"
    if (round(x - 0.5), round(y - 0.5)) == NOSTRIL and HEAD(x, y):
        return "outline"
    if WING_BONES(x, y):
        return "bone"
    if WING(x, y):
        return "membrane"
    if SOLID_NEAR(x, y):
        if BELLY(x, y) and not HEAD(x, y):
            return "belly"
        return "body"
    if FAR_LEGS(x, y):
        return "far"
    return None


# ---------------------------------------------------------------- colours

NIGHT = {
    "outline": (0x0B, 0x0D, 0x11),
    "body": (0x3A, 0x40, 0x4C),
    "shade": (0x2A, 0x2F, 0x38),
    "light": (0x5C, 0xD0, 0xF5),
    "belly": (0x4C, 0x56, 0x66),
    "bone": (0x4A, 0x52, 0x60),
    "membrane": (0x1F, 0x6F, 0xB8),
    "membrane-light": (0x2F, 0x8F, 0xE8),
    "far": (0x26, 0x2B, 0x33),
    "eye": (0x8F, 0xF0, 0xFF),
}
DAY = {
    "outline": (0x1E, 0x2C, 0x55),
    "body": (0xFA, 0xFA, 0xFC),
    "shade": (0xD6, 0xDC, 0xEA),
    "light": (0xFF, 0xFF, 0xFF),
    "belly": (0xC4, 0xD8, 0xF4),
    "bone": (0xE8, 0xEC, 0xF4),
    "membrane": (0x2F, 0x8F, 0xE8),
    "membrane-light": (0x6C, 0xB4, 0xF4),
    "far": (0xC8, 0xCF, 0xE0),
    "eye": (0x1B, 0x64, 0xB0),
}


def draw(palette):
    parts = [[classify(cx + 0.5, cy + 0.5) for cx in range(GW)] for cy in range(GH)]

    def part(cx, cy):
        return parts[cy][cx] if 0 <= cx < GW and 0 <= cy < GH else None

    def colour(cx, cy):
        p = part(cx, cy)
        if p is None:
            # A one-pixel outline around the whole figure.
            near = any(part(cx + dx, cy + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            return palette["outline"] if near else None
        if p in ("eye", "outline"):
            return palette[p]
        above, below = part(cx, cy - 1), part(cx, cy + 1)
        if p in ("body", "bone", "belly") and above is None:
            return palette["light"]  # rim light from above
        if p == "membrane":
            # Lighter towards the bones, so the wing reads as stretched skin.
            return palette["membrane-light"] if "bone" in (above, part(cx - 1, cy)) else palette["membrane"]
        if p == "body" and below in (None, "far"):
            return palette["shade"]
        # Where two parts meet, a line in the outline colour keeps them apart.
        if p in ("body", "belly") and above in ("membrane", "bone") and cy > 0:
            return palette["outline"]
        return palette[p]

    out = bytearray(PIC_W * PIC_H * 4)
    ox, oy = (PIC_W - GW * CELL) // 2, PIC_H - GH * CELL
    for cy in range(GH):
        for cx in range(GW):
            c = colour(cx, cy)
            if c is None:
                continue
            for py in range(oy + cy * CELL, oy + (cy + 1) * CELL):
                for px in range(ox + cx * CELL, ox + (cx + 1) * CELL):
                    i = (py * PIC_W + px) * 4
                    out[i:i + 4] = bytes((*c, 255))
    return out


def main():
    os.makedirs(PAGE_ASSETS, exist_ok=True)
    for name, palette in (("dragon.png", NIGHT), ("dragon-day.png", DAY)):
        path = os.path.join(PAGE_ASSETS, name)
        data = png(PIC_W, PIC_H, draw(palette))
        with open(path, "wb") as f:
            f.write(data)
        print(f"wrote {os.path.relpath(path)} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
