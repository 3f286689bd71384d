#!/usr/bin/python3
"""Draws the sample photo that the command-line host's demo and the photo mail
tests send: a calm evening landscape (sky, sun, three mountain ranges and a lake),
640 x 480, as a baseline JPEG.

Needs Pillow (Debian: python3-pil). The picture is fully determined by this
script, so running it again gives the same image.

    /usr/bin/python3 scripts/make_sample_photo.py [output]   (default samples/photo.jpg)
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

WIDTH, HEIGHT = 640, 480
HORIZON = 300  # where the lake begins


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def sky(draw):
    top, middle, low = (38, 52, 112), (214, 120, 110), (252, 196, 120)
    for y in range(HORIZON):
        t = y / HORIZON
        colour = mix(top, middle, t / 0.6) if t < 0.6 else mix(middle, low, (t - 0.6) / 0.4)
        draw.line([(0, y), (WIDTH, y)], fill=colour)


def sun(image):
    glow = Image.new("L", (WIDTH, HEIGHT), 0)
    ImageDraw.Draw(glow).ellipse([380, 150, 500, 270], fill=255)
    glow = glow.filter(ImageFilter.GaussianBlur(24))
    image.paste((255, 226, 160), mask=glow)
    ImageDraw.Draw(image).ellipse([410, 180, 470, 240], fill=(255, 240, 200))


def ridge(draw, base, amplitude, waves, colour):
    points = [(0, HORIZON)]
    for x in range(0, WIDTH + 1, 4):
        height = sum(a * math.sin(x * f + p) for a, f, p in waves)
        points.append((x, base - amplitude - height))
    points.append((WIDTH, HORIZON))
    draw.polygon(points, fill=colour)


def mountains(draw):
    ridge(draw, 250, 40, [(22, 0.011, 0.5), (9, 0.031, 1.7)], (142, 96, 128))
    ridge(draw, 280, 30, [(26, 0.008, 2.4), (7, 0.043, 0.2)], (98, 70, 110))
    ridge(draw, 300, 18, [(14, 0.015, 4.0), (5, 0.061, 3.1)], (56, 48, 82))


def lake(image):
    # The lake mirrors the landscape, darker and rippled.
    land = image.crop((0, HORIZON - (HEIGHT - HORIZON), WIDTH, HORIZON))
    mirrored = land.transpose(Image.FLIP_TOP_BOTTOM)
    water = mirrored.copy()  # keeps the edges that a shifted row leaves bare
    for y in range(mirrored.size[1]):
        shift = round(3 * math.sin(y * 0.35))
        water.paste(mirrored.crop((0, y, WIDTH, y + 1)), (shift, y))
    tint = Image.new("RGB", water.size, (30, 40, 80))
    image.paste(Image.blend(water, tint, 0.35), (0, HORIZON))


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "samples", "photo.jpg"))
    image = Image.new("RGB", (WIDTH, HEIGHT))
    draw = ImageDraw.Draw(image)
    sky(draw)
    sun(image)
    mountains(ImageDraw.Draw(image))
    lake(image)
    image.save(output, "JPEG", quality=88, optimize=True)
    print("%s: %d bytes" % (output, os.path.getsize(output)))


if __name__ == "__main__":
    main()
