#!/usr/bin/python3
"""A real SMTP server for end-to-end tests: aiosmtpd on 127.0.0.1, a free port.

Usage: smtp_sink.py OUTDIR [SECONDS] [--cert PEM --key PEM [--tls | --require-starttls]]
                   [--auth USER:PASSWORD [--auth-exclude MECHANISM]...]

Prints the port on its first stdout line once it accepts connections. Every
message it accepts is saved in OUTDIR as NNNN.envelope (first line the envelope
sender, then one recipient per line) and NNNN.eml (the data bytes exactly as
received, without the terminating dot line). The .eml file is renamed into place
last, after the envelope, and before the server answers the end of data, so a
client that got its 250 reply finds both files. The server stops by itself after
SECONDS (default 60) or as soon as its stdin is closed.

With --cert and --key the server offers STARTTLS (--require-starttls: it refuses
mail before it), or with --tls speaks TLS from the first byte. With --auth it
offers AUTH (LOGIN and PLAIN, only inside TLS, less those excluded), requires it
for mail, and appends one line per attempt to OUTDIR/auth.log: the mechanism, the
login name and "ok" or "refused" (never the password).
"""

import argparse
import asyncio
import os
import ssl
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult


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


class Authenticator:
    def __init__(self, outdir, user, password):
        self.log = os.path.join(outdir, "auth.log")
        self.user = user.encode("utf-8")
        self.password = password.encode("utf-8")

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (auth_data is not None and auth_data.login == self.user and auth_data.password == self.password)
        login = auth_data.login.decode("utf-8", "replace") if auth_data is not None else ""
        with open(self.log, "a") as f:
            f.write("%s %s %s\n" % (mechanism, login, "ok" if ok else "refused"))
        # handled=False: aiosmtpd then sends the 535 itself; with the default it
        # sends no reply at all to a refused login.
        return AuthResult(success=ok, handled=False)


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1])
    parser.add_argument("outdir")
    parser.add_argument("seconds", nargs="?", type=float, default=60.0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--require-starttls", action="store_true")
    parser.add_argument("--auth")
    parser.add_argument("--auth-exclude", action="append", default=[])
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    elif args.tls or args.require_starttls:
        parser.error("--tls and --require-starttls need --cert and --key")

    options = {"hostname": "sink.test"}
    if context is not None and not args.tls:
        options["tls_context"] = context
        options["require_starttls"] = args.require_starttls
    if args.auth:
        user, _, password = args.auth.partition(":")
        options["authenticator"] = Authenticator(args.outdir, user, password)
        options["auth_required"] = True
        options["auth_exclude_mechanism"] = args.auth_exclude
        # aiosmtpd counts only STARTTLS as TLS; a connection that is TLS from its
        # first byte would otherwise never be offered AUTH.
        options["auth_require_tls"] = not args.tls

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = SaveHandler(args.outdir)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(handler, **options), "127.0.0.1", 0,
                           ssl=context if args.tls else None))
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
    loop.call_later(args.seconds, done.set)

    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()
    loop.run_until_complete(done.wait())
    server.close()
    loop.run_until_complete(server.wait_closed())
    loop.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
