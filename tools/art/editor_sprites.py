#!/usr/bin/python3
"""Draws the editor's and the toolkit's sprites into game/data/sprites: one PNG per sprite, its frames side by side
(the strip form kxform cuts with frames=N). The PNGs are the sources of the game; this script only drew their first
versions and is kept to redraw them. It is a developer's tool: the build never runs it. It needs Pillow
(Debian: python3-pil).

    tools/art/editor_sprites.py [--sheet FILE.png]   redraw every sprite; --sheet also writes an enlarged contact
                                                       sheet of all of them for looking over
    tools/art/editor_sprites.py --lines               print the sprite lines of game/data/game.txt
"""
import os
import sys

from PIL import Image, ImageDraw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "game", "data", "sprites")

# The theme: a flat, light look on the room's grey (#C0C0C0).
CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)
ACCENT = (0, 120, 215, 255)          # focus and hover borders
ACCENT_DARK = (0, 84, 153, 255)      # pressed borders
HOVER_FILL = (229, 241, 251, 255)
PRESS_FILL = (204, 228, 247, 255)
SELECT_BORDER = (153, 201, 239, 255)
CONTROL_BORDER = (173, 173, 173, 255)
CONTROL_FILL = (253, 253, 253, 255)
FIELD_BORDER = (138, 138, 138, 255)
DISABLED_BORDER = (204, 204, 204, 255)
DISABLED_FILL = (244, 244, 244, 255)
FACE = (240, 240, 240, 255)          # client areas and panels
PANEL_BORDER = (160, 160, 160, 255)
WINDOW_LINE_ON = (90, 134, 189, 255)
WINDOW_FILL_ON = (255, 255, 255, 255)
WINDOW_LINE_OFF = (150, 150, 150, 255)
WINDOW_FILL_OFF = (234, 234, 234, 255)
GLYPH = (51, 51, 51, 255)
GLYPH_OFF = (170, 170, 170, 255)


def rgba(hex_text, alpha=255):
    v = int(hex_text.lstrip("#"), 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255, alpha)


def new(w, h, fill=CLEAR):
    return Image.new("RGBA", (w, h), fill)


def mix(a, b, t):
    """Colour a moved towards b by t (0..1), alpha included."""
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(4))


def box(w, h, border, fill, round_corners=False):
    """A filled rectangle with a one-pixel border; rounded corners leave the corner pixel clear."""
    im = new(w, h, fill)
    d = ImageDraw.Draw(im)
    d.rectangle([0, 0, w - 1, h - 1], outline=border, fill=fill)
    if round_corners:
        for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
            im.putpixel((x, y), CLEAR)
        for x, y in ((1, 1), (w - 2, 1), (1, h - 2), (w - 2, h - 2)):
            im.putpixel((x, y), mix(fill, border, 0.5))
    return im


def nine(im, cw, ch):
    """Cuts a 3cw x 3ch picture into the toolkit's nine-slice order: top-left, top, top-right, right,
    bottom-right, bottom, bottom-left, left, centre."""
    cells = [(0, 0), (1, 0), (2, 0), (2, 1), (2, 2), (1, 2), (0, 2), (0, 1), (1, 1)]
    return [im.crop((cx * cw, cy * ch, cx * cw + cw, cy * ch + ch)) for cx, cy in cells]


def nine_box(cw, ch, border, fill, round_corners=False):
    return nine(box(3 * cw, 3 * ch, border, fill, round_corners), cw, ch)


def supersample(w, h, draw, factor=8):
    """Draws at `factor` times the size with `draw(ImageDraw, factor)` and shrinks, for anti-aliased shapes."""
    big = new(w * factor, h * factor)
    draw(ImageDraw.Draw(big), factor)
    return big.resize((w, h), Image.BOX)


def over(base, top, at=(0, 0)):
    out = base.copy()
    layer = new(*base.size)
    layer.paste(top, at)
    return Image.alpha_composite(out, layer)


def transpose(frames):
    return [f.transpose(Image.TRANSPOSE) for f in frames]


def flat_colour(im, colour):
    """The picture's shape in one colour, its alpha kept."""
    out = new(*im.size)
    for y in range(im.height):
        for x in range(im.width):
            a = im.getpixel((x, y))[3]
            if a:
                out.putpixel((x, y), colour[:3] + (a * colour[3] // 255,))
    return out


def grey_out(im):
    """A disabled look: the picture in light greys."""
    out = new(*im.size)
    for y in range(im.height):
        for x in range(im.width):
            r, g, b, a = im.getpixel((x, y))
            if a:
                lum = (r * 299 + g * 587 + b * 114) // 1000
                v = 150 + lum * 90 // 255
                out.putpixel((x, y), (v, v, v, a))
    return out


def halo(im, colour=WHITE):
    """The picture over a one-pixel ring of `colour` around its shape (for cursors and badges)."""
    ring = new(*im.size)
    for y in range(im.height):
        for x in range(im.width):
            if im.getpixel((x, y))[3]:
                continue
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    xx, yy = x + dx, y + dy
                    if 0 <= xx < im.width and 0 <= yy < im.height and im.getpixel((xx, yy))[3] > 128:
                        ring.putpixel((x, y), colour)
    return Image.alpha_composite(ring, im)


# --- pixel art ------------------------------------------------------------------------------------------------
PALETTE = {
    ".": CLEAR,
    "K": rgba("#262626"), "D": rgba("#555555"), "G": rgba("#8A8A8A"), "L": rgba("#C8C8C8"),
    "W": WHITE, "w": rgba("#EEF3F8"),
    "B": rgba("#2F74C8"), "b": rgba("#A9CBF0"), "N": rgba("#1C4F8C"), "s": rgba("#DCEAF8"),
    "Y": rgba("#F6CF5A"), "y": rgba("#E2A92C"), "O": rgba("#9C6F12"),
    "R": rgba("#D33A3A"), "r": rgba("#F3A0A0"),
    "P": rgba("#F29BB0"), "p": rgba("#C75C78"),
    "T": rgba("#EFC890"), "t": rgba("#B78646"),
    "E": rgba("#2E9E44"), "e": rgba("#1B6E2C"),
    "M": rgba("#B0B8C0"), "m": rgba("#6E7880"),
}


def art(rows):
    h = len(rows)
    w = len(rows[0])
    im = new(w, h)
    for y, row in enumerate(rows):
        assert len(row) == w, (row, len(row))
        for x, c in enumerate(row):
            im.putpixel((x, y), PALETTE[c])
    return im


def icon_new():
    return art([
        "................",
        "...DDDDDDDD.....",
        "...DWWWWWWDD....",
        "...DWWWWWWDLD...",
        "...DWWWWWWDDDD..",
        "...DWWWWWWWWWD..",
        "...DWWWWWWWWWD..",
        "...DWWWWWWWWWD..",
        "...DWWWWWWWWWD..",
        "...DWWWWWWWWWD..",
        "...DWWWWWWWWWD..",
        "...DWWWWWWWWWD..",
        "...DWWWWWWWWWD..",
        "...DWWWWWWWWWD..",
        "...DDDDDDDDDDD..",
        "................",
    ])


def icon_new_2():
    page = new(16, 16)
    page.paste(icon_new().crop((1, 0, 16, 16)), (0, 0))
    plus = art([
        "..E..",
        "..E..",
        "EEEEE",
        "..E..",
        "..E..",
    ])
    badge = new(16, 16)
    badge.paste(plus, (10, 10))
    return Image.alpha_composite(page, halo(badge))


def icon_open():
    return art([
        "................",
        "................",
        "................",
        ".OOOO...........",
        ".OyyyO..........",
        ".OyyyyOOOOOOOO..",
        ".OyyyyyyyyyyyO..",
        ".OyyyyyyyyyyyO..",
        ".OyyOOOOOOOOOOOO",
        ".OyOYYYYYYYYYYYO",
        ".OyOYYYYYYYYYYO.",
        ".OOYYYYYYYYYYYO.",
        ".OOYYYYYYYYYYO..",
        ".OOOOOOOOOOOOO..",
        "................",
        "................",
    ])


def icon_save():
    return art([
        "................",
        ".NNNNNNNNNNNNN..",
        ".NBBMMMMMMMBBBN.",
        ".NBBMMMMmmMBBBN.",
        ".NBBMMMMmmMBBBN.",
        ".NBBMMMMMMMBBBN.",
        ".NBBBBBBBBBBBBN.",
        ".NBBBBBBBBBBBBN.",
        ".NBWWWWWWWWWWBN.",
        ".NBWWWWWWWWWWBN.",
        ".NBWLLLLLLLLWBN.",
        ".NBWWWWWWWWWWBN.",
        ".NBWLLLLLLLLWBN.",
        ".NBWWWWWWWWWWBN.",
        ".NNNNNNNNNNNNNN.",
        "................",
    ])


def icon_save_as():
    pencil = art([
        "........",
        ".....DD.",
        "....DPPD",
        "...DYYDD",
        "..DYYYD.",
        ".DTYYD..",
        "DDTTD...",
        "DDD.....",
    ])
    layer = new(16, 16)
    layer.paste(pencil, (8, 8))
    return Image.alpha_composite(icon_save(), halo(layer))


def icon_exit():
    return art([
        "................",
        ".DDDDDDDD.......",
        ".DLLLLLLD.......",
        ".DLWWWWLD.......",
        ".DLWWWWLD...R...",
        ".DLWWWWLD...RR..",
        ".DLWWWWLRRRRRRR.",
        ".DLWWWGLRRRRRRRR",
        ".DLWWWWLRRRRRRR.",
        ".DLWWWWLD...RR..",
        ".DLWWWWLD...R...",
        ".DLWWWWLD.......",
        ".DLWWWWLD.......",
        ".DLLLLLLD.......",
        ".DDDDDDDD.......",
        "................",
    ])


def icon_undo():
    return art([
        "................",
        "................",
        "................",
        "....B...........",
        "...BB...........",
        "..BBBBBBBBB.....",
        ".BBBBBBBBBBBB...",
        "..BBBBBBBBBBBB..",
        "...BB......BBB..",
        "....B.......BB..",
        "............BB..",
        "............BB..",
        "...........BBB..",
        "......BBBBBBB...",
        "......BBBBBB....",
        "................",
    ])


def icon_redo():
    return icon_undo().transpose(Image.FLIP_LEFT_RIGHT)


def magnifier(sign):
    lens = art([
        "................",
        "...DDDDD........",
        "..DsssssD.......",
        ".DsssssssD......",
        ".DsssssssD......",
        ".DsssssssD......",
        ".DsssssssD......",
        ".DsssssssD......",
        "..DsssssDD......",
        "...DDDDDDKK.....",
        "........KKKK....",
        ".........KKKK...",
        "..........KKKK..",
        "...........KKKK.",
        "............KKK.",
        "................",
    ])
    for x, y in sign:
        lens.putpixel((x, y), PALETTE["N"])
    return lens


def icon_zoom_in():
    return magnifier([(x, 5) for x in range(3, 8)] + [(5, y) for y in range(3, 8) if y != 5])


def icon_zoom_out():
    return magnifier([(x, 5) for x in range(3, 8)])


def icon_zoom_reset():
    return magnifier([(5, y) for y in range(3, 8)] + [(4, 4), (4, 7), (6, 7)])


def icon_flip_hor():
    """A shape and its mirror image pointing away from a dashed axis."""
    im = new(16, 16)
    d = ImageDraw.Draw(im)
    d.polygon([(6, 2), (6, 13), (1, 8), (1, 7)], fill=PALETTE["B"], outline=PALETTE["N"])
    d.polygon([(9, 2), (9, 13), (14, 8), (14, 7)], fill=PALETTE["s"], outline=PALETTE["N"])
    for y in range(0, 16, 3):
        d.line([(7, y), (7, y + 1)], fill=PALETTE["G"])
        d.line([(8, y), (8, y + 1)], fill=PALETTE["G"])
    return im


def icon_flip_ver():
    return icon_flip_hor().transpose(Image.TRANSPOSE)


def icon_grid():
    im = new(16, 16)
    d = ImageDraw.Draw(im)
    d.rectangle([1, 1, 14, 14], fill=WHITE)
    for v in (1, 5, 10, 14):
        d.line([(v, 1), (v, 14)], fill=PALETTE["D"])
        d.line([(1, v), (14, v)], fill=PALETTE["D"])
    d.rectangle([6, 6, 9, 9], fill=PALETTE["b"])
    return im


def diagonal_tool(regions, size=16, blunt=False):
    """A tool drawn along the diagonal from its tip at the bottom left (1, size - 2) to the top right. `regions`
    is a list of (end of the region along the axis, half width, fill) from the tip on; the border is dark, and a
    blunt tool has a border across its tip too."""
    im = new(size, size)
    tip_x, tip_y = 1, size - 2
    for y in range(size):
        for x in range(size):
            along = ((x - tip_x) + (tip_y - y)) / 2.0
            across = (x - tip_x) - (tip_y - y)
            start = 0.0
            for end, half, fill in regions:
                if start - 0.01 <= along <= end:
                    width = half(along - start) if callable(half) else half
                    if abs(across) <= width:
                        edge = abs(across) > width - 1 or (along >= end - 0.5 and end == regions[-1][0]) \
                            or (blunt and along < 0.75)
                        im.putpixel((x, y), PALETTE["K"] if edge and fill != "K" else PALETTE[fill])
                    break
                start = end
    return im


def scaled(regions, size):
    """Tool regions drawn for 16 pixels, stretched along and across for another size."""
    k = (size - 3) / 13.0
    out = []
    for end, half, fill in regions:
        if callable(half):
            out.append((end * k, half, fill))
        else:
            out.append((end * k, max(1, round(half * k)), fill))
    return out


def tool_pencil(size=16):
    return diagonal_tool(scaled([
        (1.0, lambda a: 0.5, "K"),
        (4.0, lambda a: 0.6 + a * 0.55, "T"),
        (10.5, 2, "Y"),
        (12.0, 2, "M"),
        (13.5, 2, "P"),
    ], size), size)


def tool_eraser(size=16):
    return diagonal_tool(scaled([
        (4.0, 4, "b"),
        (10.0, 4, "P"),
    ], size), size, blunt=True)


def tool_picker(size=16):
    return diagonal_tool(scaled([
        (1.0, lambda a: 0.5, "K"),
        (5.5, 1, "s"),
        (7.0, 2, "m"),
        (11.0, 2, "D"),
        (13.5, 3, "D"),
    ], size), size)


def tool_bucket(size=16):
    """A pail tipped over to the left, paint running from its rim: a square turned by 45 degrees (u, v are the
    turned axes; the open side faces the upper left), its handle over the upper right side."""
    im = new(size, size)
    r = 5 if size < 20 else 7
    cx, cy = (9, 6) if size < 20 else (12, 8)
    for y in range(size):
        for x in range(size):
            u, v = (x - cx) + (y - cy), (x - cx) - (y - cy)
            colour = None
            if -r <= u <= r and -r <= v <= r:
                if u == -r or u >= r - 1 or abs(v) >= r - 1:
                    colour = "K"
                elif u == -r + 1:
                    colour = "B"
                else:
                    colour = "W" if u < 1 else "L"
            elif v == r + 1 and abs(u) <= r - 2 or v == r + 2 and abs(u) <= r - 3:
                colour = "D"
            if colour:
                im.putpixel((x, y), PALETTE[colour])
    # The paint running down from the rim's lower corner, and its drop.
    lx = cx - r
    bottom = cy + r
    paint = [(lx, y) for y in range(cy, bottom + 1)]
    paint += [(x, y) for y in (bottom + 1, bottom + 2) for x in (lx - 1, lx, lx + 1)] + [(lx, bottom + 3)]
    for x, y in paint:
        im.putpixel((x, y), PALETTE["B"])
    rim = [(lx - 1, y) for y in range(cy + 1, bottom + 1)] + [(lx + 1, y) for y in range(cy + 1, bottom + 1)]
    rim += [(lx - 2, bottom + 1), (lx - 2, bottom + 2), (lx + 2, bottom + 1), (lx + 2, bottom + 2)]
    rim += [(lx - 1, bottom + 3), (lx + 1, bottom + 3), (lx, bottom + 4)]
    for x, y in rim:
        if 0 <= x < size and 0 <= y < size and not im.getpixel((x, y))[3]:
            im.putpixel((x, y), PALETTE["N"])
    return im


# --- the sprites ------------------------------------------------------------------------------------------------
def window_frame(line, fill, w, h, top=28, side=5, bottom=5):
    """A whole window: outer line, a frame as wide as the side with the title bar on top, and an inner line
    around the client area (the side pieces serve both edges, so both of their outer columns are lines)."""
    im = new(w, h, fill)
    d = ImageDraw.Draw(im)
    d.rectangle([0, 0, w - 1, h - 1], outline=line)
    d.rectangle([side - 1, top - 1, w - side, h - bottom], outline=line)
    for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        im.putpixel((x, y), CLEAR)
    for x, y in ((1, 1), (w - 2, 1), (1, h - 2), (w - 2, h - 2)):
        im.putpixel((x, y), mix(fill, line, 0.5))
    return im


def window_pieces():
    top, sides, bottom = [], [], []
    for line, fill in ((WINDOW_LINE_ON, WINDOW_FILL_ON), (WINDOW_LINE_OFF, WINDOW_FILL_OFF)):
        im = window_frame(line, fill, 15, 38)
        top += [im.crop((i * 5, 0, i * 5 + 5, 28)) for i in range(3)]
        sides.append(im.crop((0, 28, 5, 33)))
        bottom += [im.crop((i * 5, 33, i * 5 + 5, 38)) for i in range(3)]
    for side in sides:  # one piece serves the left and the right edge
        assert side.transpose(Image.FLIP_LEFT_RIGHT).tobytes() == side.tobytes()
    return top, sides, bottom


def window_buttons():
    """Close, maximise and restore, each normal, hover, pressed and inactive; 40 x 28, drawn at the window's top
    edge, so the first and last rows stay clear for the window's lines."""
    def glyph(kind, colour):
        def draw(d, f):
            cx, cy = 20 * f, 14 * f
            r = 5 * f
            wdt = max(1, int(1.1 * f))
            if kind == "close":
                d.line([(cx - r, cy - r), (cx + r, cy + r)], fill=colour, width=wdt)
                d.line([(cx - r, cy + r), (cx + r, cy - r)], fill=colour, width=wdt)
            elif kind == "max":
                d.rectangle([cx - r, cy - r, cx + r, cy + r], outline=colour, width=wdt)
            else:
                o = 2 * f
                d.line([(cx - r + o, cy - r), (cx + r, cy - r), (cx + r, cy + r - o)], fill=colour, width=wdt)
                d.rectangle([cx - r, cy - r + o, cx + r - o, cy + r], outline=colour, width=wdt)
        return draw

    def crisp(kind, colour):
        # Straight glyphs are drawn on the pixel grid; the cross is anti-aliased.
        if kind == "close":
            return supersample(40, 28, glyph(kind, colour))
        im = new(40, 28)
        d = ImageDraw.Draw(im)
        if kind == "max":
            d.rectangle([15, 9, 24, 18], outline=colour)
        else:
            d.line([(17, 9), (24, 9), (24, 16)], fill=colour)
            d.rectangle([15, 11, 22, 18], outline=colour)
        return im

    frames = []
    for kind in ("close", "max", "restore"):
        hover = rgba("#E81123") if kind == "close" else rgba("#E3E3E3")
        press = rgba("#B50F1C") if kind == "close" else rgba("#CACACA")
        on = WHITE if kind == "close" else GLYPH
        for state in range(4):
            base = new(40, 28)
            if state in (1, 2):
                ImageDraw.Draw(base).rectangle([0, 1, 39, 26], fill=hover if state == 1 else press)
            colour = GLYPH if state == 0 else GLYPH_OFF if state == 3 else on
            frames.append(Image.alpha_composite(base, crisp(kind, colour)))
    return frames


def button_skin():
    looks = [
        (CONTROL_BORDER, CONTROL_FILL),   # normal
        (ACCENT, HOVER_FILL),             # hover
        (ACCENT_DARK, PRESS_FILL),        # pressed
        (ACCENT, CONTROL_FILL),           # selected (pressed last)
        (DISABLED_BORDER, DISABLED_FILL), # disabled
    ]
    frames = []
    for i, (line, fill) in enumerate(looks):
        im = box(12, 12, line, fill, True)
        if i == 3:
            ImageDraw.Draw(im).rectangle([1, 1, 10, 10], outline=SELECT_BORDER)
            for x, y in ((1, 1), (10, 1), (1, 10), (10, 10)):
                im.putpixel((x, y), mix(SELECT_BORDER, ACCENT, 0.5))
        frames += nine(im, 4, 4)
    return frames


def menustrip():
    im = new(18, 23, rgba("#F7F7F7"))
    ImageDraw.Draw(im).line([(0, 22), (17, 22)], fill=rgba("#D6D6D6"))
    return [im]


def menustrip_button():
    frames = []
    for line, fill in ((SELECT_BORDER, HOVER_FILL), (rgba("#7FB4E6"), PRESS_FILL)):
        im = new(6, 22)
        im.paste(box(6, 20, line, fill, True), (0, 1))
        frames += [im.crop((i * 2, 0, i * 2 + 2, 22)) for i in range(3)]
    return frames


def separator_strip():
    return [new(4, 1, rgba("#D7D7D7"))]


def scrollbar_ver():
    track = rgba("#F0F0F0")
    frames = []
    im = new(18, 6, track)
    frames += [im.crop((0, i * 2, 18, i * 2 + 2)) for i in range(3)]
    for colour in (rgba("#C2C2C2"), rgba("#A6A6A6"), rgba("#7E7E7E")):
        im = new(18, 6)
        d = ImageDraw.Draw(im)
        d.rectangle([5, 0, 12, 5], fill=colour)
        d.line([(4, 1), (4, 4)], fill=colour)
        d.line([(13, 1), (13, 4)], fill=colour)
        frames += [im.crop((0, i * 2, 18, i * 2 + 2)) for i in range(3)]
    return frames


def scrollbar_buttons_ver():
    """Up (even) and down (odd) arrows: disabled, normal, hover, pressed."""
    looks = [
        (rgba("#F0F0F0"), rgba("#C4C4C4")),
        (rgba("#F0F0F0"), rgba("#606060")),
        (rgba("#DADADA"), rgba("#202020")),
        (rgba("#A8A8A8"), WHITE),
    ]
    frames = []
    for fill, arrow in looks:
        for up in (True, False):
            im = new(18, 18, fill)
            d = ImageDraw.Draw(im)
            # An arrowhead 8 wide and 4 high, centred on the 18 x 18 button.
            for row in range(4):
                y = 7 + row if up else 10 - row
                d.line([(8 - row, y), (9 + row, y)], fill=arrow)
            frames.append(im)
    return frames


def slider_track_hor():
    frames = []
    for line, fill in ((rgba("#A0A0A0"), rgba("#D4D4D4")), (DISABLED_BORDER, rgba("#EAEAEA"))):
        im = box(6, 4, line, fill, True)
        frames += [im.crop((i * 2, 0, i * 2 + 2, 4)) for i in range(3)]
    return frames


def slider_button_hor():
    looks = [
        (rgba("#808080"), CONTROL_FILL),
        (ACCENT, HOVER_FILL),
        (ACCENT_DARK, PRESS_FILL),
        (DISABLED_BORDER, DISABLED_FILL),
    ]
    frames = []
    for line, fill in looks:
        def draw(d, f, line=line, fill=fill):
            d.rounded_rectangle([0, 0, 11 * f - 1, 19 * f - 1], radius=3 * f, fill=line)
            d.rounded_rectangle([f, f, 10 * f - 1, 18 * f - 1], radius=2 * f, fill=fill)
        im = supersample(11, 19, draw)
        d = ImageDraw.Draw(im)
        for x in (3, 5, 7):
            d.line([(x, 6), (x, 12)], fill=mix(fill, line, 0.55))
        frames.append(im)
    return frames


def tab_selected():
    line, fill = CONTROL_BORDER, rgba("#FAFAFA")
    im = new(6, 21, fill)
    d = ImageDraw.Draw(im)
    d.line([(0, 0), (0, 20)], fill=line)
    d.line([(5, 0), (5, 20)], fill=line)
    d.rectangle([0, 0, 5, 1], fill=ACCENT)
    im.putpixel((0, 0), CLEAR)
    im.putpixel((5, 0), CLEAR)
    return [im.crop((i * 2, 0, i * 2 + 2, 21)) for i in range(3)]


def tab_unselected():
    frames = []
    for line, fill in ((rgba("#C4C4C4"), rgba("#E9E9E9")), (SELECT_BORDER, HOVER_FILL)):
        im = new(6, 19, fill)
        d = ImageDraw.Draw(im)
        d.line([(0, 0), (0, 18)], fill=line)
        d.line([(5, 0), (5, 18)], fill=line)
        d.line([(0, 0), (5, 0)], fill=line)
        im.putpixel((0, 0), CLEAR)
        im.putpixel((5, 0), CLEAR)
        frames += [im.crop((i * 2, 0, i * 2 + 2, 19)) for i in range(3)]
    return frames


def checkbox():
    frames = []
    looks = [("#333333", "#FFFFFF"), ("#0078D7", "#FFFFFF"), ("#005499", "#CCE4F7"), ("#CCCCCC", "#FFFFFF")]
    for line, fill in looks:
        frames.append(box(13, 13, rgba(line), rgba(fill)))
    # The ticks: anti-aliased, 11 x 7 at (1, 3) for the plain looks and 11 x 8 at (1, 2) for hover and pressed.
    for colour, tall in (("#484848", False), ("#0078D7", True), ("#005499", True), ("#B8B8B8", False)):
        def draw(d, f, colour=colour, tall=tall):
            top = 2 if tall else 3
            height = 8 if tall else 7
            pts = [(2.3, top + height * 0.5), (4.9, top + height - 1.3), (11.0, top + 0.9)]
            d.line([(x * f, y * f) for x, y in pts], fill=rgba(colour), width=int(1.7 * f), joint="curve")
        im = supersample(13, 13, draw)
        # Keep the tick inside its box.
        top = 2 if tall else 3
        height = 8 if tall else 7
        clip = new(13, 13)
        clip.paste(im.crop((1, top, 12, top + height)), (1, top))
        frames.append(clip)
    return frames


def radiobox():
    looks = [((51, 51, 51), (255, 255, 255)), ((0, 120, 215), (255, 255, 255)),
             ((0, 84, 153), (204, 228, 247)), ((192, 192, 192), (255, 255, 255))]
    dots = [(51, 51, 51), (0, 120, 215), (0, 84, 153), (204, 204, 204)]
    frames = []
    for checked in (False, True):
        for i, (ring, inside) in enumerate(looks):
            def draw(d, f, ring=ring, inside=inside, i=i):
                d.rectangle([0, 0, 13 * f, 13 * f], fill=WHITE)
                d.ellipse([0, 0, 13 * f, 13 * f], fill=ring + (255,))
                d.ellipse([1 * f, 1 * f, 12 * f, 12 * f], fill=inside + (255,))
                if checked:
                    d.ellipse([3 * f, 3 * f, 10 * f, 10 * f], fill=dots[i] + (255,))
            frames.append(supersample(13, 13, draw))
    return frames


def treeview_arrows():
    frames = []
    for colour in (rgba("#6A6A6A"), ACCENT):
        for open_ in (False, True):
            im = new(9, 9)
            d = ImageDraw.Draw(im)
            if open_:
                d.polygon([(1, 3), (7, 3), (4, 6)], fill=colour)
            else:
                d.polygon([(3, 1), (3, 7), (6, 4)], fill=colour)
            frames.append(im)
    return frames


def progressbar():
    trough = box(6, 32, rgba("#BCBCBC"), rgba("#E6E6E6"), True)
    pieces = [trough.crop((0, 0, 2, 32)), trough.crop((4, 0, 6, 32)), trough.crop((2, 0, 4, 32))]
    fill = new(6, 32)
    ImageDraw.Draw(fill).rectangle([1, 1, 4, 30], fill=rgba("#3C8DDC"))
    pieces += [fill.crop((0, 0, 2, 32)), fill.crop((4, 0, 6, 32)), fill.crop((2, 0, 4, 32))]
    return pieces


def colorbar_pointer():
    frames = []
    for line, fill in ((GLYPH, WHITE), (ACCENT, PRESS_FILL)):
        im = art([
            "...K...",
            "..KWK..",
            ".KWWWK.",
            "KWWWWWK",
            "KWWWWWK",
            "KWWWWWK",
            "KKKKKKK",
        ])
        out = new(7, 7)
        for y in range(7):
            for x in range(7):
                p = im.getpixel((x, y))
                if p[3]:
                    out.putpixel((x, y), line if p[:3] == PALETTE["K"][:3] else fill)
        frames.append(out)
    return frames


def spectrum():
    import colorsys
    im = new(67, 1)
    for i in range(67):
        hue = round(i * 255 / 66)
        r, g, b = colorsys.hsv_to_rgb(hue / 255.0, 1.0, 1.0)
        im.putpixel((i, 0), (round(r * 255), round(g * 255), round(b * 255), 255))
    return [im]


def colour_swatch():
    outline = new(28, 28)
    d = ImageDraw.Draw(outline)
    d.rectangle([0, 0, 27, 27], outline=rgba("#3C3C3C"))
    d.rectangle([1, 1, 26, 26], outline=WHITE)
    fill = new(28, 28)
    ImageDraw.Draw(fill).rectangle([2, 2, 25, 25], fill=WHITE)
    return [outline, fill]


TOOL_ICON = 23  # the tool pictures on the 31 x 31 tool buttons


def tool_button(icon):
    """A tool's eight looks in the radio box's order: not chosen normal, hover, pressed, inactive; chosen the
    same. The icon is centred on a 31 x 31 button."""
    looks = [
        (None, None),
        (SELECT_BORDER, HOVER_FILL),
        (ACCENT_DARK, PRESS_FILL),
        (None, None),
        (ACCENT, PRESS_FILL),
        (ACCENT, rgba("#B9DAF5")),
        (ACCENT_DARK, rgba("#A6CDEF")),
        (rgba("#BDBDBD"), rgba("#E2E2E2")),
    ]
    frames = []
    for i, (line, fill) in enumerate(looks):
        base = new(31, 31)
        if line is not None:
            base = box(31, 31, line, fill, True)
        pic = grey_out(icon) if i in (3, 7) else icon
        at = (31 - icon.width) // 2
        frames.append(over(base, pic, (at, at)))
    return frames


def cursor_of(icon):
    return halo(icon)


def arrow_right():
    im = new(13, 5)
    d = ImageDraw.Draw(im)
    c = rgba("#404040")
    d.line([(0, 2), (12, 2)], fill=c)
    d.line([(0, 0), (0, 4)], fill=c)
    d.line([(10, 0), (12, 2), (10, 4)], fill=c)
    d.line([(11, 1), (11, 3)], fill=c)
    return [im]


def arrow_down():
    return [arrow_right()[0].transpose(Image.TRANSPOSE)]


def pointer():
    return [art([
        "K......",
        "KK.....",
        "KWK....",
        "KWWK...",
        "KWWWK..",
        "KWWWWK.",
        "KWWWWWK",
        "KWWWKKK",
        "KWKWK..",
        "KK.KWK.",
        "K..KWK.",
        "....KWK",
        ".....K.",
    ])]


def checker():
    im = new(256, 256, WHITE)
    d = ImageDraw.Draw(im)
    for y in range(0, 256, 8):
        for x in range(0, 256, 8):
            if (x // 8 + y // 8) % 2 == 0:
                d.rectangle([x, y, x + 7, y + 7], fill=(191, 191, 191, 255))
    return [im]


def tip_of(icon):
    """The lowest, then leftmost, visible pixel: the working point of a cursor drawn with its tip at the bottom
    left."""
    for y in range(icon.height - 1, -1, -1):
        for x in range(icon.width):
            if icon.getpixel((x, y))[3] > 128:
                return x, y
    return 0, icon.height - 1


def sprites():
    """(index, name, frames, origin) for every sprite, in resource order."""
    top, sides, bottom = window_pieces()
    listbox = nine_box(2, 2, FIELD_BORDER, WHITE) + nine_box(2, 2, DISABLED_BORDER, DISABLED_FILL)
    highlight = nine_box(2, 2, SELECT_BORDER, PRESS_FILL, True)
    hover = nine_box(2, 2, PRESS_FILL, HOVER_FILL, True)
    pencil, eraser, bucket, picker = tool_pencil(), tool_eraser(), tool_bucket(), tool_picker()
    cursors = [cursor_of(t) for t in (pencil, eraser, bucket, picker)]
    big = [f(TOOL_ICON) for f in (tool_pencil, tool_eraser, tool_bucket, tool_picker)]
    # A cursor is drawn with its origin at the mouse: the tool's working point.
    origins = {"spr_cursor_pencil": tip_of(pencil), "spr_cursor_eraser": tip_of(eraser),
               "spr_cursor_bucket": tip_of(bucket), "spr_cursor_color_picker": tip_of(picker)}
    table = [
        (0, "spr_VyrUI_window_top", top),
        (1, "spr_VyrUI_window_side", sides),
        (2, "spr_VyrUI_window_bottom", bottom),
        (3, "spr_VyrUI_window_middle", [new(5, 5, FACE)]),
        (4, "spr_VyrUI_window_buttons", window_buttons()),
        (5, "spr_VyrUI_button", button_skin()),
        (6, "spr_VyrUI_menustrip", menustrip()),
        (7, "spr_VyrUI_menustrip_button", menustrip_button()),
        (8, "spr_VyrUI_menu", nine_box(2, 2, rgba("#A8A8A8"), rgba("#FAFAFA"))),
        (9, "spr_VyrUI_menu_button", highlight),
        (10, "spr_VyrUI_menu_separator", separator_strip()),
        (11, "spr_VyrUI_listbox", listbox),
        (12, "spr_VyrUI_listbox_select", highlight),
        (13, "spr_VyrUI_scrollbar_ver", scrollbar_ver()),
        (14, "spr_VyrUI_scrollbar_ver_buttons", scrollbar_buttons_ver()),
        (15, "spr_VyrUI_scrollbar_hor", transpose(scrollbar_ver())),
        (16, "spr_VyrUI_scrollbar_hor_buttons", transpose(scrollbar_buttons_ver())),
        (17, "spr_VyrUI_slider_ver", transpose(slider_track_hor())),
        (18, "spr_VyrUI_slider_ver_button", transpose(slider_button_hor())),
        (19, "spr_VyrUI_slider_hor", slider_track_hor()),
        (20, "spr_VyrUI_slider_hor_button", slider_button_hor()),
        (21, "spr_VyrUI_tabcontrol", nine_box(2, 2, CONTROL_BORDER, rgba("#FAFAFA"))),
        (22, "spr_VyrUI_tabcontrol_tab_selected", tab_selected()),
        (23, "spr_VyrUI_tabcontrol_tab", tab_unselected()),
        (24, "spr_VyrUI_panel", nine_box(2, 2, PANEL_BORDER, FACE)),
        (25, "spr_VyrUI_inputbox", listbox),
        (26, "spr_VyrUI_checkbox", checkbox()),
        (27, "spr_VyrUI_radiobox", radiobox()),
        (28, "spr_VyrUI_treeview", listbox),
        (29, "spr_VyrUI_treeview_arrows", treeview_arrows()),
        (30, "spr_VyrUI_treeview_select", hover + highlight),
        (31, "spr_VyrUI_progressbar", progressbar()),
        (32, "spr_unused_32", [new(1, 1)]),
        (33, "spr_VyrUI_colorbar_pointer", colorbar_pointer()),
        (34, "spr_separator", [new(1, 1, (160, 160, 160, 255))]),
        (35, "spr_point", [new(1, 1, WHITE)]),
        (36, "spr_tool_pencil", tool_button(big[0])),
        (37, "spr_tool_eraser", tool_button(big[1])),
        (38, "spr_tool_bucket", tool_button(big[2])),
        (39, "spr_tool_color_picker", tool_button(big[3])),
        (40, "spr_rgb", spectrum()),
        (41, "spr_color_selected", colour_swatch()),
        (42, "spr_icon_new", [icon_new()]),
        (43, "spr_icon_new_2", [icon_new_2()]),
        (44, "spr_icon_open", [icon_open()]),
        (45, "spr_icon_save", [icon_save()]),
        (46, "spr_icon_save_as", [icon_save_as()]),
        (47, "spr_icon_exit", [icon_exit()]),
        (48, "spr_icon_undo", [icon_undo()]),
        (49, "spr_icon_redo", [icon_redo()]),
        (50, "spr_icon_zoom_in", [icon_zoom_in()]),
        (51, "spr_icon_zoom_out", [icon_zoom_out()]),
        (52, "spr_icon_zoom_reset", [icon_zoom_reset()]),
        (53, "spr_icon_flip_hor", [icon_flip_hor()]),
        (54, "spr_icon_flip_ver", [icon_flip_ver()]),
        (55, "spr_icon_grid", [icon_grid()]),
        (56, "spr_arrow_down", arrow_down()),
        (57, "spr_arrow_right", arrow_right()),
        (58, "spr_cursor", pointer()),
        (59, "spr_cursor_pencil", [cursors[0]]),
        (60, "spr_cursor_eraser", [cursors[1]]),
        (61, "spr_cursor_bucket", [cursors[2]]),
        (62, "spr_cursor_color_picker", [cursors[3]]),
        (63, "spr_bg", checker()),
    ]
    out = []
    for index, name, frames in table:
        assert index == len(out), name
        w, h = frames[0].size
        assert all(f.size == (w, h) for f in frames), name
        origin = origins.get(name, (0, 0))
        out.append((index, name, frames, origin))
    return out


def strip(frames):
    w, h = frames[0].size
    im = new(w * len(frames), h)
    for i, f in enumerate(frames):
        im.paste(f, (i * w, 0))
    return im


def sprite_line(index, name, frames, origin):
    parts = ["sprite", name, "sprites/%s.png" % name]
    if len(frames) > 1:
        parts.append("frames=%d" % len(frames))
    if origin != (0, 0):
        parts += ["xorigin=%d" % origin[0], "yorigin=%d" % origin[1]]
    parts += ["bbox=1", "trim=0"]
    return " ".join(parts)


def contact_sheet(table, path, scale=4):
    pad = 6
    rows = []
    for index, name, frames, origin in table:
        im = strip(frames)
        if im.width > 600:  # the long strips wrap
            per = max(1, 600 // frames[0].width)
            lines = [strip(frames[i:i + per]) for i in range(0, len(frames), per)]
            im = new(max(l.width for l in lines), sum(l.height + 2 for l in lines))
            y = 0
            for l in lines:
                im.paste(l, (0, y))
                y += l.height + 2
        rows.append((index, name, im))
    width = max(im.width for _, _, im in rows) * scale + 160
    height = sum(im.height * scale + pad for _, _, im in rows) + pad
    sheet = new(width, height, (192, 192, 192, 255))
    d = ImageDraw.Draw(sheet)
    y = pad
    for index, name, im in rows:
        d.text((4, y), "%d %s" % (index, name[4:]), fill=(0, 0, 0, 255))
        big = im.resize((im.width * scale, im.height * scale), Image.NEAREST)
        sheet.alpha_composite(big, (156, y))
        y += big.height + pad
    sheet.save(path)


def main(argv):
    table = sprites()
    if "--lines" in argv:
        for entry in table:
            print(sprite_line(*entry))
        return 0
    os.makedirs(OUT, exist_ok=True)
    for index, name, frames, origin in table:
        strip(frames).save(os.path.join(OUT, name + ".png"), optimize=True)
    if "--sheet" in argv:
        contact_sheet(table, argv[argv.index("--sheet") + 1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
