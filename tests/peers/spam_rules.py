#!/usr/bin/python3
"""Scores one message (bytes on stdin) with SpamAssassin's local tests only
(`spamassassin -t -L`, no network, no Bayes learning, a throw-away home); prints JSON
{"score": number, "rules": [names of the rules hit]}. Exits 2, with the reason on
stdout, when SpamAssassin is not installed (Debian package spamassassin).
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def main():
    raw = sys.stdin.buffer.read()
    if shutil.which("spamassassin") is None:
        print("SpamAssassin is not installed (Debian package spamassassin)")
        return 2
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home)
        done = subprocess.run(["spamassassin", "-t", "-L", "--cf=use_bayes 0"], input=raw, capture_output=True,
                              env=env, timeout=120)
    if done.returncode not in (0, 1):
        sys.stderr.write(done.stderr.decode("utf-8", "replace"))
        return 1
    header = done.stdout.split(b"\r\n\r\n", 1)[0].split(b"\n\n", 1)[0].decode("latin-1")
    status = re.search(r"^X-Spam-Status: (.*(?:\r?\n[ \t].*)*)", header, re.M)
    if status is None:
        sys.stderr.write("no X-Spam-Status in SpamAssassin's answer\n")
        return 1
    text = re.sub(r",\s+", ",", re.sub(r"\s+", " ", status.group(1)))
    score = float(re.search(r"score=(-?[0-9.]+)", text).group(1))
    tests = re.search(r"tests=(\S*)", text).group(1)
    rules = [] if tests == "none" else [rule for rule in tests.split(",") if rule]
    json.dump({"score": score, "rules": rules}, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
