#!/usr/bin/python3
"""A photo mail seen as its recipient sees it, in a real browser.

Sends a photo mail with the tessaline program through aiosmtpd, turns what arrived
into a preview page, has headless Chromium take a screenshot of it, and checks the
pixels: the photo and each of the three decorations must be shown in place. To make
that checkable, the template's decorations and the photo are replaced by images of
one pure colour each, which appear nowhere else on the page.

Usage: preview_in_browser.py TESSALINE_PROGRAM SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

import browser

COLOURS = {
    "photo": (255, 0, 0),
    "texture": (0, 255, 0),
    "band": (0, 0, 255),
    "icon": (255, 0, 255),
}


def run(args, **kw):
    result = subprocess.run(args, capture_output=True, text=True, timeout=120, **kw)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(args), result.stdout, result.stderr))
    return result.stdout


def near(pixel, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel[:3], colour))


def main():
    program, source = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tessaline-preview-")
    try:
        app = os.path.join(work, "app")
        internet = os.path.join(app, "internet")
        os.makedirs(internet)
        shutil.copy(os.path.join(source, "internet", "TPLEmail.html"), internet)
        for name, key, size in (("TILmail.gif", "texture", (64, 64)),
                                ("ELMmail.gif", "band", (480, 48)),
                                ("LOGOmail.gif", "icon", (32, 32))):
            Image.new("RGB", size, COLOURS[key]).save(os.path.join(internet, name))
        photo = os.path.join(work, "red.jpg")
        Image.new("RGB", (800, 600), COLOURS["photo"]).save(photo, quality=95)

        env = dict(os.environ, CORVANE_HOME=app,
                   CORVANE_PREFERENCES=os.path.join(work, "prefs.sqlite3"),
                   TMPDIR=work)
        received = os.path.join(work, "received")
        sink = subprocess.Popen(["/usr/bin/python3", os.path.join(source, "tests", "peers", "smtp_sink.py"),
                                 received, "120"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = sink.stdout.readline().strip()
            run([program, "server", "set", "127.0.0.1", port, "1"], env=env)
            run([program, "send", "--to", "ann@example.org", "--from", "me@example.org",
                 "--subject", "colours", "--photo", photo, "--text", "In place?"], env=env)
        finally:
            sink.stdin.close()
            sink.wait(timeout=30)

        page = os.path.join(work, "preview.html")
        run([program, "preview", os.path.join(received, "0001.eml"), "-o", page], env=env)

        # What the template shows of each, at least: the photo scaled to 350 wide, the
        # band's full width, the icon whole, and the texture around the card.
        minimum = {"photo": 300 * 200, "band": 400 * 40, "icon": 24 * 24, "texture": 50000}
        counts = {}

        def shows(shot):
            pixels = list(Image.open(shot).convert("RGB").getdata())
            counts.update({key: sum(1 for p in pixels if near(p, colour, 40 if key == "photo" else 8))
                           for key, colour in COLOURS.items()})
            return all(counts[key] >= minimum[key] for key in COLOURS)

        shot, _ = browser.screenshot_until(page, work, shows, env)
        missing = [key for key in COLOURS if counts[key] < minimum[key]]
        print("pixels of each image:", counts)
        if missing:
            kept = os.path.join(tempfile.gettempdir(), "tessaline-preview-failed.png")
            shutil.copy(shot, kept)
            sys.exit("not shown in place: %s (screenshot kept at %s)" % (", ".join(missing), kept))
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
