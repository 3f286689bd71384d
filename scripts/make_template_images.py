#!/usr/bin/python3
"""Draws the decorations of the default HTML template set into internet/.

TILmail.gif   a tileable paper texture for the page background
ELMmail.gif   a mosaic band that heads the message card
LOGOmail.gif  a small tile mark that signs the message

The drawing is deterministic (fixed seed), so running it again gives the same
files. Needs Pillow (Debian: python3-pil). Run from anywhere:

    /usr/bin/python3 scripts/make_template_images.py
"""

import math
import os
import random

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "internet")

PAPER = (239, 233, 221)
SAND = (222, 205, 176)
TERRACOTTA = (192, 112, 82)
SAGE = (139, 158, 126)
SLATE = (92, 107, 122)
CREAM = (251, 248, 242)
INK = (58, 54, 49)


def save_gif(image, name, colours, transparent=None):
    """Quantises to a small palette and writes the GIF; transparent is an RGB colour
    of the image that becomes the transparent index."""
    paletted = image.convert("RGB").quantize(colors=colours, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    options = {"optimize": True}
    if transparent is not None:
        palette = paletted.getpalette()[: 3 * colours]
        entries = [tuple(palette[i : i + 3]) for i in range(0, len(palette), 3)]
        options["transparency"] = min(
            range(len(entries)), key=lambda i: sum((a - b) ** 2 for a, b in zip(entries[i], transparent))
        )
    path = os.path.join(OUT, name)
    paletted.save(path, "GIF", **options)
    return path


def texture(size=64):
    """Paper with a faint woven grain. Every term is periodic over the tile, so the
    edges meet seamlessly when the tile repeats."""
    rnd = random.Random(1871)
    # Wrap-around value noise on a coarse lattice, interpolated smoothly.
    cells = 8
    lattice = [[rnd.uniform(-1.0, 1.0) for _ in range(cells)] for _ in range(cells)]

    def noise(x, y):
        fx, fy = x * cells / size, y * cells / size
        x0, y0 = int(fx), int(fy)
        tx, ty = fx - x0, fy - y0
        sx, sy = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)

        def at(i, j):
            return lattice[j % cells][i % cells]

        top = at(x0, y0) * (1 - sx) + at(x0 + 1, y0) * sx
        bottom = at(x0, y0 + 1) * (1 - sx) + at(x0 + 1, y0 + 1) * sx
        return top * (1 - sy) + bottom * sy

    image = Image.new("RGB", (size, size))
    pixels = image.load()
    for y in range(size):
        for x in range(size):
            weave = 0.5 * math.sin(2 * math.pi * x * 8 / size) * math.sin(2 * math.pi * y * 8 / size)
            value = 3.0 * noise(x, y) + 1.5 * weave + rnd.uniform(-1.0, 1.0)
            pixels[x, y] = tuple(max(0, min(255, int(round(c + value)))) for c in PAPER)
    return image


def band(width=480, height=48):
    """A row of triangles in the template's muted colours, the two rows of a
    tessellation meeting on a thin cream joint."""
    rnd = random.Random(42)
    image = Image.new("RGB", (width, height), CREAM)
    draw = ImageDraw.Draw(image)
    colours = [TERRACOTTA, SAGE, SAND, SLATE]
    side = 24
    top, bottom = 8, 40
    x = -side // 2
    up = True
    while x < width:
        colour = colours[rnd.randrange(len(colours))]
        if up:
            shape = [(x, bottom), (x + side, bottom), (x + side // 2, top)]
        else:
            shape = [(x, top), (x + side, top), (x + side // 2, bottom)]
        draw.polygon(shape, fill=colour, outline=CREAM)
        x += side // 2
        up = not up
    draw.line([(0, top - 3), (width, top - 3)], fill=SAND)
    draw.line([(0, bottom + 3), (width, bottom + 3)], fill=SAND)
    return image


def mark(size=32):
    """Four tiles turned to a diamond, one of them in the accent colour."""
    scale = 4   # drawn large and reduced, for smooth edges
    big = size * scale
    image = Image.new("RGB", (big, big), CREAM)
    draw = ImageDraw.Draw(image)
    c = big / 2
    r = big * 0.22
    gap = big * 0.035
    centres = [(c, c - r - gap), (c + r + gap, c), (c, c + r + gap), (c - r - gap, c)]
    fills = [SLATE, SAGE, SLATE, TERRACOTTA]
    for (cx, cy), fill in zip(centres, fills):
        draw.polygon([(cx, cy - r), (cx + r, cy), (cx, cy + r), (cx - r, cy)], fill=fill)
    return image.resize((size, size), Image.Resampling.LANCZOS)


def main():
    os.makedirs(OUT, exist_ok=True)
    written = [
        save_gif(texture(), "TILmail.gif", 16),
        save_gif(band(), "ELMmail.gif", 8),
        save_gif(mark(), "LOGOmail.gif", 16, transparent=CREAM),
    ]
    for path in written:
        print("%s %d bytes" % (os.path.relpath(path, os.path.dirname(HERE)), os.path.getsize(path)))


if __name__ == "__main__":
    main()
