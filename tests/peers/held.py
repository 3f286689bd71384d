"""What the peer scripts share: they run until their stdin closes or their time is up."""

import sys
import threading


def wait_for_stdin_or(seconds):
    """Returns when stdin is closed (the test let go of the peer) or after seconds."""
    stop = threading.Event()

    def watch_stdin():
        sys.stdin.buffer.read()
        stop.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    stop.wait(seconds)
