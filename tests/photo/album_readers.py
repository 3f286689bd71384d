#!/usr/bin/python3
"""Albums as their readers see them, and albums split to fit what a server takes.

Makes twelve small photos of JPEG, HEIC (heif-enc), PNG and WebP, each of one colour
and proportions of its own, and has the tessaline program write albums of 1, 3 and 12
of them (--eml). Python's email and GMime must read the same bytes of every photo, a
JPEG the size wanted of the colour and proportions of its source (a JPEG that needed
nothing keeps its bytes); every Content-ID is named once in the HTML, in the order of
the parts; the text part lists the photos' names. Headless Chromium, shown the
preview page of the 12-photo album, must show twelve pictures one below the other in
order, each with its photo's proportions. neomutt (under tmux, no HTML) must show the
text and the names.

Then splitting: aiosmtpd with data_size_limit (offered as SIZE) takes the album as
mails that each fit, every photo exactly once across them, in order, numbered
"(k/N)" in the subject; --estimate says the same number and sizes as the files --eml
writes; --queue queues one message per mail. A photo over --max-mail-size on its own
is refused (65) before any connection, named with both sizes.

Usage: album_readers.py TESSALINE_PROGRAM SOURCE_DIR
"""

import email
import email.policy
import hashlib
import io
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

import gi
from PIL import Image

gi.require_version("GMime", "3.0")
from gi.repository import GMime  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import browser  # noqa: E402
import text_reader_view  # noqa: E402

# One colour per photo, far apart, and none near the greys of the decorations.
COLOURS = [(230, 25, 75), (60, 180, 75), (255, 225, 25), (0, 130, 200), (245, 130, 48), (145, 30, 180),
           (70, 240, 240), (240, 50, 230), (128, 128, 0), (0, 0, 128), (170, 110, 40), (0, 128, 128)]
# Proportions of each, as shown.
SIZES = [(800, 600), (600, 800), (900, 400), (700, 700), (500, 300), (400, 900),
         (1000, 500), (640, 480), (300, 600), (900, 600), (600, 900), (800, 450)]
FORMATS = ["jpg", "heic", "png", "webp"]
DECORATIONS = {"TILmail.gif": ((64, 64), (238, 238, 238)), "ELMmail.gif": ((480, 48), (200, 200, 200)),
               "LOGOmail.gif": ((32, 32), (170, 170, 170))}
TEXT = "Twelve from the lake"

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def run(args, env, expect=0):
    result = subprocess.run(args, capture_output=True, text=True, timeout=300, env=env)
    if expect is not None and result.returncode != expect:
        sys.exit("exit %d, not %d: %s\n%s%s" % (result.returncode, expect, " ".join(args), result.stdout,
                                                result.stderr))
    return result


def make_photos(work):
    paths = []
    for i, (size, colour) in enumerate(zip(SIZES, COLOURS)):
        kind = FORMATS[i % len(FORMATS)]
        path = os.path.join(work, "p%02d.%s" % (i + 1, kind))
        image = Image.new("RGB", size, colour)
        if kind == "heic":
            source = path + ".jpg"
            image.save(source, quality=95)
            subprocess.run(["heif-enc", "-q", "90", "-o", path, source], check=True, stdout=subprocess.DEVNULL)
        elif kind == "jpg":
            image.save(path, quality=92)
        else:
            image.save(path)
        paths.append(path)
    return paths


def part_bytes_gmime(raw):
    """The decoded bytes of every image part, as GMime reads them, in order."""
    stream = GMime.StreamMem.new_with_buffer(raw)
    message = GMime.Parser.new_with_stream(stream).construct_message(GMime.ParserOptions.new())
    found = []
    iterator = GMime.PartIter.new(message)
    while iterator.is_valid():
        part = iterator.get_current()
        if isinstance(part, GMime.Part) and part.get_content_type().get_media_type().lower() == "image":
            memory = GMime.StreamMem.new()
            part.get_content().write_to_stream(memory)
            found.append((part.get_content_id(), bytes(memory.get_byte_array())))
        iterator.next()
    return found


def read_album(raw):
    """Python's view: the HTML, the text part, the photos as (cid, filename, bytes)."""
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    html = text = None
    photos = []
    images = 0
    for part in msg.walk():
        if part.is_multipart():
            continue
        kind = part.get_content_type()
        if kind == "text/html":
            html = part.get_content()
        elif kind == "text/plain":
            text = part.get_content()
        elif kind.startswith("image/"):
            images += 1
            if kind == "image/jpeg":
                photos.append((part["Content-Id"].strip("<>"), part.get_filename(), part.get_payload(decode=True)))
        if part.defects:
            check(False, "no defect in a part of %s: %s" % (kind, part.defects))
    return msg, html, text, photos, images


def album(program, env, work, photos, options=()):
    eml = os.path.join(work, "album.eml")
    run([program, "send", "--to", "ann@example.org", "--from", "me@example.org", "--subject", "Lake",
         "--text", TEXT, "--photo-size", "small", "--eml", eml] +
        [a for p in photos for a in ("--photo", p)] + list(options), env)
    with open(eml, "rb") as f:
        return eml, f.read()


def readers(program, env, work, paths):
    for count in (1, 3, 12):
        chosen = paths[:count]
        label = "album of %d" % count
        eml, raw = album(program, env, work, chosen)
        msg, html, text, photos, images = read_album(raw)
        check(images == count + 3 and len(photos) == count, label + ": three decorations and every photo")
        gmime = [data for cid, data in part_bytes_gmime(raw)][3:]
        check(gmime == [data for _, _, data in photos], label + ": GMime reads the bytes Python reads")
        names = ["p%02d.jpg" % (i + 1) for i in range(count)]
        check([name for _, name, _ in photos] == names, label + ": each part named after its photo")
        where = [html.find("cid:" + cid) for cid, _, _ in photos]
        check(all(html.count("cid:" + cid) == 1 for cid, _, _ in photos) and where == sorted(where) and
              min(where) >= 0, label + ": every cid named once, in the order of the parts")
        right = True
        for i, (_, _, data) in enumerate(photos):
            image = Image.open(io.BytesIO(data))
            image.load()
            w, h = SIZES[i]
            scale = min(1.0, 640.0 / max(w, h))
            expected = (round(w * scale), round(h * scale))
            pixel = image.convert("RGB").getpixel((image.width // 2, image.height // 2))
            if abs(image.width - expected[0]) > 1 or abs(image.height - expected[1]) > 1 or \
                    any(abs(a - b) > 12 for a, b in zip(pixel, COLOURS[i])):
                print("      photo %d: %s %s, wanted %s %s" % (i + 1, image.size, pixel, expected, COLOURS[i]))
                right = False
        check(right, label + ": each photo its own colour and size, in order")
        check(text is not None and text.replace("\r\n", "\n").endswith(
            "\n\nPhoto%s:\n%s\n" % ("s" if count > 1 else "", "\n".join(names))) and TEXT in text,
            label + ": the text part lists the photos' names")
        if count >= 5:
            with open(paths[4], "rb") as f:
                check(photos[4][2] == f.read(), label + ": a JPEG that needs nothing keeps its bytes")
    return eml


def browser_view(program, env, work, eml):
    page = os.path.join(work, "album.html")
    run([program, "preview", eml, "-o", page], env)

    def boxes(shot):
        image = Image.open(shot).convert("RGB")
        pixels = image.load()
        found = {}
        for y in range(0, image.height, 2):
            for x in range(0, image.width, 2):
                p = pixels[x, y]
                for i, colour in enumerate(COLOURS):
                    if all(abs(a - b) <= 14 for a, b in zip(p, colour)):
                        box = found.setdefault(i, [x, y, x, y, 0])
                        box[0], box[1] = min(box[0], x), min(box[1], y)
                        box[2], box[3] = max(box[2], x), max(box[3], y)
                        box[4] += 1
                        break
        return found

    facts = {}

    def shows(shot):
        found = boxes(shot)
        facts.clear()
        facts.update(found)
        if len(found) != len(COLOURS):
            return False
        tops = [found[i][1] for i in range(len(COLOURS))]
        for i, (w, h) in enumerate(SIZES):
            x0, y0, x1, y1, n = found[i]
            bw, bh = x1 - x0 + 2, y1 - y0 + 2
            if abs(bw / bh - w / h) > 0.04 * (w / h) or n < 0.8 * bw * bh / 4:
                return False
        return tops == sorted(tops)

    height = sum(350 * h // w + 10 for w, h in SIZES) + 800
    shot = None
    # Twelve pictures decoded in a frame: on two busy cores four shots in a row came
    # out blank with the usual budget.
    for _ in range(4):
        shot = browser.screenshot(page, work, env, size=(900, height), budget_ms=30000)
        if shows(shot):
            break
    ok = shows(shot)
    if not ok:
        kept = os.path.join(tempfile.gettempdir(), "tessaline-album-failed.png")
        shutil.copy(shot, kept)
        print("      boxes:", facts, "(screenshot kept at %s)" % kept)
    check(ok, "Chromium shows the twelve photos one below the other, in order, each in its proportions")


def neomutt_view(work, eml):
    if not shutil.which("neomutt") or not shutil.which("tmux"):
        print("skip  neomutt or tmux is not installed")
        return
    mbox = os.path.join(work, "album.mbox")
    with open(eml, "rb") as f, open(mbox, "wb") as out:
        out.write(b"From me@example.org Fri Dec 25 08:00:00 2026\n")
        out.write(f.read().replace(b"\r\n", b"\n").replace(b"\nFrom ", b"\n>From "))
        out.write(b"\n")
    shown = text_reader_view.neomutt_pager(mbox, work)
    lines = [line.strip() for line in (shown or "").splitlines()]
    check(shown is not None and TEXT in lines and all("p%02d.jpg" % i in lines for i in (1, 2, 3)),
          "neomutt shows the text and the photos' names")


def sink(source, work, size):
    received = os.path.join(work, "received-%d" % size)
    child = subprocess.Popen(["/usr/bin/python3", os.path.join(source, "tests", "peers", "smtp_sink.py"),
                              received, "120", "--size", str(size)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return child, child.stdout.readline().strip(), received


def splitting(program, source, env, work, paths):
    whole_eml, whole = album(program, env, work, paths)
    _, _, _, photos, _ = read_album(whole)
    digests = [hashlib.md5(data).hexdigest() for _, _, data in photos]
    limit = len(whole) // 3
    child, port, received = sink(source, work, limit)
    try:
        # EHLO, which learns SIZE, comes with a security word.
        run([program, "server", "set", "127.0.0.1", port, "1", "--security", "none"], env)
        sent = run([program, "send", "--to", "ann@example.org", "--from", "me@example.org", "--subject", "Lake",
                    "--text", TEXT, "--photo-size", "small"] + [a for p in paths for a in ("--photo", p)], env)
    finally:
        child.stdin.close()
        child.wait(timeout=60)
    files = sorted(name for name in os.listdir(received) if name.endswith(".eml"))
    arrived, subjects, fits = [], [], True
    for name in files:
        with open(os.path.join(received, name), "rb") as f:
            raw = f.read()
        fits = fits and len(raw) <= limit
        msg, _, text, got, _ = read_album(raw)
        subjects.append(str(msg["subject"]))
        arrived += [hashlib.md5(data).hexdigest() for _, _, data in got]
    n = len(files)
    check(n >= 3 and ("as %d mails" % n) in sent.stdout,
          "the album went as %d mails under SIZE %d (%s)" % (n, limit, sent.stdout.strip()))
    check(fits, "every mail under the server's SIZE")
    check(arrived == digests, "every photo exactly once across the mails, in order")
    check(subjects == ["Lake (%d/%d)" % (k + 1, n) for k in range(n)],
          "the mails numbered (1/N) to (N/N): %s" % subjects)

    # The estimate is what --eml writes, mail for mail.
    estimate = run([program, "send", "--to", "ann@example.org", "--from", "me@example.org", "--subject", "Lake",
                    "--text", TEXT, "--photo-size", "small", "--max-mail-size", str(limit), "--estimate"] +
                   [a for p in paths for a in ("--photo", p)], env).stdout
    eml = os.path.join(work, "split.eml")
    run([program, "send", "--to", "ann@example.org", "--from", "me@example.org", "--subject", "Lake",
         "--text", TEXT, "--photo-size", "small", "--max-mail-size", str(limit), "--eml", eml] +
        [a for p in paths for a in ("--photo", p)], env)
    written = [os.path.join(work, "split.eml")] + [os.path.join(work, "split-%d.eml" % k) for k in range(2, n + 1)]
    sizes = [os.path.getsize(f) for f in written if os.path.exists(f)]
    wanted = "%d mails\n" % n + "".join("mail %d of %d: %d bytes\n" % (k + 1, n, s) for k, s in enumerate(sizes))
    check(len(sizes) == n and estimate == wanted,
          "--estimate gives the number and sizes --eml writes (%r, %r)" % (estimate, wanted))

    queued = run([program, "send", "--to", "ann@example.org", "--from", "me@example.org", "--subject", "Lake",
                  "--text", TEXT, "--photo-size", "small", "--max-mail-size", str(limit), "--queue"] +
                 [a for p in paths for a in ("--photo", p)], env).stdout
    check(len(re.findall(r"queued the photo mail \d+ of %d as message \d+" % n, queued)) == n,
          "--queue stores each mail as a message of its own (%s)" % queued.strip())

    # A photo over the limit on its own: refused before any connection.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    run([program, "server", "set", "127.0.0.1", str(listener.getsockname()[1]), "1"], env)
    alone = album(program, env, work, paths[:1])[1]
    limit = len(alone) - 1
    refused = run([program, "send", "--to", "ann@example.org", "--from", "me@example.org", "--subject", "Lake",
                   "--text", TEXT, "--photo-size", "small", "--photo", paths[0], "--photo", paths[1],
                   "--max-mail-size", str(limit)], env, expect=65)
    listener.setblocking(False)
    try:
        listener.accept()
        connected = True
    except BlockingIOError:
        connected = False
    listener.close()
    named = re.search(r"the photo p01\.jpg makes a mail of (\d+) bytes on its own, more than the limit of %d bytes"
                      % limit, refused.stderr)
    check(not connected and named is not None and int(named.group(1)) > limit,
          "a photo over the limit is refused before any connection, named with both sizes (%s)" %
          refused.stderr.strip())


def main():
    program, source = sys.argv[1], sys.argv[2]
    GMime.init()
    work = tempfile.mkdtemp(prefix="tessaline-album-")
    try:
        app = os.path.join(work, "app")
        internet = os.path.join(app, "internet")
        os.makedirs(internet)
        shutil.copy(os.path.join(source, "internet", "TPLEmail.html"), internet)
        for name, (size, colour) in DECORATIONS.items():
            Image.new("RGB", size, colour).save(os.path.join(internet, name))
        env = dict(os.environ, CORVANE_HOME=app, CORVANE_PREFERENCES=os.path.join(work, "prefs.sqlite3"),
                   TMPDIR=work)
        paths = make_photos(work)
        eml = readers(program, env, work, paths)
        browser_view(program, env, work, eml)
        neomutt_view(work, eml)
        splitting(program, source, env, work, paths)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
