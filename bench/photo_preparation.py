#!/usr/bin/python3
"""Preparing a 12-megapixel photo for mail against sending it as taken.

Makes a 4000 x 3000 camera-like photo (noise over gradients, quality 92, EXIF with a
GPS position), starts the aiosmtpd sink on loopback, and sends it with the tessaline
program in paired runs: `--photo-size large` (decoded at half size by DCT scaling,
scaled to 2048, encoded again) and `--photo-size original` (the image data as taken,
the location cut out). Prints, per measure, the ratio prepared / original with its
min, median and max, and each side's median.

Usage: photo_preparation.py TESSALINE_PROGRAM [ROUNDS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

SINK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "peers", "smtp_sink.py")


def camera_photo(path):
    size = (4000, 3000)
    channels = [Image.linear_gradient("L").resize(size), Image.effect_noise(size, 48),
                Image.radial_gradient("L").resize(size)]
    photo = Image.merge("RGB", channels)
    exif = Image.Exif()
    exif[0x0112] = 1
    exif[0x8825] = {1: "N", 2: (52.0, 31.0, 12.0), 3: "E", 4: (13.0, 24.0, 1.0)}
    photo.save(path, quality=92, exif=exif.tobytes())


def timed(args, env):
    """Wall seconds and peak resident memory (MB) of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %s\n%s" % (" ".join(args), child.stderr.read().decode()))
    return seconds, usage.ru_maxrss / 1024.0


def main():
    program = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="tessaline-photo-bench-")
    try:
        env = dict(os.environ, CORVANE_PREFERENCES=os.path.join(work, "prefs.sqlite3"), TMPDIR=work)
        photo = os.path.join(work, "camera.jpg")
        # Made by a child of its own: a peak resident size survives fork and exec, so
        # this process must stay small for the children's figures to be theirs.
        subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), "--make", photo], check=True)
        sink = subprocess.Popen(["/usr/bin/python3", SINK, os.path.join(work, "received"), "600"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = sink.stdout.readline().strip()
            subprocess.run([program, "server", "set", "127.0.0.1", port, "1"], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            send = [program, "send", "--to", "ann@example.org", "--from", "me@example.org",
                    "--text", "hello", "--photo", photo, "--photo-size"]
            runs = {"large": [], "original": []}
            for _ in range(rounds):
                for size in runs:
                    runs[size].append(timed(send + [size], env))
        finally:
            sink.stdin.close()
            sink.wait(timeout=60)
        print("12-megapixel photo (%.1f MB), %d paired runs, sent to aiosmtpd on loopback"
              % (os.path.getsize(photo) / 1e6, rounds))
        for index, measure in ((0, "time"), (1, "peak memory")):
            ratios = [a[index] / b[index] for a, b in zip(runs["large"], runs["original"])]
            print("photo-size large / original, %s: ratio min %.2f median %.2f max %.2f "
                  "(large %.3g, original %.3g %s)"
                  % (measure, min(ratios), statistics.median(ratios), max(ratios),
                     statistics.median(r[index] for r in runs["large"]),
                     statistics.median(r[index] for r in runs["original"]), "s" if index == 0 else "MB"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1] == "--make":
        camera_photo(sys.argv[2])
    else:
        main()
