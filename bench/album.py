#!/usr/bin/python3
"""A 12-photo album of 12-megapixel JPEGs prepared and sent, against vips and curl.

Makes twelve 4000 x 3000 camera-like photos (photo_preparation.py's), starts
Postfix's smtp-sink on loopback (a fast C sink, the same for both sides) and runs, in
turn in every round:

- ours: one `tessaline send` with the twelve as --photo (each made upright, scaled to
  2048 pixels, encoded again at quality 85, its location cut out), composed into one
  photo mail and sent;
- theirs: `vipsthumbnail -s 2048 -o OUT[Q=85,strip]` for each photo, one after the
  other, then `curl --upload-file` of the mail made of vips's twelve to the same sink
  (the mail itself composed before the clock starts, by `tessaline send
  --photo-as-is --eml`: composing is ours alone, so it is left out of theirs).

Prints the ratio ours / theirs with its min, median and max, and each side's median.
The goal is at most 1.2.

Usage: album.py TESSALINE_PROGRAM [ROUNDS]
"""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from photo_preparation import camera_photo  # noqa: E402

PHOTOS = 12


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def timed(commands, env):
    """Wall seconds of the commands run one after the other."""
    start = time.perf_counter()
    for args in commands:
        result = subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if result.returncode != 0:
            sys.exit("failed: %s\n%s" % (" ".join(args), result.stderr.decode()))
    return time.perf_counter() - start


def main():
    program = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    for tool in ("smtp-sink", "vipsthumbnail", "curl"):
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
            sys.exit("%s is not installed (scripts/setup.sh postfix libvips-tools curl)" % tool)
    work = tempfile.mkdtemp(prefix="tessaline-album-bench-")
    sink = None
    try:
        env = dict(os.environ, CORVANE_PREFERENCES=os.path.join(work, "prefs.sqlite3"), TMPDIR=work)
        photos = [os.path.join(work, "IMG_%04d.jpg" % (i + 1)) for i in range(PHOTOS)]
        for photo in photos:
            camera_photo(photo)
        port = free_port()
        sink_user = ["-u", "nobody"] if os.geteuid() == 0 else []
        sink = subprocess.Popen(["timeout", "3600", shutil.which("smtp-sink") or "/usr/sbin/smtp-sink"] +
                                sink_user + ["127.0.0.1:%d" % port, "64"])
        for _ in range(50):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        subprocess.run([program, "server", "set", "127.0.0.1", str(port), "1"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        address = ["--to", "ann@example.org", "--from", "me@example.org", "--subject", "The lake",
                   "--text", "Twelve from the lake"]
        ours = [[program, "send"] + address + [a for p in photos for a in ("--photo", p)]]
        thumbs = [os.path.join(work, "vips-%02d.jpg" % (i + 1)) for i in range(PHOTOS)]
        vips = [["vipsthumbnail", p, "-s", "2048", "-o", t + "[Q=85,strip]"] for p, t in zip(photos, thumbs)]
        # vips's twelve as one mail, composed once, before any clock.
        timed(vips, env)
        message = os.path.join(work, "vips-album.eml")
        subprocess.run([program, "send"] + address + ["--photo-as-is", "--eml", message] +
                       [a for t in thumbs for a in ("--photo", t)], env=env, check=True, stdout=subprocess.DEVNULL)
        curl = ["curl", "--silent", "--show-error", "smtp://127.0.0.1:%d" % port, "--mail-from", "me@example.org",
                "--mail-rcpt", "ann@example.org", "--upload-file", message]
        theirs = vips + [curl]
        times = {"ours": [], "theirs": []}
        for _ in range(rounds):
            times["ours"].append(timed(ours, env))
            times["theirs"].append(timed(theirs, env))
        ratios = [a / b for a, b in zip(times["ours"], times["theirs"])]
        size = sum(os.path.getsize(p) for p in photos) / 1e6
        print("12-photo album of 12 MP JPEGs (%.1f MB in all), %d paired runs, sent to smtp-sink on loopback"
              % (size, rounds))
        print("prepared and sent by tessaline / vipsthumbnail x 12 + curl: ratio min %.2f median %.2f max %.2f "
              "(ours %.2f s, theirs %.2f s; the mail %.1f MB)"
              % (min(ratios), statistics.median(ratios), max(ratios), statistics.median(times["ours"]),
                 statistics.median(times["theirs"]), os.path.getsize(message) / 1e6))
    finally:
        if sink is not None:
            # timeout passes a TERM on to the sink; a KILL would leave the sink running.
            sink.terminate()
            sink.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
