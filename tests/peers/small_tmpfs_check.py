#!/usr/bin/python3
"""Checks tests/peers/small_tmpfs.py: where it refuses to mount, and that its mount
lives exactly as long as its stdin, or as the script itself when killed.

Usage: small_tmpfs_check.py
Exits 0 when every check holds, 1 with the failures listed, 77 when not root
(mounting needs root; the script then only refuses).
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

SCRIPT = os.path.join(os.path.dirname(os.path.realpath(__file__)), "small_tmpfs.py")
failures = []


def mounted(directory):
    with open("/proc/self/mounts") as mounts:
        return any(line.split()[1] == directory for line in mounts)


def start(directory, kilobytes="32"):
    child = subprocess.Popen([sys.executable, SCRIPT, directory, kilobytes], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
    return child, child.stdout.readline().strip()


def until(condition, seconds=5):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.02)
    return condition()


def main():
    if os.geteuid() != 0:
        print("small_tmpfs_check.py: mounting needs root")
        return 77
    with tempfile.TemporaryDirectory(prefix="tessaline-test-") as test, \
            tempfile.TemporaryDirectory(prefix="elsewhere-") as elsewhere:
        outbox = os.path.join(test, "outbox")
        os.mkdir(outbox)
        full = os.path.join(test, "full")
        os.mkdir(full)
        open(os.path.join(full, "file"), "w").close()
        os.mkdir(os.path.join(elsewhere, "dir"))
        os.symlink(elsewhere, os.path.join(test, "link"))
        refused = [
            ("outside a test's directory", os.path.join(elsewhere, "dir"), "32"),
            ("through a link", os.path.join(test, "link", "dir"), "32"),
            ("relative", "outbox", "32"),
            ("not empty", full, "32"),
            ("the test's directory itself", test, "32"),
            ("too large", outbox, "2048"),
        ]
        for name, directory, kilobytes in refused:
            child, line = start(directory, kilobytes)
            child.communicate("")
            if line == "mounted" or child.returncode != 1 or mounted(os.path.realpath(directory)):
                failures.append("%s: mounted (%r, status %s)" % (name, line, child.returncode))

        child, line = start(outbox)
        if line != "mounted" or not mounted(outbox):
            failures.append("not mounted in a test's directory: %r" % line)
        again, line = start(outbox)
        again.communicate("")
        if line == "mounted":
            failures.append("mounted twice on the same directory")
        child.stdin.close()
        child.wait(10)
        if mounted(outbox):
            failures.append("still mounted once its stdin ended")

        child, line = start(outbox)
        child.send_signal(signal.SIGKILL)
        child.wait(10)
        if line != "mounted" or not until(lambda: not mounted(outbox)):
            failures.append("still mounted after the script was killed (%r)" % line)
        if mounted(outbox):   # left by a fault: not on the machine as well
            subprocess.call(["umount", "-l", outbox])
    for failure in failures:
        print("small_tmpfs_check.py: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
