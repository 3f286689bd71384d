#!/usr/bin/python3
"""The send command's progress bar and Ctrl-C, in a pseudo-terminal.

Runs the tessaline program against a small SMTP server that reads the data slowly
(and records whether its end arrived): with stderr a pipe there is no bar; in a
terminal a live bar (percent, bytes, rate, time left) reaches 100%; Ctrl-C in
the terminal halfway ends the program with status 130 and leaves the server
without the end of the data; and a send whose text or message is typed says how to
end it.

Usage: progress_in_terminal.py TESSALINE_PROGRAM
"""

import os
import pty
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

BAR = re.compile(rb"\[[#-]+\] +\d+%  [\d.]+ (bytes|KB|MB) of [\d.]+ MB  [\d.]+ (KB|MB)/s  \d+:\d\d left")


class SlowServer:
    """One connection after another; the data read 128 KB every 50 ms."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.sock.settimeout(60)
        self.port = self.sock.getsockname()[1]
        self.sessions = []   # per connection: {"data": bool, "ended": bool}
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            session = {"data": False, "ended": False}
            self.sessions.append(session)
            try:
                self.serve(conn, session)
            except OSError:
                pass
            conn.close()
            session["closed"] = True

    def serve(self, conn, session):
        conn.settimeout(30)
        conn.sendall(b"220 slow.test ESMTP\r\n")
        pending = b""
        while True:
            while b"\r\n" not in pending:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                pending += chunk
            line, pending = pending.split(b"\r\n", 1)
            verb = line[:4].upper()
            if verb == b"DATA":
                session["data"] = True
                conn.sendall(b"354 go ahead\r\n")
                data = pending
                while b"\r\n.\r\n" not in data:
                    time.sleep(0.05)
                    chunk = conn.recv(128 * 1024)
                    if not chunk:
                        return
                    data += chunk
                session["ended"] = True
                pending = data.split(b"\r\n.\r\n", 1)[1]
                conn.sendall(b"250 2.0.0 queued\r\n")
            elif verb == b"QUIT":
                conn.sendall(b"221 bye\r\n")
                return
            else:
                conn.sendall(b"250 ok\r\n")


def as_text(shown):
    """What the terminal shows, without its control sequences. A Linux program writes
    the bar as text; wine's console draws a Windows program's screen itself, hiding
    and showing the cursor around every character and moving it ("ESC [ 3 C") over
    blanks."""
    shown = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), shown)
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", shown)


def in_terminal(args, env, interrupt_when=None, keys=b"\x03"):
    """Runs args on a new pseudo-terminal, typing keys (Ctrl-C) once interrupt_when holds
    of what is shown; returns (exit status, everything shown as text)."""
    pid, master = pty.fork()
    if pid == 0:
        os.execve(args[0], args, env)
    shown = b""
    sent_interrupt = False
    deadline = time.time() + 60
    while time.time() < deadline:
        # A program that shows nothing more (one waiting on its input) meets the deadline too.
        if not select.select([master], [], [], max(0, deadline - time.time()))[0]:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:   # the child has gone and closed the terminal
            break
        if not chunk:
            break
        shown += chunk
        if interrupt_when and not sent_interrupt and interrupt_when(as_text(shown)):
            os.write(master, keys)
            sent_interrupt = True
    if time.time() >= deadline:
        os.kill(pid, 9)   # a program that hangs fails its check instead of the whole test
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), as_text(shown)


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tessaline-progress-")
    failures = []

    def check(ok, what, detail=b""):
        print(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            failures.append(what)
            sys.stdout.write(detail.decode("utf-8", "replace")[-3000:] + "\n")

    checks = 4
    try:
        server = SlowServer()
        env = dict(os.environ, CORVANE_PREFERENCES=os.path.join(work, "prefs.sqlite3"), TMPDIR=work)
        subprocess.run([program, "server", "set", "127.0.0.1", str(server.port), "1"], env=env, check=True,
                       capture_output=True, timeout=60)
        text = os.path.join(work, "text.txt")
        with open(text, "w") as f:
            line = "All work and no play makes a long message. " * 2 + "\n"
            f.write(line * (6 * 1024 * 1024 // len(line)))
        send = [program, "send", "--to", "ann@example.org", "--from", "me@example.org", "--subject", "long",
                "--text-file", text]

        piped = subprocess.run(send, env=env, capture_output=True, timeout=60)
        check(piped.returncode == 0 and b"%" not in piped.stderr and b"\r" not in piped.stderr,
              "no bar when stderr is not a terminal", piped.stderr)

        status, shown = in_terminal(send, env)
        check(status == 0 and BAR.search(shown) is not None and b"] 100%  " in shown
              and b"sent the plain message" in shown, "a live bar up to 100% in a terminal", shown)

        before = len(server.sessions)
        status, shown = in_terminal(send, env, lambda shown: BAR.search(shown) is not None)
        time.sleep(0.5)
        # The program probes the server before it sends: that connection has no data.
        sends = [s for s in server.sessions[before:] if s["data"]]
        check(status == 130 and b"cancelled" in shown, "Ctrl-C ends the send with status 130", shown)
        check(len(sends) == 1 and not sends[0]["ended"], "the server never saw the end of the cancelled message",
              repr(server.sessions[before:]).encode())

        # Under wine each terminal run takes a minute of the five: the typed text is
        # tried on the native program only (the prompt's code is the same on both).
        if os.path.basename(program) != "tessaline-emulated":
            typed = [program, "send", "--to", "ann@example.org", "--from", "me@example.org", "--subject", "typed"]
            status, shown = in_terminal(typed, env, lambda shown: b"type the text" in shown,
                                        b"hello from the keyboard\n\x04")
            check(status == 0 and b"type the text, then Ctrl-D on a line of its own" in shown
                  and b"sent the plain message" in shown, "a text read from the terminal is asked for", shown)
            checks += 1
            status, shown = in_terminal([program, "send", "--message", "-"], env,
                                        lambda shown: b"type the message" in shown,
                                        b"From: me@example.org\nTo: ann@example.org\nSubject: typed\n\nhello\n\x04")
            check(status == 0 and b"type the message, its header fields first, then Ctrl-D on a line of its own"
                  in shown and b"sent the message through" in shown, "a message read from the terminal is asked for",
                  shown)
            checks += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("%d failed" % len(failures))
    print("%d passed, 0 failed" % checks)


if __name__ == "__main__":
    main()
