#!/usr/bin/python3
"""A real HTTP(S) server for the fetch's tests: Python's http.server on 127.0.0.1.

Usage: http_peer.py [SECONDS] [--cert PEM --key PEM] [--host ADDRESS]

Prints the port on its first stdout line once it accepts connections; stops by
itself after SECONDS (default 60) or as soon as its stdin is closed. With --cert
and --key it speaks TLS. Its paths:
  /hello            200, "hello\\n" with Content-Length
  /chunked          200, "one two three" in chunks
  /close            200, a body ended by closing the connection (no length)
  /echo             the request as JSON: method, path, content_type, body, fields
  /big?n=N          200, N bytes of "x"
  /status?code=N    an answer of that status
  /redirect?code=N&to=URL   a redirect to URL
  /silent           accepts and never answers
"""

import argparse
import http.server
import json
import os
import socket
import ssl
import threading
import time
import urllib.parse

import held


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, code, body, content_type="text/plain", fields=()):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in fields:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def _answer(self, body):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/hello":
            return self._send(200, b"hello\n", fields=[("X-Peer", "http_peer")])
        if url.path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"one ", b"two ", b"three"):
                self.wfile.write(b"%x;ext=1\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\nX-Trailer: yes\r\n\r\n")
            return
        if url.path == "/close":
            self.close_connection = True
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"until the end")
            return
        if url.path == "/echo":
            answer = {"method": self.command, "path": self.path,
                      "content_type": self.headers.get("Content-Type", ""),
                      "body": body.decode("utf-8", "replace"),
                      "fields": {k.lower(): v for k, v in self.headers.items()}}
            return self._send(200, json.dumps(answer).encode(), "application/json")
        if url.path == "/big":
            return self._send(200, b"x" * int(query.get("n", "0")))
        if url.path == "/status":
            return self._send(int(query.get("code", "500")), b"as asked\n")
        if url.path == "/redirect":
            return self._send(int(query.get("code", "302")), b"", fields=[("Location", query.get("to", "/hello"))])
        if url.path == "/silent":
            time.sleep(3600)
        return self._send(404, b"no such path\n")

    def do_GET(self):
        self._answer(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self._answer(self.rfile.read(length))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1])
    parser.add_argument("seconds", nargs="?", type=float, default=60.0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()
    server = Server((args.host, 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    held.wait_for_stdin_or(args.seconds)
    os._exit(0)


if __name__ == "__main__":
    main()
