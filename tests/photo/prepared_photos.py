#!/usr/bin/python3
"""Photos as phones and cameras make them, sent as photo mails and read back.

Makes a table of JPEG photos with PIL (every EXIF orientation, with and without a GPS
position, sizes around each --photo-size limit, and the odd ones: truncated, CMYK,
progressive, 12-bit, one pixel, 20,000 x 20,000, a PNG named .jpg), has the tessaline
program write each photo mail to a file (--eml), and reads the file back with
Python's email package and PIL: the photo part decodes, shows upright at the chosen
size, carries no GPS data unless it was kept, the placeholder has the photo's
proportions, and the original file is unchanged. An odd photo is either prepared
like that or refused with a reason, never a crash.

Usage: prepared_photos.py TESSALINE_PROGRAM
"""

import email
import email.policy
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageOps

# The displayed photo: four quadrants of colours no resampling can mix up.
QUADRANTS = ((255, 0, 0), (0, 200, 0), (0, 0, 255), (255, 255, 255))
# Turning the displayed photo into what a camera stores with orientation k; PIL's
# exif_transpose undoes it.
STORE = {1: None, 2: Image.FLIP_LEFT_RIGHT, 3: Image.ROTATE_180, 4: Image.FLIP_TOP_BOTTOM,
         5: Image.TRANSPOSE, 6: Image.ROTATE_90, 7: Image.TRANSVERSE, 8: Image.ROTATE_270}
GPS = {1: "N", 2: (52.0, 31.0, 12.0), 3: "E", 4: (13.0, 24.0, 1.0)}
LONG_EDGE = {"small": 640, "medium": 1280, "large": 2048, "original": None}

failures = []


def displayed(width, height):
    image = Image.new("RGB", (width, height))
    hw, hh = (width + 1) // 2, (height + 1) // 2
    for i, box in enumerate(((0, 0, hw, hh), (hw, 0, width, hh), (0, hh, hw, height), (hw, hh, width, height))):
        if box[2] > box[0] and box[3] > box[1]:
            image.paste(QUADRANTS[i], box)
    return image


def make_photo(path, width, height, orientation=1, gps=False, **save):
    """A photo that shows as width x height once its orientation is applied."""
    image = displayed(width, height)
    if STORE[orientation] is not None:
        image = image.transpose(STORE[orientation])
    exif = Image.Exif()
    exif[0x0112] = orientation
    exif[0x010F] = "Testmaker"
    if gps:
        exif[0x8825] = GPS
    image.save(path, exif=exif.tobytes(), quality=92, **save)


def twelve_bit(path):
    make_photo(path, 64, 48)
    data = bytearray(open(path, "rb").read())
    sof = data.index(b"\xff\xc0")
    data[sof + 4] = 12
    open(path, "wb").write(bytes(data))


def huge_grey(path, side=20000):
    """A valid 20,000 x 20,000 grey JPEG without holding its pixels: every 8 x 8 block
    of mid grey has a zero DC difference and no AC terms, 6 bits with the standard
    tables, so the entropy data is one 3-byte pattern repeated."""
    buf = io.BytesIO()
    Image.new("L", (8, 8), 128).save(buf, "JPEG", quality=90)
    small = buf.getvalue()
    sof = small.index(b"\xff\xc0")
    sos = small.index(b"\xff\xda")
    head = bytearray(small[:sos + 2 + int.from_bytes(small[sos + 2:sos + 4], "big")])
    head[sof + 5:sof + 9] = side.to_bytes(2, "big") + side.to_bytes(2, "big")
    blocks = (side // 8) ** 2
    with open(path, "wb") as f:
        f.write(bytes(head))
        f.write(b"\x28\xa2\x8a" * (blocks * 6 // 24))
        f.write(b"\xff\xd9")


def send(program, env, work, photo, args):
    eml = os.path.join(work, "out.eml")
    if os.path.exists(eml):
        os.remove(eml)
    result = subprocess.run([program, "send", "--to", "ann@example.org", "--from", "me@example.org",
                             "--subject", "photo", "--text", "hello", "--photo", photo, "--eml", eml] + args,
                            capture_output=True, text=True, timeout=120, env=env)
    return result, eml


def photo_and_placeholder(eml):
    """The photo part's bytes and the width and height of the <img> that shows it."""
    message = email.message_from_bytes(open(eml, "rb").read(), policy=email.policy.default)
    html = photo = cid = None
    for part in message.walk():
        if part.get_content_type() == "text/html":
            html = part.get_content()
        elif part.get_content_type() == "image/jpeg":
            photo = part.get_content()
            cid = part["Content-Id"].strip("<>")
    match = re.search(r'src="cid:%s"\s+width="(\d+)"\s+height="(\d+)"' % re.escape(cid or "-"), html or "")
    return photo, match.groups() if match else None


def check(name, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (name, detail))


def check_sent(program, env, work, name, photo, size, keep_location, want):
    before = hashlib.sha256(open(photo, "rb").read()).hexdigest()
    args = ["--photo-size", size] + (["--keep-location"] if keep_location else [])
    result, eml = send(program, env, work, photo, args)
    check(name, hashlib.sha256(open(photo, "rb").read()).hexdigest() == before, "the original changed")
    if result.returncode != 0:
        check(name, False, "refused: " + result.stderr.strip())
        return
    data, sizes = photo_and_placeholder(eml)
    image = Image.open(io.BytesIO(data))
    image.load()
    exif = image.getexif()
    shown = ImageOps.exif_transpose(image)
    check(name, shown.size == want, "shown as %s, wanted %s" % (shown.size, want))
    w, h = shown.size
    for i, (x, y) in enumerate(() if w < 2 or h < 2 else ((w // 4, h // 4), (3 * w // 4, h // 4), (w // 4, 3 * h // 4), (3 * w // 4, 3 * h // 4))):
        pixel = shown.convert("RGB").getpixel((x, y))
        check(name, all(abs(a - b) <= 40 for a, b in zip(pixel, QUADRANTS[i])),
              "quadrant %d is %s, wanted %s" % (i, pixel, QUADRANTS[i]))
    gps = exif.get_ifd(0x8825)
    check(name, bool(gps) == keep_location, "GPS data %s" % (gps or "missing"))
    check(name, exif.get(0x010F) == "Testmaker", "the camera maker was dropped")
    check(name, sizes is not None, "no placeholder for the photo in the HTML")
    if sizes:
        pw, ph = (int(v) for v in sizes)
        check(name, abs(ph - pw * h / w) <= 1, "placeholder %dx%d for a %dx%d photo" % (pw, ph, w, h))


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tessaline-photos-")
    try:
        env = dict(os.environ, CORVANE_PREFERENCES=os.path.join(work, "prefs.sqlite3"), TMPDIR=work)
        photos = os.path.join(work, "photos")
        os.makedirs(photos)

        # Every orientation, with and without location: a portrait 600 x 800 as shown.
        for orientation in range(1, 9):
            for gps in (False, True):
                path = os.path.join(photos, "o%d%s.jpg" % (orientation, "g" if gps else ""))
                make_photo(path, 600, 800, orientation, gps)
                check_sent(program, env, work, os.path.basename(path), path, "small", False, (480, 640))
                if gps:
                    check_sent(program, env, work, os.path.basename(path) + " kept", path, "original", True,
                               (600, 800))
        # Around each limit: one pixel under, at, over; never scaled up.
        for size, edge in LONG_EDGE.items():
            if edge is None:
                continue
            for long_side in (edge - 1, edge, edge + 1):
                path = os.path.join(photos, "%s-%d.jpg" % (size, long_side))
                make_photo(path, long_side, long_side * 3 // 4, 6 if long_side % 2 else 1, True)
                scale = min(1.0, edge / long_side)
                want = tuple(max(1, round(v * scale)) for v in (long_side, long_side * 3 // 4))
                check_sent(program, env, work, os.path.basename(path), path, size, False, want)
        progressive = os.path.join(photos, "progressive.jpg")
        make_photo(progressive, 3000, 2000, 8, True, progressive=True)
        check_sent(program, env, work, "progressive", progressive, "large", False, (2048, 1365))
        tiny = os.path.join(photos, "tiny.jpg")
        make_photo(tiny, 1, 1, 6, True)
        check_sent(program, env, work, "one pixel", tiny, "small", False, (1, 1))

        # What must be refused, with the reason the user reads.
        truncated = os.path.join(photos, "truncated.jpg")
        make_photo(truncated, 900, 700, 1, True)
        data = open(truncated, "rb").read()
        open(truncated, "wb").write(data[:len(data) // 2])
        cmyk = os.path.join(photos, "cmyk.jpg")
        Image.new("CMYK", (300, 200), (0, 255, 255, 0)).save(cmyk, quality=90)
        deep = os.path.join(photos, "deep.jpg")
        twelve_bit(deep)
        png = os.path.join(photos, "png.jpg")
        Image.new("RGB", (40, 30), (1, 2, 3)).save(png, "PNG")
        for name, path, reason in (("truncated", truncated, "damaged"), ("CMYK", cmyk, "CMYK"),
                                   ("12-bit", deep, "12-bit"), ("PNG named .jpg", png, "PNG")):
            for size in ("large", "original"):
                result, eml = send(program, env, work, path, ["--photo-size", size])
                check(name, result.returncode == 65 and reason in result.stderr and not os.path.exists(eml),
                      "exit %d, stderr %r" % (result.returncode, result.stderr))

        # Memory stays bounded: decoded at an eighth, as the DCT scaling allows.
        huge = os.path.join(photos, "huge.jpg")
        huge_grey(huge)
        result, eml = send(program, env, work, huge, ["--photo-size", "large"])
        check("20000 x 20000", result.returncode == 0, result.stderr)
        if result.returncode == 0:
            data, _ = photo_and_placeholder(eml)
            check("20000 x 20000", Image.open(io.BytesIO(data)).size == (2048, 2048), "wrong size")
        result, _ = send(program, env, work, huge, ["--photo-size", "original"])
        check("20000 x 20000 at its size", result.returncode == 0 or "too large" in result.stderr, result.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("\n".join(failures))
    print("every photo prepared or refused as it should be")


if __name__ == "__main__":
    main()
