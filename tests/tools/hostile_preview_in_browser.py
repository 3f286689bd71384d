#!/usr/bin/python3
"""A hostile message previewed and opened in a real browser calls nowhere.

The message's HTML reaches for a loopback HTTP server from every place a page can
load from: images, srcset, CSS @import and url(), <link> style sheets, prefetch and
preload, <base href>, iframe, object, embed, poster, audio, video, <source>, input
images, SVG images, table backgrounds and a refresh. Opened directly, the same HTML
makes the browser call the server (which shows that this test can see a call);
previewed with the tessaline program and opened as a user would, it must make none,
while the message's own picture (one pure colour, from inside the message) shows.

Usage: hostile_preview_in_browser.py TESSALINE_PROGRAM
"""

import base64
import http.server
import io
import os
import shutil
import subprocess
import sys
import tempfile
import threading

from PIL import Image

import browser

COLOUR = (255, 0, 0)


class Recorder(http.server.BaseHTTPRequestHandler):
    calls = []

    # Every call is answered at once, with nothing: nothing the page asks for can keep
    # the browser waiting.
    def do_GET(self):
        Recorder.calls.append(self.path)
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def hostile_html(base):
    u = base + "/"
    return f"""<!DOCTYPE html>
<html><head>
<base href="{u}base/">
<meta http-equiv="refresh" content="0;url={u}refresh">
<link rel="stylesheet" href="{u}link.css">
<link rel="prefetch" href="{u}prefetch">
<link rel="preload" as="image" href="{u}preload.png">
<style>@import url({u}import.css); .bg {{ background: url('{u}style-url.png') }}</style>
</head>
<body background="{u}body-background.png">
<p class="bg" style="background-image: url({u}inline-url.png)">Hello from the hostile mail.</p>
<img src="cid:dot@hostile" width="200" height="200" alt="">
<img src="{u}pixel.gif" width="1" height="1">
<img src="relative-to-base.png">
<img srcset="{u}srcset.png 1x, {u}srcset2.png 2x">
<picture><source srcset="{u}source.png"><img src="data:," alt=""></picture>
<video poster="{u}poster.png" src="{u}video.mp4" autoplay></video>
<audio src="{u}audio.mp3" autoplay></audio>
<iframe src="{u}iframe.html"></iframe>
<object data="{u}object.bin"></object>
<embed src="{u}embed.bin">
<input type="image" src="{u}input.png">
<table background="{u}table-background.png"><tr><td>cell</td></tr></table>
<svg width="10" height="10"><image href="{u}svg.png" width="10" height="10"/></svg>
</body></html>
"""


def message(html):
    picture = io.BytesIO()
    Image.new("RGB", (20, 20), COLOUR).save(picture, "PNG")
    return ("From: stranger@example.org\r\nTo: you@example.org\r\nSubject: hostile\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"hostile\"\r\n\r\n"
            "--hostile\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html.replace("\n", "\r\n") +
            "\r\n--hostile\r\nContent-Type: image/png\r\nContent-ID: <dot@hostile>\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n" +
            base64.encodebytes(picture.getvalue()).decode().replace("\n", "\r\n") +
            "--hostile--\r\n")


def main():
    program = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    timer = threading.Timer(240, server.shutdown)   # never outlives the test
    timer.start()
    work = tempfile.mkdtemp(prefix="tessaline-hostile-")
    try:
        html = hostile_html("http://127.0.0.1:%d" % server.server_address[1])

        direct = os.path.join(work, "direct.html")
        with open(direct, "w") as f:
            f.write(html)
        browser.screenshot(direct, work, required=False)
        if len(Recorder.calls) < 10:
            sys.exit("opened directly, the hostile HTML made only these calls: %s" % Recorder.calls)
        direct_calls = len(Recorder.calls)
        Recorder.calls.clear()

        eml = os.path.join(work, "hostile.eml")
        with open(eml, "w", newline="") as f:
            f.write(message(html))
        page = os.path.join(work, "preview.html")
        result = subprocess.run([program, "preview", eml, "-o", page], capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            sys.exit("preview failed: %s%s" % (result.stdout, result.stderr))
        with open(page) as f:
            text = f.read()
        shown = 0

        def shows(shot):
            nonlocal shown
            pixels = list(Image.open(shot).convert("RGB").getdata())
            shown = sum(1 for p in pixels if all(abs(a - b) <= 8 for a, b in zip(p, COLOUR)))
            return shown >= 180 * 180

        # Calls are counted over every try: each one must call nowhere.
        shot, showed = browser.screenshot_until(page, work, shows)
        if Recorder.calls:
            sys.exit("the preview called the server: %s" % sorted(Recorder.calls))
        if "pixel.gif</li>" not in text:
            sys.exit("the page does not list the remote addresses the mail names")
        print("calls opened directly: %d; previewed: 0; pixels of the message's own picture: %d"
              % (direct_calls, shown))
        if not showed:
            kept = os.path.join(tempfile.gettempdir(), "tessaline-hostile-failed.png")
            shutil.copy(shot, kept)
            sys.exit("the message's own picture is not shown (screenshot kept at %s)" % kept)
        print("1 passed, 0 failed")
    finally:
        timer.cancel()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
