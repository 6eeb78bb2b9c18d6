#!/usr/bin/python3
"""Writes a test vector sprite (the runner's triangulated vector data, read by sprite_add for ".qns" files and packed
by kxform's vector_sprite directive): a 64 x 64 pixel sprite of two frames with a clip layer, linear and radial
gradients, a repeating bitmap fill from a bitmap item, an outline with anti-aliasing fringes and one collision mask.
Only the Python standard library is needed. It is a developer's tool: the build never runs it; its output is
committed beside the test game that uses it.

    tools/art/vector_sprite.py OUT.qns
"""
import math
import struct
import sys

TWIP = 20  # shape coordinates are twentieths of a pixel
VERSION = 7  # 12-word subshape headers, bitmaps carried in the data


def words(*values):
    out = b""
    for v in values:
        out += struct.pack("<f", v) if isinstance(v, float) else struct.pack("<i", v)
    return out


def colour(r, g, b, a=255):
    return struct.pack("<BBBB", r, g, b, a)


def matrix(a=1.0, b=0.0, c=0.0, d=1.0, tx=0.0, ty=0.0):
    """x' = a x + c y + tx, y' = b x + d y + ty, written row by row as a 3 x 3 matrix."""
    return words(float(a), float(c), float(tx), float(b), float(d), float(ty), 0.0, 0.0, 1.0)


def subshape(fill, line, fill_verts=(), fill_tris=(), line_verts=(), line_tris=(), fill_fringe=(),
             fill_offsets=(), line_fringe=(), line_offsets=()):
    out = words(0, fill, line, len(fill_verts), 0, len(fill_tris), len(line_verts), len(line_tris),
                len(fill_fringe), len(fill_offsets), len(line_fringe), len(line_offsets))
    for x, y in fill_verts:
        out += words(float(x), float(y))
    for t in fill_tris:
        out += words(*t)
    for x, y in line_verts:
        out += words(float(x), float(y))
    for t in line_tris:
        out += words(*t)
    for e in fill_fringe:
        out += words(*e)
    for x, y in fill_offsets:
        out += words(float(x), float(y))
    for e in line_fringe:
        out += words(*e)
    for x, y in line_offsets:
        out += words(float(x), float(y))
    return out


def group(fills, line_colours, subshapes):
    out = words(len(fills), len(line_colours), len(subshapes))
    for f in fills:
        out += f
    for c in line_colours:
        out += c
    for s in subshapes:
        out += s
    return out


def shape(item_id, bounds, groups):
    out = words(1, item_id, *[float(b * TWIP) for b in bounds], len(groups))
    for g in groups:
        out += g
    return out


def solid(c):
    return words(1) + c


def gradient(kind, m, stops):
    out = words(2, kind) + m + words(len(stops))
    for ratio, c in stops:
        out += words(ratio) + c
    return out


def bitmap_fill(kind, bitmap_id, m):
    return words(3, kind, bitmap_id) + m


def rect(x0, y0, x1, y1):
    """A rectangle in twips: 4 vertices, 2 triangles, its outline as fringe edges with outward offsets."""
    verts = [(x0 * TWIP, y0 * TWIP), (x1 * TWIP, y0 * TWIP), (x1 * TWIP, y1 * TWIP), (x0 * TWIP, y1 * TWIP)]
    tris = [(0, 1, 2), (0, 2, 3)]
    fringe = [(0, 1), (1, 2), (2, 3), (3, 0)]
    offsets = [(-0.35, -0.35), (0.35, -0.35), (0.35, 0.35), (-0.35, 0.35)]
    return verts, tris, fringe, offsets


def disc(cx, cy, r, n=32):
    """A disc as a fan around its centre (vertex 0); the rim is the fringe."""
    verts = [(cx * TWIP, cy * TWIP)]
    offsets = [(0.0, 0.0)]
    for i in range(n):
        a = 2 * math.pi * i / n
        verts.append(((cx + r * math.cos(a)) * TWIP, (cy + r * math.sin(a)) * TWIP))
        offsets.append((0.5 * math.cos(a), 0.5 * math.sin(a)))
    tris = [(0, 1 + i, 1 + (i + 1) % n) for i in range(n)]
    fringe = [(1 + i, 1 + (i + 1) % n) for i in range(n)]
    return verts, tris, fringe, offsets


def frame_outline(x0, y0, x1, y1, w):
    """A rectangular outline w pixels wide as line triangles; the outer edge carries the fringe."""
    o = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    i = [(x0 + w, y0 + w), (x1 - w, y0 + w), (x1 - w, y1 - w), (x0 + w, y1 - w)]
    verts = [(x * TWIP, y * TWIP) for x, y in o + i]
    tris = []
    for k in range(4):
        n = (k + 1) % 4
        tris += [(k, n, 4 + n), (k, 4 + n, 4 + k)]
    fringe = [(k, (k + 1) % 4) for k in range(4)]
    offsets = [(-0.35, -0.35), (0.35, -0.35), (0.35, 0.35), (-0.35, 0.35)] + [(0.0, 0.0)] * 4
    return verts, tris, fringe, offsets


def entry(item, depth, clip=0, m=matrix(), mul=(256, 256, 256, 256), add=(0, 0, 0, 0), draws=1):
    return words(draws, item, depth, clip, *mul, *add, 0.0, 0.0, 0.0, 0.0) + m


def mask_runs(width, height, solid_at):
    """Run-length mask bytes: bit 7 the value, bits 0..6 the run length minus 1."""
    bits = [1 if solid_at(x, y) else 0 for y in range(height) for x in range(width)]
    out = bytearray()
    k = 0
    while k < len(bits):
        v, n = bits[k], 1
        while k + n < len(bits) and bits[k + n] == v and n < 128:
            n += 1
        out.append(v << 7 | (n - 1))
        k += n
    return bytes(out)


def build():
    items = []
    # Item 0: an 8 x 8 checker bitmap (raw RGBA pixels, format 6), id 10.
    pixels = b"".join(colour(250, 250, 250) if (x // 2 + y // 2) % 2 == 0 else colour(60, 60, 160)
                      for y in range(8) for x in range(8))
    items.append(words(2, 10, 6, 8, 8, len(pixels), 0, 0) + pixels)
    # Item 1: the clip disc (id 1).
    v, t, f, o = disc(32, 32, 26)
    items.append(shape(1, (6, 58, 6, 58), [group([solid(colour(255, 255, 255))], [], [subshape(0, -1, v, t)])]))
    # Item 2: a square with a linear gradient across it, red to yellow to blue (id 2).
    v, t, f, o = rect(0, 0, 64, 64)
    scale = 32768 / (64 * TWIP)
    lin = gradient(0, matrix(a=scale, d=scale, tx=-16384, ty=-16384),
                   [(0, colour(200, 30, 30)), (128, colour(240, 220, 40)), (255, colour(30, 60, 200))])
    items.append(shape(2, (0, 64, 0, 64), [group([lin], [], [subshape(0, -1, v, t, fill_fringe=f, fill_offsets=o)])]))
    # Item 3: a radial gradient disc, white in the middle to green to clear at the rim (id 3).
    v, t, f, o = disc(32, 32, 30)
    k = 16384 / (30 * TWIP)
    rad = gradient(1, matrix(a=k, d=k, tx=-32 * TWIP * k, ty=-32 * TWIP * k),
                   [(0, colour(255, 255, 255)), (160, colour(40, 180, 60)), (255, colour(40, 180, 60, 0))])
    items.append(shape(3, (2, 62, 2, 62), [group([rad], [], [subshape(0, -1, v, t, fill_fringe=f, fill_offsets=o)])]))
    # Item 4: a band filled with the checker repeated, one bitmap pixel to 3 screen pixels (id 4).
    v, t, f, o = rect(0, 20, 64, 44)
    items.append(shape(4, (0, 64, 20, 44),
                       [group([bitmap_fill(0, 10, matrix(a=1 / (3 * TWIP), d=1 / (3 * TWIP)))], [],
                              [subshape(0, -1, v, t)])]))
    # Item 5: a dark outline two pixels wide, with a fringe on its outer edge (id 5).
    v, t, f, o = frame_outline(1, 1, 63, 63, 2)
    items.append(shape(5, (0, 64, 0, 64), [group([], [colour(20, 20, 20)],
                                                 [subshape(-1, 0, line_verts=v, line_tris=t, line_fringe=f,
                                                           line_offsets=o)])]))
    data = words(-0x80000000) + words(VERSION) + words(len(items))
    for it in items:
        data += it
    # Frame 0: the gradient square; the disc clips the radial disc and the checker band (depths 3 and 4);
    # the outline at depth 5 is drawn unclipped.
    f0 = [entry(2, 1), entry(1, 2, clip=4), entry(3, 3), entry(4, 4), entry(5, 5)]
    # Frame 1: the checker band tinted (red halved, blue raised), the outline and a half-size radial disc.
    f1 = [entry(4, 1, mul=(128, 256, 256, 256), add=(0, 0, 60, 0)),
          entry(3, 2, m=matrix(a=0.5, d=0.5, tx=16 * TWIP, ty=16 * TWIP)),
          entry(5, 3)]
    mask = mask_runs(64, 64, lambda x, y: (x - 32) ** 2 + (y - 32) ** 2 <= 30 * 30)
    data += words(0, 2, 0.0, 64.0 * TWIP, 0.0, 64.0 * TWIP, 1, 64, 64)
    for entries in (f0, f1):
        data += words(len(entries), 0.0, 64.0 * TWIP, 0.0, 64.0 * TWIP)
        for e in entries:
            data += e
    data += words(len(mask)) + mask + b"\0" * ((4 - len(mask) % 4) % 4)
    return data


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(build())


if __name__ == "__main__":
    main()
