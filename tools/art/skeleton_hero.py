#!/usr/bin/env python3
"""Draws the atlas page of the skeleton test game's hero (tests/SkeletonGame/game/data/hero.png): a torso, a head,
an arm and a striped flag for the mesh, on a 64 x 64 page whose regions hero.atlas lists. Plain Python (zlib)."""
import os
import struct
import sys
import zlib

W = H = 64
px = [[(0, 0, 0, 0)] * W for _ in range(H)]


def box(x0, y0, w, h, fill, outline=None):
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            edge = x in (x0, x0 + w - 1) or y in (y0, y0 + h - 1)
            px[y][x] = outline if (edge and outline) else fill


# torso: 16 x 32 at (0, 0), orange with a yellow belt
box(0, 0, 16, 32, (224, 128, 32, 255), (96, 40, 0, 255))
box(1, 22, 14, 3, (250, 220, 60, 255))
# head: 16 x 16 at (16, 0), green with eyes and a mouth
box(16, 0, 16, 16, (64, 192, 64, 255), (0, 80, 0, 255))
box(19, 4, 3, 3, (255, 255, 255, 255))
box(26, 4, 3, 3, (255, 255, 255, 255))
box(20, 5, 1, 1, (0, 0, 0, 255))
box(27, 5, 1, 1, (0, 0, 0, 255))
box(20, 11, 8, 2, (160, 0, 0, 255))
# arm: 8 x 24 at (32, 0), blue with a pale hand at its lower end
box(32, 0, 8, 24, (48, 96, 224, 255), (0, 24, 96, 255))
box(33, 18, 6, 5, (255, 210, 170, 255))
# flag: 32 x 16 at (0, 32), red and white stripes
for x in range(32):
    colour = (220, 30, 30, 255) if (x // 4) % 2 == 0 else (245, 245, 245, 255)
    for y in range(32, 48):
        px[y][x] = colour
for x in range(32):
    px[32][x] = px[47][x] = (60, 0, 0, 255)
for y in range(32, 48):
    px[y][0] = px[y][31] = (60, 0, 0, 255)


def png(rows):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "tests", "SkeletonGame", "game", "data", "hero.png")
with open(out, "wb") as f:
    f.write(png(px))
