#!/usr/bin/python3
"""A real SMTP server for end-to-end tests: aiosmtpd on 127.0.0.1, a free port.

Usage: smtp_sink.py OUTDIR [SECONDS]

Prints the port on its first stdout line once it accepts connections. Every
message it accepts is saved in OUTDIR as NNNN.envelope (first line the envelope
sender, then one recipient per line) and NNNN.eml (the data bytes exactly as
received, without the terminating dot line). The .eml file is renamed into place
last, after the envelope, and before the server answers the end of data, so a
client that got its 250 reply finds both files. The server stops by itself after
SECONDS (default 60) or as soon as its stdin is closed.
"""

import asyncio
import os
import sys
import threading

from aiosmtpd.smtp import SMTP


class SaveHandler:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    def _write(self, name, data):
        tmp = os.path.join(self.outdir, "." + name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, os.path.join(self.outdir, name))

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = "%04d" % self.count
        lines = [envelope.mail_from or ""] + list(envelope.rcpt_tos)
        self._write(stem + ".envelope", ("\n".join(lines) + "\n").encode("utf-8", "surrogateescape"))
        self._write(stem + ".eml", envelope.original_content or b"")
        return "250 2.0.0 Message accepted"


def main():
    if len(sys.argv) < 2:
        sys.stderr.write("usage: smtp_sink.py OUTDIR [SECONDS]\n")
        return 2
    outdir = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    os.makedirs(outdir, exist_ok=True)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = SaveHandler(outdir)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(handler, hostname="sink.test"), "127.0.0.1", 0))
    port = server.sockets[0].getsockname()[1]

    done = asyncio.Event()

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        loop.call_soon_threadsafe(done.set)

    threading.Thread(target=watch_stdin, daemon=True).start()
    loop.call_later(seconds, done.set)

    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()
    loop.run_until_complete(done.wait())
    server.close()
    loop.run_until_complete(server.wait_closed())
    loop.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
