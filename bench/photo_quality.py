#!/usr/bin/python3
"""Photo preparation beside libvips' vipsthumbnail: quality, time and peak memory.

Makes camera-like JPEGs of 12, 48 and 100 megapixels (gradients, fine lines and
noise, quality 92), each stored upright and stored sideways with EXIF orientation 6,
and a 12-megapixel HEIC (heif-enc) of the first. Each is brought to a 2048-pixel long
edge at quality 85 by bench_prepare (the library's preparation, file to file) and by
`vipsthumbnail IN -s 2048 -o OUT[Q=85]` (`vips thumbnail` for the HEIC), in turn,
ROUNDS times. Quality is measured against a reference of the same size: the full
photo decoded, turned upright and scaled with Lanczos-3 in floating point (PIL's
filter on each channel as 32-bit floats, rounded once at the end). PIL's own 8-bit
Lanczos rounds after its first pass, and those rounding steps reward a resizer that
happens to round alike (vips scored above the exact Lanczos picture against it), so
SSIM against that one is printed too (SSIM8). Prints, per photo, PSNR and SSIM of
both, and the ratios ours / vips of the median time and of the peak resident memory.

Usage: photo_quality.py BENCH_PREPARE [ROUNDS]   (default 3)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy
from PIL import Image, ImageDraw, ImageOps

Image.MAX_IMAGE_PIXELS = None
SIZES = {"12 MP": (4000, 3000), "48 MP": (8000, 6000), "100 MP": (11548, 8660)}


def camera_photo(path, size, orientation):
    """Smooth light, sharp edges and sensor noise; stored turned for orientation 6."""
    w, h = size
    light = Image.merge("RGB", [Image.linear_gradient("L").resize(size),
                                Image.radial_gradient("L").resize(size),
                                Image.linear_gradient("L").rotate(90).resize(size)])
    draw = ImageDraw.Draw(light)
    step = max(8, w // 400)
    for x in range(0, w, step * 7):
        draw.line([(x, 0), (x + h // 3, h)], fill=(250, 250, 240), width=max(1, step // 4))
    for y in range(0, h, step * 11):
        draw.line([(0, y), (w, y + w // 9)], fill=(10, 20, 30), width=1)
    noise = Image.effect_noise(size, 24).convert("RGB")
    photo = Image.blend(light, noise, 0.15)
    exif = Image.Exif()
    exif[0x0112] = orientation
    if orientation == 6:
        photo = photo.transpose(Image.ROTATE_90)
    photo.save(path, quality=92, exif=exif.tobytes())


def timed(args):
    """Wall seconds and peak resident memory (MB) of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %s\n%s" % (" ".join(args), child.stderr.read().decode()))
    return seconds, usage.ru_maxrss / 1024.0


def grey(image):
    return numpy.asarray(image.convert("L"), dtype=numpy.float64)


def psnr(a, b):
    x = numpy.asarray(a.convert("RGB"), dtype=numpy.float64)
    y = numpy.asarray(b.convert("RGB"), dtype=numpy.float64)
    mse = numpy.mean((x - y) ** 2)
    return 99.0 if mse == 0 else 10 * numpy.log10(255.0 ** 2 / mse)


def blur(x):
    """An 8 x 8 box mean, the window of the SSIM variant used here."""
    c = numpy.cumsum(numpy.cumsum(numpy.pad(x, ((1, 0), (1, 0))), 0), 1)
    return (c[8:, 8:] - c[:-8, 8:] - c[8:, :-8] + c[:-8, :-8]) / 64.0


def ssim(a, b):
    x, y = grey(a), grey(b)
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    mx, my = blur(x), blur(y)
    vx, vy, cxy = blur(x * x) - mx * mx, blur(y * y) - my * my, blur(x * y) - mx * my
    return float(numpy.mean(((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2))))


def quality(path, original):
    """PSNR and SSIM of the prepared photo at path against the Lanczos reference of
    the JPEG original (turned upright), in a child: this process must stay small for
    the peak resident sizes of the timed children to be theirs."""
    result = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), "--quality", path, original],
                            check=True, capture_output=True, text=True)
    return tuple(float(v) for v in result.stdout.split())


def exact_lanczos(image, size):
    """Lanczos-3 without rounding between the passes: a channel at a time, so that
    a 100-megapixel photo needs one float plane, not three."""
    planes = []
    for channel in image.split():
        scaled = numpy.asarray(channel.convert("F").resize(size, Image.LANCZOS))
        planes.append(numpy.clip(numpy.rint(scaled), 0, 255).astype(numpy.uint8))
    return Image.fromarray(numpy.stack(planes, -1), "RGB")


def print_quality(path, original):
    out = Image.open(path)
    out.load()
    upright = ImageOps.exif_transpose(Image.open(original)).convert("RGB")
    reference = exact_lanczos(upright, out.size)
    print(psnr(out, reference), ssim(out, reference), ssim(out, upright.resize(out.size, Image.LANCZOS)))


def main():
    bench = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    work = tempfile.mkdtemp(prefix="tessaline-quality-bench-")
    try:
        photos = []
        for name, size in SIZES.items():
            for orientation in (1, 6):
                path = os.path.join(work, "%s-o%d.jpg" % (name.split()[0], orientation))
                # Made by a child: a peak resident size survives fork and exec.
                subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), "--make", path,
                                str(size[0]), str(size[1]), str(orientation)], check=True)
                photos.append(("%s JPEG%s" % (name, ", orientation 6" if orientation == 6 else ""), path, path,
                               ["vipsthumbnail", path, "-s", "2048", "-o", "%s[Q=85]"]))
        heic = os.path.join(work, "12-o1.heic")
        subprocess.run(["heif-enc", "-q", "90", "-o", heic, photos[0][1]], check=True, stdout=subprocess.DEVNULL)
        # The HEIC is judged against the JPEG it was made from.
        photos.append(("12 MP HEIC", heic, photos[0][1], ["vips", "thumbnail", heic, "%s[Q=85]", "2048"]))

        print("%-26s %8s %8s %8s %8s %8s %8s %7s %7s %9s %9s" % ("photo, 2048 px, Q 85", "PSNR us", "PSNR vips",
                                                                "SSIM us", "SSIM vips", "SSIM8 us", "SSIM8 vi",
                                                                "time", "memory", "us s/MB", "vips s/MB"))
        for label, path, original, vips in photos:
            ours_out = os.path.join(work, "ours.jpg")
            vips_out = os.path.join(work, "vips.jpg")
            vips_args = [a % vips_out if "%s" in a else a for a in vips]
            ours, theirs = [], []
            for _ in range(rounds):
                ours.append(timed([bench, path, ours_out, "2048", "85"]))
                theirs.append(timed(vips_args))
            q_ours, q_vips = quality(ours_out, original), quality(vips_out, original)
            t_ours, t_vips = statistics.median(r[0] for r in ours), statistics.median(r[0] for r in theirs)
            m_ours, m_vips = max(r[1] for r in ours), max(r[1] for r in theirs)
            print("%-26s %8.2f %8.2f %8.4f %8.4f %8.4f %8.4f %6.2fx %6.2fx %4.2f/%-4.0f %4.2f/%-4.0f"
                  % (label, q_ours[0], q_vips[0], q_ours[1], q_vips[1], q_ours[2], q_vips[2],
                     t_ours / t_vips, m_ours / m_vips,
                     t_ours, m_ours, t_vips, m_vips))
        print("time and memory are ours / vips (median time of %d runs, largest peak)" % rounds)
        # The resampling itself, nearly without the encoder's loss: quality 100 (vips
        # then keeps colour at every pixel, we do not, so only the luma SSIM compares).
        _, path, original, vips = photos[0]
        subprocess.run([bench, path, os.path.join(work, "ours100.jpg"), "2048", "100"], check=True)
        subprocess.run([a.replace("Q=85", "Q=100") % os.path.join(work, "vips100.jpg") if "%s" in a else a
                        for a in vips], check=True)
        print("%s at quality 100, SSIM: ours %.5f, vips %.5f"
              % (photos[0][0], quality(os.path.join(work, "ours100.jpg"), original)[1],
                 quality(os.path.join(work, "vips100.jpg"), original)[1]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1] == "--make":
        camera_photo(sys.argv[2], (int(sys.argv[3]), int(sys.argv[4])), int(sys.argv[5]))
    elif sys.argv[1] == "--quality":
        print_quality(sys.argv[2], sys.argv[3])
    else:
        main()
