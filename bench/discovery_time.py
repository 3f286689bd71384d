#!/usr/bin/python3
"""How long `tessaline server discover` takes against loopback peers
(tests/peers/discovery_world.py: DNS, HTTPS with a test authority, SMTP; run as
root, for ports 443, 465 and 587 at 127.x.y.z):

  every source answers    the provider's autoconfig document over HTTPS, every other
                          source a quick "no"; goal: at most 0.3 s
  one source hanging      the autoconfig host accepts and never answers, SRV answers;
                          goal: at most the time limit + 0.5 s

Usage: bench/discovery_time.py TESSALINE [ROUNDS] [LIMIT]   (defaults 10 rounds, 4 s)

Prints min, median and max of each, with the goal, and exits 1 when a median
misses it. The whole command is timed, the program's start included.
"""

import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORLD = os.path.join(ROOT, "tests", "peers", "discovery_world.py")


def main():
    tessaline = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    block = "127.%d.%d." % (random.randint(100, 250), random.randint(1, 250))
    web, smtp, hanging = block + "5", block + "6", block + "7"
    document = ('<clientConfig version="1.1"><emailProvider id="p"><outgoingServer type="smtp">'
                "<hostname>smtp.example.test</hostname><port>465</port><socketType>SSL</socketType>"
                "<username>%EMAILADDRESS%</username><authentication>password-cleartext</authentication>"
                "</outgoingServer></emailProvider></clientConfig>")
    world = {
        "names": ["*.example.test", "*.slow.test"],
        "zone": ["autoconfig.example.test. 60 IN A " + web, "smtp.example.test. 60 IN A " + smtp,
                 "autoconfig.slow.test. 60 IN A " + hanging,
                 "_submissions._tcp.slow.test. 60 IN SRV 0 1 465 smtp.example.test."],
        "web": [{"address": web, "port": 443, "paths": {"/mail/config-v1.1.xml": {"body": document}}},
                {"address": hanging, "port": 443, "paths": {"/mail/config-v1.1.xml": {"hang": True}}}],
        "smtp": [{"address": smtp, "port": 465, "security": "tls"}],
    }
    directory = tempfile.mkdtemp(prefix="tessaline-bench-discovery-")
    path = os.path.join(directory, "world.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(world, f)
    peers = subprocess.Popen([sys.executable, WORLD, path, str(rounds * (limit + 3) + 60)], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ready = json.loads(peers.stdout.readline())
    env = dict(os.environ, CORVANE_PREFERENCES=os.path.join(directory, "prefs.sqlite3"),
               TESSALINE_DNS_SERVERS=ready["dns"])
    subprocess.run([tessaline, "prefs", "set", "Tessaline/Server discovery", "Time limit (s)", str(limit),
                    "--integer"], env=env, check=True, capture_output=True)

    def timed(address, expected_source):
        started = time.monotonic()
        p = subprocess.run([tessaline, "server", "discover", address, "--ca-file", ready["ca"]], env=env,
                           capture_output=True, text=True)
        took = time.monotonic() - started
        if p.returncode != 0 or not p.stdout.startswith(expected_source + "\t"):
            raise SystemExit("discover %s: exit %d\n%s%s" % (address, p.returncode, p.stdout, p.stderr))
        return took

    missed = False
    for name, address, source, goal in (("every source answers", "anna@example.test", "autoconfig", 0.3),
                                        ("one source hanging", "anna@slow.test", "srv", limit + 0.5)):
        times = [timed(address, source) for _ in range(rounds)]
        median = statistics.median(times)
        missed = missed or median > goal
        print("%-22s min %.3f s  median %.3f s  max %.3f s   goal <= %.1f s  %s" %
              (name, min(times), median, max(times), goal, "ok" if median <= goal else "MISSED"))
    peers.stdin.close()
    peers.wait(10)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
