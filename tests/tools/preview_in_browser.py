#!/usr/bin/python3
"""A photo mail seen as its recipient sees it, in a real browser.

Sends a photo mail with the tessaline program through aiosmtpd, turns what arrived
into a preview page, has headless Chromium take a screenshot of it, and checks the
pixels: the photo and each of the three decorations must be shown in place. To make
that checkable, the template's decorations and the photo are replaced by images of
one pure colour each, which appear nowhere else on the page.

Then a plain message with one long unbroken word and an attachment after it: the word
must wrap inside the window (nothing drawn in the right margin, many lines of text),
and the attachment's line must stand below the text, where the part stands.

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
        long_line_and_attachment(program, work, env)
        print("2 passed, 0 failed")
    finally:
        shutil.rmtree(work, ignore_errors=True)


ATTACHMENT_BACKGROUND = (0xee, 0xf4, 0xff)


def long_line_and_attachment(program, work, env):
    message = os.path.join(work, "long.eml")
    with open(message, "w", newline="\r\n") as f:
        f.write("Subject: long line\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
                "--b\nContent-Type: text/plain\n\nBefore.\nhttps://example.org/" + "w" * 3000 + "\nAfter.\n"
                "--b\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"report.pdf\"\n\n"
                "%PDF-1.4\n--b--\n")
    page = os.path.join(work, "long.html")
    run([program, "preview", message, "-o", page], env=env)
    facts = {}

    def shows(shot):
        image = Image.open(shot).convert("RGB")
        w, h = image.size
        pixels = image.load()
        dark_rows = [y for y in range(h) if any(sum(pixels[x, y]) < 300 for x in range(0, w, 2))]
        # Text lines: runs of rows with dark pixels, the header table's included.
        lines = sum(1 for i, y in enumerate(dark_rows) if i == 0 or dark_rows[i - 1] != y - 1)
        margin = sum(1 for y in range(h) for x in range(w - 14, w) if sum(pixels[x, y]) < 300)
        attachment_rows = [y for y in range(h) if sum(1 for x in range(0, w, 4)
                                                       if near(pixels[x, y], ATTACHMENT_BACKGROUND, 3)) > w // 8]
        facts.update(lines=lines, margin=margin, attachment_top=min(attachment_rows, default=None),
                     text_bottom=max(dark_rows, default=None) if not attachment_rows
                     else max((y for y in dark_rows if y < min(attachment_rows)), default=None))
        return lines >= 20 and margin == 0 and attachment_rows and facts["text_bottom"] is not None \
            and facts["attachment_top"] > facts["text_bottom"]

    shot, ok = browser.screenshot_until(page, work, shows, env)
    print("long line and attachment:", facts)
    if not ok:
        kept = os.path.join(tempfile.gettempdir(), "tessaline-preview-long-failed.png")
        shutil.copy(shot, kept)
        sys.exit("the long word does not wrap at the window, or the attachment is not listed below the text "
                 "(screenshot kept at %s)" % kept)


if __name__ == "__main__":
    main()
