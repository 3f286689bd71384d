#!/usr/bin/python3
"""Mounts a small tmpfs for a test, for as long as the test holds it.

Usage: small_tmpfs.py DIRECTORY KILOBYTES

For a test program that cannot mount itself (a Windows one under wine), run by
peer_service.py with its stdin held by the test's connection. It writes one line:
"mounted", or the reason it did not mount. Then it waits for the end of its stdin
(the test closed its connection, or died) and unmounts.

It mounts only where a test may: DIRECTORY must be an empty directory reached
without a symbolic link, inside a test's own directory (one named tessaline-test-*
that belongs to this user), and not a mount point already; at most 1 MiB, without
devices, set-user-id or programs. A guard process unmounts as well once this one
has ended in any way (killed included), so no mount outlives the test.
"""

import ctypes
import ctypes.util
import os
import signal
import sys

MS_NOSUID, MS_NODEV, MS_NOEXEC = 2, 4, 8
MNT_DETACH = 2
libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)


def refusal(directory, kilobytes):
    if os.geteuid() != 0:
        return "mounting a tmpfs needs root"
    if not os.path.isabs(directory) or os.path.realpath(directory) != os.path.normpath(directory):
        return "%s is not an absolute path without links" % directory
    if not kilobytes.isdigit() or not 0 < int(kilobytes) <= 1024:
        return "the size must be 1 to 1024 kilobytes"
    if not os.path.isdir(directory) or os.listdir(directory) or os.path.ismount(directory):
        return "%s is not an empty directory that is not mounted on" % directory
    parent = os.path.dirname(directory)
    while parent != os.path.dirname(parent):
        if os.path.basename(parent).startswith("tessaline-test-"):
            return None if os.stat(parent).st_uid == os.geteuid() else "%s is not this user's" % parent
        parent = os.path.dirname(parent)
    return "%s is not inside a test's directory (tessaline-test-*)" % directory


def unmount(directory):
    libc.umount2(directory.encode(), MNT_DETACH)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    directory, kilobytes = sys.argv[1], sys.argv[2]
    reason = refusal(directory, kilobytes)
    if reason is None:
        options = ("size=%sk,mode=0700" % kilobytes).encode()
        if libc.mount(b"tmpfs", directory.encode(), b"tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options) != 0:
            reason = "cannot mount a tmpfs at %s: %s" % (directory, os.strerror(ctypes.get_errno()))
    if reason is not None:
        print(reason, flush=True)
        return 1
    guard_reads, guard_writes = os.pipe()
    if os.fork() == 0:
        os.close(guard_writes)
        os.setsid()
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        while os.read(guard_reads, 1):
            pass
        unmount(directory)
        os._exit(0)
    os.close(guard_reads)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        print("mounted", flush=True)
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        unmount(directory)
    return 0


if __name__ == "__main__":
    sys.exit(main())
