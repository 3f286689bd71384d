#!/usr/bin/python3
"""Checks tests/peers/peer_service.py as a client on the Linux side sees it.

Usage: peer_service_check.py

Starts the service around this script itself (so the service's own COMMAND path
is what runs), then asks it, as a Windows test program would: what it runs and
what it refuses, that a started peer lives exactly as long as its connection,
and that once it stopped by its idle time a client is refused, not left waiting.
Exits 0 when every check holds, 1 with the failures listed.
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
SERVICE = os.path.join(HERE, "peer_service.py")
PYTHON = "/usr/bin/python3"


def ask(address, request, stdin=b""):
    host, port, token = address.split(":")
    sock = socket.create_connection((host, int(port)), timeout=30)
    request = dict(request)
    request.setdefault("token", token)
    request.setdefault("args", [])
    sock.sendall(json.dumps(request).encode() + b"\n" + stdin)
    stream = sock.makefile("rb")
    head = json.loads(stream.readline())
    body = stream.read(head.get("stdout", 0)) + stream.read(head.get("stderr", 0))
    return sock, stream, head, body


def client():
    address = os.environ["TESSALINE_PEER_SERVICE"]
    failures = []

    def expect(what, ok, detail=""):
        if not ok:
            failures.append("%s: %s" % (what, detail))

    # What it runs: an allowed program, with stdin, status and stderr apart or merged.
    _, _, head, body = ask(address, {"op": "run", "program": "/bin/cat", "stdin": 5}, b"a\0b\r\n")
    expect("cat echoes its stdin byte for byte", head.get("rc") == 0 and body == b"a\0b\r\n", (head, body))
    script = os.path.join(HERE, "parse_mail.py")
    _, _, head, body = ask(address, {"op": "run", "program": PYTHON, "args": [script], "stdin": 9}, b"Subject: x")
    expect("a peer script runs", head.get("rc") == 0 and b'"Subject"' in body, (head, body[:200]))
    _, _, head, _ = ask(address, {"op": "run", "program": "/bin/cat", "args": ["/nonexistent"], "merge_stderr": True})
    expect("a failing program's status comes back", head.get("rc") == 1 and head.get("stderr") == 0, head)
    _, _, head, _ = ask(address, {"op": "run", "program": "/bin/sleep", "args": ["5"], "seconds": 0.5})
    expect("a program over its time is killed", head.get("rc") == -9, head)

    # What it refuses: the token, programs not allowed, the interpreter outside the peer scripts.
    refused = [
        ("a wrong token", {"op": "run", "program": "/bin/cat", "token": "0" * 32}),
        ("a program not allowed", {"op": "run", "program": "/bin/sh", "args": ["-c", "id"]}),
        ("a relative program", {"op": "run", "program": "cat"}),
        ("code for the interpreter", {"op": "run", "program": PYTHON, "args": ["-c", "print(1)"]}),
        ("a script elsewhere", {"op": "run", "program": PYTHON,
                                "args": [os.path.join(HERE, "..", "photo", "prepared_photos.py")]}),
        ("an unknown op", {"op": "shell", "program": "/bin/cat"}),
    ]
    for what, request in refused:
        _, _, head, _ = ask(address, request)
        expect(what + " is refused", "error" in head and "rc" not in head, head)

    # A started peer lives as long as its connection, as a sink lives as long as its stdin.
    sink_dir = tempfile.TemporaryDirectory(prefix="tessaline-service-check-")
    sock, stream, head, _ = ask(address, {"op": "start", "program": PYTHON,
                                          "args": [os.path.join(HERE, "smtp_sink.py"), sink_dir.name, "60"]})
    port = int(head.get("line", "0"))
    expect("the sink's port line comes back", port > 0, head)
    if port:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as smtp:
            expect("the sink greets", smtp.recv(100).startswith(b"220"))
        started = time.monotonic()
        sock.shutdown(socket.SHUT_WR)
        expect("the service closes the connection once the sink ended", stream.read() == b"")
        expect("the sink ends promptly", time.monotonic() - started < 5, time.monotonic() - started)
        try:
            socket.create_connection(("127.0.0.1", port), timeout=2).close()
            expect("the sink's port is closed after it ended", False)
        except OSError:
            pass
    sock.close()
    sink_dir.cleanup()

    # After its idle time it refuses, so a late test fails at once instead of hanging.
    time.sleep(3.5)
    host, port, _ = address.split(":")
    try:
        socket.create_connection((host, int(port)), timeout=2).close()
        expect("a connection after the idle stop is refused", False, "it was accepted")
    except ConnectionRefusedError:
        pass
    for failure in failures:
        print("peer_service_check: " + failure, file=sys.stderr)
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--client"]:
        return client()
    if len(sys.argv) != 1:
        print(__doc__, file=sys.stderr)
        return 1
    # Allowed: cat and sleep only, as windows.sh allows openssl only. The idle time
    # of 2 s is shorter than any pause of the checks before the last one.
    return subprocess.call([PYTHON, SERVICE, "--allow", "/bin/cat", "--allow", "/bin/sleep", "--idle", "2", "--",
                            PYTHON, os.path.realpath(__file__), "--client"])


if __name__ == "__main__":
    sys.exit(main())
