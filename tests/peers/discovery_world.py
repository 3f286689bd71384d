#!/usr/bin/python3
"""A small internet on loopback for finding mail servers: a DNS server, HTTPS
(and plain HTTP) servers and SMTP servers, as one JSON file describes them.

Usage: discovery_world.py WORLD.json [SECONDS]

WORLD.json:
  {"zone": ["example.test. 60 IN MX 10 mx.example.test.", ...],   zone-file lines
   "hang": ["slow.test."],            names the DNS server never answers
   "web": [{"address": "127.0.0.5", "port": 443, "tls": true,
            "paths": {"/mail/config-v1.1.xml": {"body": "<clientConfig ...",
                                                 "status": 200, "delay": 0,
                                                 "hang": false}}}],
   "smtp": [{"address": "127.0.0.5", "port": 465, "security": "tls"}],   or "starttls"
   "names": ["*.example.test", "example.test"]}   the certificate's names

A request's query string is ignored in the match and kept in the log. One test
authority (made here with the cryptography module) signs one certificate naming
every name in "names" and every address of the servers; HTTPS and the SMTP
servers present it. The DNS server listens on 127.0.0.1 at a free port, UDP and
TCP alike.

Prints one JSON line once everything listens: {"dns": "127.0.0.1:PORT",
"ca": PATH}. Then one line per HTTP request on stderr. Stops after SECONDS
(default 60) or as soon as its stdin is closed; it removes its directory.
"""

import asyncio
import datetime
import http.server
import ipaddress
import json
import os
import shutil
import socket
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
from dnslib import QTYPE, RCODE, RR
from dnslib.server import BaseResolver, DNSLogger, DNSServer


def make_certificates(directory, names, addresses):
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Discovery test authority")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1))
          .not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                       content_commitment=False, key_encipherment=False,
                                       data_encipherment=False, key_agreement=False,
                                       encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    alternatives = [x509.DNSName(n) for n in names]
    alternatives += [x509.IPAddress(ipaddress.ip_address(a)) for a in sorted(set(addresses))]
    leaf = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, names[0] if names else "test")]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName(alternatives), critical=False)
            .sign(ca_key, hashes.SHA256()))
    paths = {k: os.path.join(directory, k + ".pem") for k in ("ca", "cert", "key")}
    with open(paths["ca"], "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(paths["cert"], "wb") as f:
        f.write(leaf.public_bytes(serialization.Encoding.PEM))
    with open(paths["key"], "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return paths


class ZoneResolver(BaseResolver):
    def __init__(self, lines, hang):
        self.records = RR.fromZone("\n".join(lines)) if lines else []
        self.hang = {h.lower().rstrip(".") for h in hang}

    def resolve(self, request, handler):
        name = str(request.q.qname).lower().rstrip(".")
        if name in self.hang:
            time.sleep(3600)   # the handler thread is a daemon: it goes with the process
        reply = request.reply()
        known = False
        for rr in self.records:
            if str(rr.rname).lower().rstrip(".") != name:
                continue
            known = True
            if request.q.qtype in (rr.rtype, QTYPE.ANY):
                reply.add_answer(rr)
        if not known:
            reply.header.rcode = RCODE.NXDOMAIN
        return reply


class QuietLogger(DNSLogger):
    def __init__(self):
        super().__init__(log="-request,-reply,-truncated,-error,-recv,-send,-data", prefix=False)


def start_dns(world):
    resolver = ZoneResolver(world.get("zone", []), world.get("hang", []))
    # One free port for UDP and TCP alike: take it for TCP, then bind UDP to it.
    for _ in range(20):
        tcp = DNSServer(resolver, address="127.0.0.1", port=0, tcp=True, logger=QuietLogger())
        port = tcp.server.server_address[1]
        try:
            udp = DNSServer(resolver, address="127.0.0.1", port=port, logger=QuietLogger())
        except OSError:
            tcp.server.server_close()
            continue
        tcp.start_thread()
        udp.start_thread()
        return port
    raise RuntimeError("no free port for the DNS server")


def handler_for(site):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def do_GET(self):
            sys.stderr.write("GET %s %s%s\n" % (site["address"], self.headers.get("Host", ""), self.path))
            sys.stderr.flush()
            path = urllib.parse.urlsplit(self.path).path
            entry = site.get("paths", {}).get(path)
            if entry is None:
                self.send_error(404)
                return
            if entry.get("hang"):
                time.sleep(3600)
            time.sleep(entry.get("delay", 0))
            body = entry.get("body", "").encode("utf-8")
            self.send_response(entry.get("status", 200))
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def start_web(site, paths):
    server = http.server.ThreadingHTTPServer((site["address"], site.get("port", 443)), handler_for(site))
    server.daemon_threads = True
    if site.get("tls", True):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(paths["cert"], paths["key"])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()


def start_smtp(servers, paths, loop):
    from aiosmtpd.smtp import SMTP

    class Sink:
        async def handle_DATA(self, server, session, envelope):
            return "250 2.0.0 accepted"

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(paths["cert"], paths["key"])

    async def auth_any(server, session, envelope, mechanism, auth_data):
        from aiosmtpd.smtp import AuthResult
        return AuthResult(success=False, handled=False)

    for s in servers:
        tls = s.get("security") == "tls"
        options = {"hostname": "smtp.test", "authenticator": auth_any, "auth_require_tls": not tls}
        if not tls:
            options["tls_context"] = context
        loop.run_until_complete(loop.create_server(lambda o=options: SMTP(Sink(), **o), s["address"],
                                                   s["port"], ssl=context if tls else None))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        world = json.load(f)
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    directory = tempfile.mkdtemp(prefix="discovery-world-")
    try:
        addresses = [w["address"] for w in world.get("web", [])] + [s["address"] for s in world.get("smtp", [])]
        paths = make_certificates(directory, world.get("names", []), addresses)
        port = start_dns(world)
        for site in world.get("web", []):
            start_web(site, paths)
        loop = asyncio.new_event_loop()
        start_smtp(world.get("smtp", []), paths, loop)
        threading.Thread(target=loop.run_forever, daemon=True).start()
        sys.stdout.write(json.dumps({"dns": "127.0.0.1:%d" % port, "ca": paths["ca"]}) + "\n")
        sys.stdout.flush()
        ended = threading.Event()
        threading.Thread(target=lambda: (sys.stdin.read(), ended.set()), daemon=True).start()
        ended.wait(seconds)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    os._exit(0)   # the hanging handlers are daemons: do not wait for them


if __name__ == "__main__":
    main()
