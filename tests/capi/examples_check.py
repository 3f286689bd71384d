#!/usr/bin/python3
"""The C interface's two examples, run as a user runs them.

Usage: examples_check.py PHOTO_MAIL_PROGRAM PHOTO_MAIL_SCRIPT LIBRARY APPDIR PHOTO [PRELOAD]

Each example sends PHOTO to aiosmtpd on loopback through a server it stores in a
scratch preference tree; the mail must arrive as a photo mail whose photo part is
the photo the library prepared, byte for byte, with the placeholder sized to it.
Sent to a port where nothing listens, each must exit 1 with the reason. With a
sanitized library, PRELOAD (the sanitizer's runtime and the C++ runtime, colon
separated) is preloaded into the Python interpreter (which is built without them), and the interpreter's own leaks are not counted.
"""

import email
import email.policy
import os
import socket
import subprocess
import sys
import tempfile

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def check_arrival(eml, photo):
    message = email.message_from_binary_file(open(eml, "rb"), policy=email.policy.compat32)
    jpegs = [p.get_payload(decode=True) for p in message.walk() if p.get_content_type() == "image/jpeg"]
    html = [p.get_payload(decode=True).decode("utf-8") for p in message.walk() if p.get_content_type() == "text/html"]
    assert message.get_content_type() == "multipart/related", message.get_content_type()
    assert len(jpegs) == 1 and len(html) == 1, (len(jpegs), len(html))
    # The sample needs neither turning nor scaling: prepared, it is its own bytes.
    assert jpegs[0] == photo, "the photo arrived changed"
    assert "A photo for you, sent with Tessaline." in html[0]
    # 640 x 480: 350 wide, 263 high.
    assert 'width="350" height="263"' in html[0], html[0]


def main():
    program, script, library, appdir, photo_path = sys.argv[1:6]
    photo = open(photo_path, "rb").read()
    python_env = {}
    if len(sys.argv) > 6:
        python_env = {"LD_PRELOAD": sys.argv[6], "ASAN_OPTIONS": "detect_leaks=0"}
    examples = [("C", [program], {}), ("Python", ["/usr/bin/python3", script], python_env)]
    with tempfile.TemporaryDirectory(prefix="tessaline-examples-") as work:
        for name, command, own_env in examples:
            run = os.path.join(work, name)
            received = os.path.join(run, "received")
            os.makedirs(received)
            env = dict(os.environ, CORVANE_PREFERENCES=os.path.join(run, "preferences.sqlite3"),
                       CORVANE_HOME=appdir, TESSALINE_LIBRARY=library, TMPDIR=run, **own_env)
            sink = subprocess.Popen(["/usr/bin/python3", os.path.join(PEERS, "smtp_sink.py"), received, "60"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                port = sink.stdout.readline().strip()
                done = subprocess.run(command + ["127.0.0.1", port, photo_path, "Ann <ann@example.org>",
                                                 "Me <me@example.org>"], env=env, capture_output=True, text=True,
                                      timeout=120)
            finally:
                sink.stdin.close()
                sink.wait(timeout=30)
            assert done.returncode == 0, "%s example: %d\n%s%s" % (name, done.returncode, done.stdout, done.stderr)
            emls = sorted(f for f in os.listdir(received) if f.endswith(".eml"))
            assert len(emls) == 1, "%s example: %s arrived" % (name, emls)
            check_arrival(os.path.join(received, emls[0]), photo)
            envelope = open(os.path.join(received, emls[0].replace(".eml", ".envelope"))).read().split()
            assert envelope == ["me@example.org", "ann@example.org"], envelope

            # Nothing listens: the reason, and 1.
            done = subprocess.run(command + ["127.0.0.1", str(free_port()), photo_path, "ann@example.org",
                                             "me@example.org"], env=env, capture_output=True, text=True, timeout=120)
            assert done.returncode == 1, "%s example: %d for a dead port" % (name, done.returncode)
            assert "cannot connect" in done.stderr and "TESSALINE_E_NO_SERVER" in done.stderr, done.stderr
            # Its own usage.
            done = subprocess.run(command + ["127.0.0.1"], env=env, capture_output=True, text=True, timeout=60)
            assert done.returncode == 1 and "usage" in done.stderr, done.stderr
            print("%s example: the photo mail arrived, the photo byte for byte" % name)


if __name__ == "__main__":
    main()
