#!/usr/bin/python3
"""tessaline server discover as a user runs it, against a loopback world that no
line of the library knows: a DNS server, HTTPS servers with a test authority on
127.x.y.z:443, a plain HTTP one, SMTP servers on 465 and 587
(tests/peers/discovery_world.py).

Usage: discover_cases.py TESSALINE_COMMAND

Prints "N passed, M failed" and exits 1 when a case failed; exits 77 (skipped)
for a build made without c-ares or expat (a Windows build before its script
built them), which says so in --version.
"""

import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WORLD = os.path.join(HERE, "..", "peers", "discovery_world.py")
PROXY = os.path.join(HERE, "..", "peers", "proxy_peer.py")
LIMIT = 4   # seconds, "Time limit (s)"


def config(host, port, socket, extra=""):
    return ('<clientConfig version="1.1"><emailProvider id="p"><outgoingServer type="smtp">'
            "<hostname>%s</hostname><port>%d</port><socketType>%s</socketType>"
            "<username>%%EMAILADDRESS%%</username><authentication>OAuth2</authentication>"
            "<authentication>password-cleartext</authentication></outgoingServer></emailProvider>%s"
            "</clientConfig>" % (host, port, socket, extra))


def world_description():
    block = "127.%d.%d." % (random.randint(100, 250), random.randint(1, 250))
    a = {name: block + str(i) for i, name in enumerate(
        ["web", "smtp", "broken", "plain", "hanging", "provider", "idn", "guess"], start=20)}
    oauth = ("<oAuth2><issuer>id.example.test</issuer><scope>mail</scope>"
             "<authURL>https://id.example.test/a</authURL><tokenURL>https://id.example.test/t</tokenURL></oAuth2>")
    good = {"/mail/config-v1.1.xml": {"body": config("smtp.%EMAILDOMAIN%", 465, "SSL", oauth)}}
    zone = [
        "autoconfig.example.test. 60 IN A " + a["web"],
        "smtp.example.test. 60 IN A " + a["smtp"],
        "autoconfig.broken.test. 60 IN A " + a["broken"],
        "broken.test. 60 IN A " + a["broken"],
        "smtp.broken.test. 60 IN A " + a["smtp"],
        "autoconfig.plain.test. 60 IN A " + a["plain"],
        "smtp.plain.test. 60 IN A " + a["smtp"],
        "shop.test. 60 IN MX 10 mx1.mail.provider.co.uk.",
        "autoconfig.provider.co.uk. 60 IN A " + a["provider"],
        "smtp.provider.co.uk. 60 IN A " + a["smtp"],
        "_submissions._tcp.srv.test. 60 IN SRV 0 1 465 smtp.example.test.",
        "smtp.guess.test. 60 IN A " + a["guess"],
        "autoconfig.xn--exmple-cua.test. 60 IN A " + a["idn"],
        "smtp.xn--exmple-cua.test. 60 IN A " + a["smtp"],
        "autoconfig.slow.test. 60 IN A " + a["hanging"],
        "_submission._tcp.slow.test. 60 IN SRV 0 1 587 smtp.example.test.",
    ]
    return {
        "names": ["*.example.test", "example.test", "*.broken.test", "broken.test", "*.plain.test",
                  "*.provider.co.uk", "*.guess.test", "*.xn--exmple-cua.test", "*.slow.test"],
        "zone": zone,
        "web": [
            {"address": a["web"], "port": 443, "paths": good},
            {"address": a["broken"], "port": 443, "paths": {
                "/mail/config-v1.1.xml": {"body": "<clientConfig><emailProvider>"},
                "/.well-known/autoconfig/mail/config-v1.1.xml": {"body": config("smtp.broken.test", 587,
                                                                                "STARTTLS")}}},
            {"address": a["plain"], "port": 80, "tls": False, "paths": good},
            {"address": a["provider"], "port": 443, "paths": {
                "/mail/config-v1.1.xml": {"body": config("smtp.provider.co.uk", 465, "SSL")}}},
            {"address": a["idn"], "port": 443, "paths": good},
            {"address": a["hanging"], "port": 443, "paths": {"/mail/config-v1.1.xml": {"hang": True}}},
        ],
        "smtp": [{"address": a["smtp"], "port": 465, "security": "tls"},
                 {"address": a["smtp"], "port": 587, "security": "starttls"},
                 {"address": a["guess"], "port": 465, "security": "tls"}],
    }


def main():
    command = sys.argv[1]
    versions = subprocess.run([command, "--version"], capture_output=True, text=True).stdout
    if "c-ares: not in this build" in versions or "expat: not in this build" in versions:
        print("skipped: this build finds no server by itself\n" + versions)
        return 77
    directory = tempfile.mkdtemp(prefix="tessaline-discover-")
    world_file = os.path.join(directory, "world.json")
    with open(world_file, "w", encoding="utf-8") as f:
        json.dump(world_description(), f)
    world = subprocess.Popen([sys.executable, WORLD, world_file, "200"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ready = json.loads(world.stdout.readline())
    env = dict(os.environ, CORVANE_PREFERENCES=os.path.join(directory, "prefs.sqlite3"),
               TESSALINE_DNS_SERVERS=ready["dns"], CORVANE_HOME=directory)
    ca = ready["ca"]

    def run(*args, timeout=30):
        started = time.monotonic()
        # A Windows build writes its texts in the ANSI code page: read them leniently.
        p = subprocess.run([command] + list(args), env=env, capture_output=True, encoding="utf-8",
                           errors="replace", timeout=timeout)
        return p.returncode, p.stdout, p.stderr, time.monotonic() - started

    passed = failed = 0

    def check(name, condition, detail=""):
        nonlocal passed, failed
        if condition:
            passed += 1
        else:
            failed += 1
            print("FAILED: %s\n%s" % (name, detail))

    rc, _, err, _ = run("prefs", "set", "Tessaline/Server discovery", "Time limit (s)", str(LIMIT), "--integer")
    check("time limit set", rc == 0, err)

    # (address, first line's source, host, port, "ok"/"confirm")
    cases = [
        ("anna@example.test", "autoconfig", "smtp.example.test", "465", "ok"),
        ("anna@broken.test", "well-known", "smtp.broken.test", "587", "ok"),
        ("anna@plain.test", "http-autoconfig", "smtp.plain.test", "465", "confirm"),
        ("anna@shop.test", "mx-autoconfig", "smtp.provider.co.uk", "465", "confirm"),
        ("anna@srv.test", "srv", "smtp.example.test", "465", "confirm"),
        ("anna@guess.test", "guess", "smtp.guess.test", "465", "confirm"),
        ("anna@exämple.test", "autoconfig", "smtp.xn--exmple-cua.test", "465", "ok"),
        ("anna@slow.test", "srv", "smtp.example.test", "587", "confirm"),
    ]
    for address, source, host, port, mark in cases:
        # Found, probed and stored (--yes confirms what needs it), as the user would.
        rc, out, err, took = run("server", "discover", address, "--ca-file", ca, "--store", "--yes")
        lines = out.splitlines()
        first = lines[0].split("\t") if lines else []
        detail = "rc %d\n%s%s" % (rc, out, err)
        check(address, rc == 0 and len(first) == 8 and first[0] == source and first[1] == host and
              first[2] == port and first[6] == mark and first[7] == "passed, AUTH LOGIN PLAIN", detail)
        # Under wine a program's start alone can take seconds: the C++ tests judge the time there.
        if not command.endswith("-emulated"):
            check(address + " within the time limit", took < LIMIT + 1.5, "took %.2f s" % took)
        _, shown, _, _ = run("server", "show")
        check(address + " stored", ("address:  %s\n" % host) in shown and ("port:     %s\n" % port) in shown,
              shown)
    rc, out, _, _ = run("server", "discover", "anna@example.test", "--ca-file", ca)
    first = out.splitlines()[0].split("\t") if out else []
    check("columns", first[3:6] == ["tls", "anna@example.test", "oauth2,password"], out)

    # Storing: an HTTPS provider's server at once; one to confirm only with --yes.
    section = "Tessaline/Mail SMTP server"
    run("prefs", "set", section, "OAuth client ID", "host-app")
    rc, out, err, _ = run("server", "discover", "anna@example.test", "--store", "--ca-file", ca)
    rc2, shown, _, _ = run("server", "show")
    # Under wine the CA file shows as the Windows path of the same file (Z:\tmp\...).
    check("--store", rc == 0 and "smtp.example.test" in shown and "tls" in shown and "anna@example.test" in shown
          and os.path.basename(ca) in shown and os.path.basename(os.path.dirname(ca)) in shown, out + err + shown)
    # The provider's oAuth2 element goes with its server, for tessaline login; the
    # client ID stays the host's.
    stored = {entry: run("prefs", "get", section, entry)[1].strip()
              for entry in ("OAuth authorization URL", "OAuth token URL", "OAuth scope", "OAuth client ID")}
    check("--store keeps the OAuth endpoints", stored == {
        "OAuth authorization URL": "https://id.example.test/a", "OAuth token URL": "https://id.example.test/t",
        "OAuth scope": "mail", "OAuth client ID": "host-app"}, repr(stored))
    rc, out, err, _ = run("server", "discover", "anna@srv.test", "--store", "--ca-file", ca)
    check("--store refuses one to confirm", rc == 78 and "--yes" in err, "rc %d %s" % (rc, err))
    rc, out, err, _ = run("server", "discover", "anna@srv.test", "--store", "--yes", "--ca-file", ca)
    check("--store --yes", rc == 0, "rc %d %s" % (rc, err))

    # Nothing anywhere: 69, and --verbose gives each source's reason.
    rc, out, err, _ = run("server", "discover", "anna@nowhere.test", "--verbose")
    check("nothing found", rc == 69 and out == "" and all(s in err for s in (
        "autoconfig https://autoconfig.nowhere.test", "well-known https://nowhere.test", "database",
        "mx: DNS MX nowhere.test: no such name", "srv _submissions._tcp.nowhere.test",
        "guess smtp.nowhere.test")), "rc %d\n%s" % (rc, err))
    rc, _, err, _ = run("server", "discover", "not an address")
    check("not an address", rc == 65 and "is not an e-mail address" in err, "rc %d %s" % (rc, err))
    rc, _, err, _ = run("server", "discover", "anna@example.test", "--yes")
    check("--yes alone", rc == 64, "rc %d %s" % (rc, err))

    # Through the environment's proxy (SOCKS5, the names looked up here through the
    # test's DNS server): found as directly; a proxy that refuses leaves nothing found,
    # each source saying it was the proxy.
    for kind, expect in (("microsocks", 0), ("refuse", 69)):
        proxy = subprocess.Popen([sys.executable, PROXY, kind, "60"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 text=True)
        port = proxy.stdout.readline().split()
        if port and port[0] != "0":
            env["ALL_PROXY"] = "socks5://127.0.0.1:" + port[0]
            rc, out, err, _ = run("server", "discover", "anna@example.test", "--ca-file", ca, "--verbose")
            del env["ALL_PROXY"]
            check("through " + kind, rc == expect and (expect != 0 or out.startswith("autoconfig\t")) and
                  (expect == 0 or "the proxy socks5://127.0.0.1:" + port[0] in err), "rc %d\n%s%s" % (rc, out, err))
        else:
            print("skipped the proxy %s: %s" % (kind, " ".join(port[1:])))
        proxy.stdin.close()
        proxy.wait(10)

    # Ctrl-C while a source hangs: cancelled (130) within a second. A Windows build runs
    # under wine, which does not pass the signal on as a console's Ctrl-C.
    if not command.endswith("-emulated"):
        p = subprocess.Popen([command, "server", "discover", "anna@slow.test", "--ca-file", ca], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(1)
        p.send_signal(signal.SIGINT)
        started = time.monotonic()
        _, err = p.communicate(timeout=10)
        check("Ctrl-C", p.returncode == 130 and time.monotonic() - started < 1.0 and "cancelled" in err,
              "rc %d after %.2f s: %s" % (p.returncode, time.monotonic() - started, err))

    world.stdin.close()
    world.wait(10)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
