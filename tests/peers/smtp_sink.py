#!/usr/bin/python3
"""A real SMTP server for end-to-end tests: aiosmtpd on 127.0.0.1, a free port.

Usage: smtp_sink.py OUTDIR [SECONDS] [--cert PEM --key PEM [--tls | --require-starttls]]
                   [--auth USER:PASSWORD] [--oauth USER:TOKEN] [--oauth-tokens FILE]
                   [--auth-exclude MECHANISM]... [--size BYTES] [--smtputf8]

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
login name and "ok" or "refused" (never the password). With --oauth it also
offers XOAUTH2 and OAUTHBEARER (RFC 7628), which take TOKEN for USER; a refused
token gets the providers' answer: a 334 challenge carrying a base64 JSON error,
then, after the client's reply to it, 535. --oauth-tokens FILE takes instead the
tokens an authorization server lists in FILE as valid now ("USER TOKEN EXPIRY"
lines, read at each login: oauth_server.py). --size sets the largest message it
takes and states in its SIZE line (aiosmtpd's default: 32 MiB). --smtputf8 offers
SMTPUTF8 (RFC 6531), which aiosmtpd does not by default.
"""

import argparse
import asyncio
import base64
import binascii
import json
import os
import ssl
import sys
import threading
import time

from aiosmtpd.smtp import MISSING, SMTP, AuthResult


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


def log_login(outdir, mechanism, login, ok):
    with open(os.path.join(outdir, "auth.log"), "a") as f:
        f.write("%s %s %s\n" % (mechanism, login, "ok" if ok else "refused"))


class OAuthHandler(SaveHandler):
    """XOAUTH2 and OAUTHBEARER as the big providers speak them."""

    REFUSAL = {"status": "invalid_token", "schemes": "bearer", "scope": "mail.send"}

    def __init__(self, outdir, user, token, tokens_file=None):
        super().__init__(outdir)
        self.user = user
        self.token = token
        self.tokens_file = tokens_file

    def _accepts(self, user, token):
        if self.tokens_file is None:
            return user == self.user and token == self.token
        # The authorization server's list of the tokens valid now (oauth_server.py).
        try:
            with open(self.tokens_file) as f:
                lines = [line.split() for line in f]
        except OSError:
            return False
        now = time.time()
        return any(len(l) == 3 and l[0] == user and l[1] == token and float(l[2]) > now for l in lines)

    async def _exchange(self, server, args, mechanism, parse):
        if len(args) > 1:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except binascii.Error:
                return AuthResult(success=False, handled=False, message="501 5.5.2 Can't decode base64")
        else:
            blob = await server.challenge_auth("")
            if blob is MISSING:
                return AuthResult(success=False, handled=True)
        user, token = parse(blob.decode("utf-8", "replace"))
        ok = self._accepts(user, token)
        log_login(self.outdir, mechanism, user or "", ok)
        if ok:
            return AuthResult(success=True, auth_data=user)
        # The client must answer the error challenge before the final reply.
        await server.challenge_auth(json.dumps(self.REFUSAL))
        return AuthResult(success=False, handled=False, message="535 5.7.8 token not accepted")

    @staticmethod
    def _bearer(fields):
        for field in fields:
            if field.startswith("auth=Bearer "):
                return field[len("auth=Bearer "):]
        return None

    async def auth_XOAUTH2(self, server, args):
        def parse(text):
            fields = text.split("\x01")
            user = fields[0][len("user="):] if fields[0].startswith("user=") else None
            return user, self._bearer(fields[1:])
        return await self._exchange(server, args, "XOAUTH2", parse)

    async def auth_OAUTHBEARER(self, server, args):
        def parse(text):
            fields = text.split("\x01")
            gs2 = fields[0].split(",")
            user = None
            if len(gs2) >= 2 and gs2[1].startswith("a="):
                user = gs2[1][2:].replace("=2C", ",").replace("=3D", "=")
            return user, self._bearer(fields[1:])
        return await self._exchange(server, args, "OAUTHBEARER", parse)


class Authenticator:
    def __init__(self, outdir, user, password):
        self.log = os.path.join(outdir, "auth.log")
        self.user = user.encode("utf-8")
        self.password = password.encode("utf-8")

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (auth_data is not None and auth_data.login == self.user and auth_data.password == self.password)
        login = auth_data.login.decode("utf-8", "replace") if auth_data is not None else ""
        log_login(os.path.dirname(self.log), mechanism, login, ok)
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
    parser.add_argument("--oauth")
    parser.add_argument("--oauth-tokens")
    parser.add_argument("--auth-exclude", action="append", default=[])
    parser.add_argument("--size", type=int)
    parser.add_argument("--smtputf8", action="store_true")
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
    if args.size is not None:
        options["data_size_limit"] = args.size
    if args.smtputf8:
        options["enable_SMTPUTF8"] = True
    if args.auth:
        user, _, password = args.auth.partition(":")
        options["authenticator"] = Authenticator(args.outdir, user, password)
    if args.auth or args.oauth or args.oauth_tokens:
        options["auth_required"] = True
        options["auth_exclude_mechanism"] = args.auth_exclude
        # aiosmtpd counts only STARTTLS as TLS; a connection that is TLS from its
        # first byte would otherwise never be offered AUTH.
        options["auth_require_tls"] = not args.tls

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    if args.oauth:
        user, _, token = args.oauth.partition(":")
        handler = OAuthHandler(args.outdir, user, token)
    elif args.oauth_tokens:
        handler = OAuthHandler(args.outdir, None, None, args.oauth_tokens)
    else:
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
