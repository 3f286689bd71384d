#!/usr/bin/python3
"""Photos as phones, cameras and screens make them, sent as photo mails and read back.

Makes a table of JPEG photos with PIL (every EXIF orientation, with and without a GPS
position, sizes around each --photo-size limit, and the odd ones: truncated, CMYK,
progressive, 12-bit, one pixel, 20,000 x 20,000), then the other formats a phone or a
screen makes: HEIC (heif-enc, with a thumbnail and a second image), PNG (palette,
grey, 16-bit, transparency, an APNG, a PNG named .jpg) and WebP (lossy, lossless with
transparency, animated), has the tessaline program write each photo mail to a file
(--eml), and reads the file back with Python's email package and PIL: the photo part
is a JPEG named after the photo, shows upright at the chosen size, carries no GPS
data unless it was kept, the placeholder has the photo's proportions, and the
original file is unchanged. An odd photo is either prepared like that or refused
with a reason, never a crash; what is no picture is refused from its first bytes.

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
import struct
import tempfile
import zlib

from PIL import Image, ImageCms, ImageOps

# The displayed photo: four quadrants of colours no resampling can mix up.
QUADRANTS = ((255, 0, 0), (0, 200, 0), (0, 0, 255), (255, 255, 255))
# Turning the displayed photo into what a camera stores with orientation k; PIL's
# exif_transpose undoes it.
STORE = {1: None, 2: Image.FLIP_LEFT_RIGHT, 3: Image.ROTATE_180, 4: Image.FLIP_TOP_BOTTOM,
         5: Image.TRANSPOSE, 6: Image.ROTATE_90, 7: Image.TRANSVERSE, 8: Image.ROTATE_270}
GPS = {1: "N", 2: (52.0, 31.0, 12.0), 3: "E", 4: (13.0, 24.0, 1.0)}
# A colour profile to carry through (any profile's bytes must arrive unchanged).
ICC = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
LONG_EDGE = {"small": 640, "medium": 1280, "large": 2048, "original": None}

failures = []


def displayed(width, height):
    image = Image.new("RGB", (width, height))
    hw, hh = (width + 1) // 2, (height + 1) // 2
    for i, box in enumerate(((0, 0, hw, hh), (hw, 0, width, hh), (0, hh, hw, height), (hw, hh, width, height))):
        if box[2] > box[0] and box[3] > box[1]:
            image.paste(QUADRANTS[i], box)
    return image


def camera_exif(orientation=1, gps=False):
    exif = Image.Exif()
    exif[0x0112] = orientation
    exif[0x010F] = "Testmaker"
    if gps:
        exif[0x8825] = GPS
    return exif.tobytes()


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


# Linear RGB of the nclx primaries to linear sRGB (Display P3: SMPTE EG 432-1;
# BT.2020 to BT.709: ITU-R BT.2087), and each transfer curve's light.
P3_TO_SRGB = ((1.2249, -0.2247, 0.0), (-0.0420, 1.0419, 0.0), (-0.0197, -0.0786, 1.0979))
BT2020_TO_SRGB = ((1.6605, -0.5876, -0.0728), (-0.1246, 1.1329, -0.0083), (-0.0182, -0.1006, 1.1187))


def srgb_light(v):
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def bt709_light(v):
    return v / 4.5 if v < 0.081 else ((v + 0.099) / 1.099) ** (1 / 0.45)


NCLX_COLOUR = (190, 80, 60)
# name, colour_primaries, transfer_characteristics, matrix to sRGB, curve; neither: refused
NCLX = (("Display P3 HEIC", 12, 13, P3_TO_SRGB, srgb_light),
        ("BT.2020 HEIC", 9, 1, BT2020_TO_SRGB, bt709_light),
        ("sRGB nclx HEIC", 1, 13, None, srgb_light),
        ("PQ HEIC", 9, 16, None, None))


def srgb_of(colour, matrix, light):
    linear = [light(c / 255) for c in colour]
    out = []
    for row in matrix:
        v = min(1.0, max(0.0, sum(m * c for m, c in zip(row, linear))))
        out.append(round(255 * (v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055)))
    return tuple(out)


def heic_with_nclx(path, scratch, colour, primaries, transfer):
    """A HEIC whose colours are stated as nclx code points alone. heif-enc 1.15 writes
    no nclx box (libheif's encoder leaves it out by default, for old Apple readers),
    so its ICC colr box is rewritten in place as nclx (BT.601 matrix, full range, as
    the pixels were coded); libheif skips the rest of a box it has parsed."""
    source = os.path.join(scratch, "nclx.png")
    Image.new("RGB", (64, 48), colour).save(source, icc_profile=ICC)
    subprocess.run(["heif-enc", "-q", "95", "-o", path, source], check=True, stdout=subprocess.DEVNULL)
    data = bytearray(open(path, "rb").read())
    at = data.index(b"colrprof")
    size = struct.unpack(">I", data[at - 4:at])[0]
    body = b"nclx" + struct.pack(">HHHB", primaries, transfer, 6, 0x80)
    data[at + 4:at - 4 + size] = body + bytes(size - 8 - len(body))
    open(path, "wb").write(bytes(data))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png48(path, image):
    """A 16-bit RGB PNG (PIL writes none): each 8-bit sample of image repeated."""
    w, h = image.size
    rgb = image.convert("RGB").tobytes()
    rows = b"".join(b"\0" + bytes(b for v in rgb[y * w * 3:(y + 1) * w * 3] for b in (v, v))
                    for y in range(h))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0)) +
                png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def png_header(width, height):
    """A PNG's signature and IHDR (8-bit RGB), nothing behind."""
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))


def webp_header(width, height, file_size):
    """An extended WebP's VP8X chunk (no alpha, no animation), nothing behind."""
    canvas = (width - 1).to_bytes(3, "little") + (height - 1).to_bytes(3, "little")
    return b"RIFF" + struct.pack("<I", file_size - 8) + b"WEBP" + b"VP8X" + struct.pack("<I", 10) + bytes(4) + canvas


def heic_claiming(heic, width, height):
    """A HEIC of one image whose ispe box says width x height."""
    at = heic.index(b"ispe") + 8   # behind the type, version and flags
    return heic[:at] + struct.pack(">II", width, height) + heic[at + 8:]


def grey(colours):
    return tuple(Image.new("RGB", (1, 1), c).convert("L").convert("RGB").getpixel((0, 0)) for c in colours)


def see_through(width, height):
    """The displayed photo with its white quadrant fully transparent over black."""
    image = displayed(width, height).convert("RGBA")
    hw, hh = (width + 1) // 2, (height + 1) // 2
    image.paste((0, 0, 0, 0), (hw, hh, width, height))
    return image


def refused(program, env, work, name, path, reason, memory_mb=None):
    """Refused with reason named, nothing written; with memory_mb, in less memory than that."""
    eml = os.path.join(work, "out.eml")
    if os.path.exists(eml):
        os.remove(eml)
    child = subprocess.Popen([program, "send", "--to", "ann@example.org", "--from", "me@example.org",
                              "--text", "hello", "--photo", path, "--eml", eml], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    stderr = child.stderr.read().decode()
    check(name, os.waitstatus_to_exitcode(status) == 65 and reason in stderr and not os.path.exists(eml),
          "exit %d, stderr %r" % (os.waitstatus_to_exitcode(status), stderr))
    if memory_mb is not None:
        check(name, usage.ru_maxrss / 1024 < memory_mb, "peak memory %.0f MB" % (usage.ru_maxrss / 1024))


def other_formats(program, env, work, photos):
    """HEIC, PNG and WebP as phones and screens make them, and what is no picture."""
    heic_sources = os.path.join(photos, "heic")
    os.makedirs(heic_sources)
    # A phone's HEIC: the EXIF inside says 6, but a HEIF turns only by its own
    # transforms (it has none here), so the picture must not be turned; a thumbnail
    # and a second picture come along, the primary one is sent.
    primary = os.path.join(heic_sources, "primary.jpg")
    displayed(600, 800).save(primary, quality=95, exif=camera_exif(6, True), icc_profile=ICC)
    second = os.path.join(heic_sources, "second.jpg")
    Image.new("RGB", (320, 200), (255, 255, 0)).save(second, quality=95)
    heic = os.path.join(photos, "IMG_0042.HEIC")
    subprocess.run(["heif-enc", "-q", "90", "-t", "96", "-o", heic, primary, second], check=True,
                   stdout=subprocess.DEVNULL)
    check_sent(program, env, work, "HEIC", heic, "small", False, (480, 640), part_name="IMG_0042.jpg", icc=ICC)
    check_sent(program, env, work, "HEIC kept", heic, "original", True, (600, 800))
    # 10 bits a sample, as phones store HDR-capable photos.
    deep_source = os.path.join(heic_sources, "deep.png")
    png48(deep_source, displayed(400, 300))
    deep_heic = os.path.join(photos, "deep.heic")
    subprocess.run(["heif-enc", "-q", "90", "-b", "10", "-o", deep_heic, deep_source], check=True,
                   stdout=subprocess.DEVNULL)
    check_sent(program, env, work, "10-bit HEIC", deep_heic, "original", False, (400, 300), maker=False)

    # Colours stated only as nclx code points: a wide gamut travels as an ICC profile
    # made from them, which an independent colour engine (lcms2, through PIL) turns
    # into the sRGB colour the source's primaries and curve mean; sRGB needs none;
    # HDR curves are refused. The colour lies inside sRGB, where a shift shows (a
    # pure P3 red clips to sRGB red either way).
    for name, primaries, transfer, to_srgb, light in NCLX:
        path = os.path.join(photos, "nclx-%d-%d.heic" % (primaries, transfer))
        heic_with_nclx(path, heic_sources, NCLX_COLOUR, primaries, transfer)
        if to_srgb is None and light is None:
            refused(program, env, work, name, path, "HDR photo")
            continue
        image = check_sent(program, env, work, name, path, "original", False, (64, 48), maker=False,
                           colours=(NCLX_COLOUR,) * 4 if to_srgb is None else (None,) * 4)
        if image is None:
            continue
        icc = image.info.get("icc_profile")
        if to_srgb is None:
            check(name, icc is None, "a profile was added to sRGB")
            continue
        check(name, icc is not None, "no colour profile")
        if icc is None:
            continue
        shown = ImageCms.profileToProfile(image, ImageCms.ImageCmsProfile(io.BytesIO(icc)),
                                          ImageCms.createProfile("sRGB"), renderingIntent=1).getpixel((32, 24))
        want = srgb_of(NCLX_COLOUR, to_srgb, light)
        check(name, all(abs(a - b) <= 4 for a, b in zip(shown, want)), "shown as %s, wanted %s" % (shown, want))

    # Screenshots and drawings: transparency shows on white, the name ends in .jpg.
    screenshot = os.path.join(photos, "Screenshot.png")
    see_through(800, 600).save(screenshot, icc_profile=ICC)
    check_sent(program, env, work, "PNG with transparency", screenshot, "small", False, (640, 480), maker=False,
               part_name="Screenshot.jpg", icc=ICC)
    table = (("palette", displayed(300, 200).convert("P"), QUADRANTS),
             ("grey", displayed(300, 200).convert("L"), grey(QUADRANTS)),
             ("grey and alpha", see_through(300, 200).convert("LA"), grey(QUADRANTS)),
             ("16-bit grey", displayed(300, 200).convert("L").convert("I"), grey(QUADRANTS)))
    for name, image, colours in table:
        path = os.path.join(photos, name.replace(" ", "-") + ".png")
        if name == "16-bit grey":
            image = image.point(lambda v: v * 257)   # PIL writes mode I as 16-bit grey
        image.save(path)
        check_sent(program, env, work, "PNG " + name, path, "original", False, (300, 200), maker=False,
                   colours=colours)
    path = os.path.join(photos, "rgb16.png")
    png48(path, displayed(300, 200))
    check_sent(program, env, work, "16-bit PNG", path, "original", False, (300, 200), maker=False)
    # An APNG sends its first frame; an EXIF orientation in a PNG is applied.
    apng = os.path.join(photos, "moving.png")
    displayed(300, 200).save(apng, save_all=True, append_images=[Image.new("RGB", (300, 200), (9, 9, 9))],
                             duration=100, loop=0)
    check_sent(program, env, work, "APNG", apng, "original", False, (300, 200), maker=False)
    turned_png = os.path.join(photos, "turned.png")
    displayed(300, 400).transpose(STORE[6]).save(turned_png, exif=camera_exif(6, True))
    check_sent(program, env, work, "PNG with EXIF", turned_png, "original", False, (300, 400))
    renamed = os.path.join(photos, "png.jpg")
    displayed(40, 30).save(renamed, "PNG")
    check_sent(program, env, work, "PNG named .jpg", renamed, "original", False, (40, 30), maker=False,
               part_name="png.jpg")

    # Pictures saved from the web.
    webp = os.path.join(photos, "saved.webp")
    displayed(600, 800).transpose(STORE[6]).save(webp, quality=90, exif=camera_exif(6, True))
    check_sent(program, env, work, "WebP", webp, "small", False, (480, 640), part_name="saved.jpg")
    clear_webp = os.path.join(photos, "clear.webp")
    see_through(300, 200).save(clear_webp, lossless=True)
    check_sent(program, env, work, "lossless WebP with transparency", clear_webp, "original", False, (300, 200),
               maker=False)
    moving_webp = os.path.join(photos, "moving.webp")
    displayed(300, 200).save(moving_webp, save_all=True, duration=100, loop=0, lossless=True,
                             append_images=[Image.new("RGB", (300, 200), (9, 9, 9))])
    check_sent(program, env, work, "animated WebP", moving_webp, "original", False, (300, 200), maker=False)

    for name, path in (("damaged HEIC", heic), ("truncated PNG", screenshot), ("truncated WebP", clear_webp)):
        data = open(path, "rb").read()
        damaged = os.path.join(photos, "damaged-" + os.path.basename(path))
        open(damaged, "wb").write(data[:len(data) // 2])
        refused(program, env, work, name, damaged, "damaged")

    # A header that claims 30,000 x 30,000 pixels is refused by that claim before the
    # file is read whole: each file is 2 GB, sparse, a valid header and nothing else.
    plain_heic = os.path.join(photos, "plain.heic")
    subprocess.run(["heif-enc", "-q", "50", "-o", plain_heic, second], check=True, stdout=subprocess.DEVNULL)
    for name, head in (("PNG", png_header(30000, 30000)), ("WebP", webp_header(30000, 30000, 2 << 30)),
                       ("HEIC", heic_claiming(open(plain_heic, "rb").read(), 30000, 30000))):
        path = os.path.join(photos, "claims-30000." + name.lower())
        with open(path, "wb") as f:
            f.write(head)
            f.truncate(2 << 30)
        refused(program, env, work, name + " claiming 30000 x 30000", path, "30000 x 30000 pixels, too large",
                memory_mb=400)

    # What is no picture we take is refused by name, from its first bytes: a large
    # file is never read whole.
    gif = os.path.join(photos, "anim.gif")
    displayed(60, 40).save(gif)
    refused(program, env, work, "GIF", gif, "it is a GIF image")
    zeros = os.path.join(photos, "zeros.jpg")
    with open(zeros, "wb") as f:
        f.truncate(1 << 30)
    refused(program, env, work, "1 GB of zeros", zeros, "not those of a picture", memory_mb=400)


def send(program, env, work, photo, args):
    eml = os.path.join(work, "out.eml")
    if os.path.exists(eml):
        os.remove(eml)
    result = subprocess.run([program, "send", "--to", "ann@example.org", "--from", "me@example.org",
                             "--subject", "photo", "--text", "hello", "--photo", photo, "--eml", eml] + args,
                            capture_output=True, text=True, timeout=120, env=env)
    return result, eml


def photo_part(eml):
    """The photo part's bytes, its file name and the width and height of the <img> that shows it."""
    message = email.message_from_bytes(open(eml, "rb").read(), policy=email.policy.default)
    html = photo = cid = name = None
    for part in message.walk():
        if part.get_content_type() == "text/html":
            html = part.get_content()
        elif part.get_content_type() == "image/jpeg":
            photo = part.get_content()
            cid = part["Content-Id"].strip("<>")
            name = part.get_filename()
    match = re.search(r'src="cid:%s"\s+width="(\d+)"\s+height="(\d+)"' % re.escape(cid or "-"), html or "")
    return photo, name, match.groups() if match else None


def photo_and_placeholder(eml):
    photo, _, sizes = photo_part(eml)
    return photo, sizes


def check(name, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (name, detail))


def check_sent(program, env, work, name, photo, size, keep_location, want, maker=True, part_name=None,
               colours=QUADRANTS, icc=None):
    before = hashlib.sha256(open(photo, "rb").read()).hexdigest()
    args = ["--photo-size", size] + (["--keep-location"] if keep_location else [])
    result, eml = send(program, env, work, photo, args)
    check(name, hashlib.sha256(open(photo, "rb").read()).hexdigest() == before, "the original changed")
    if result.returncode != 0:
        check(name, False, "refused: " + result.stderr.strip())
        return None
    data, filename, sizes = photo_part(eml)
    check(name, data is not None, "no image/jpeg part")
    if data is None:
        return None
    if part_name is not None:
        check(name, filename == part_name, "the part is named %r, wanted %r" % (filename, part_name))
    image = Image.open(io.BytesIO(data))
    check(name, image.format == "JPEG", "the part holds %s" % image.format)
    if icc is not None:
        check(name, image.info.get("icc_profile") == icc, "the colour profile was not carried over")
    image.load()
    exif = image.getexif()
    shown = ImageOps.exif_transpose(image)
    check(name, shown.size == want, "shown as %s, wanted %s" % (shown.size, want))
    w, h = shown.size
    for i, (x, y) in enumerate(() if w < 2 or h < 2 else ((w // 4, h // 4), (3 * w // 4, h // 4), (w // 4, 3 * h // 4), (3 * w // 4, 3 * h // 4))):
        pixel = shown.convert("RGB").getpixel((x, y))
        check(name, colours[i] is None or all(abs(a - b) <= 40 for a, b in zip(pixel, colours[i])),
              "quadrant %d is %s, wanted %s" % (i, pixel, colours[i]))
    gps = exif.get_ifd(0x8825)
    check(name, bool(gps) == keep_location, "GPS data %s" % (gps or "missing"))
    if maker:
        check(name, exif.get(0x010F) == "Testmaker", "the camera maker was dropped")
    check(name, sizes is not None, "no placeholder for the photo in the HTML")
    if sizes:
        pw, ph = (int(v) for v in sizes)
        check(name, abs(ph - pw * h / w) <= 1, "placeholder %dx%d for a %dx%d photo" % (pw, ph, w, h))
    return image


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
        for name, path, reason in (("truncated", truncated, "damaged"), ("CMYK", cmyk, "CMYK"),
                                   ("12-bit", deep, "12-bit")):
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

        other_formats(program, env, work, photos)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("\n".join(failures))
    print("every photo prepared or refused as it should be")


if __name__ == "__main__":
    main()
