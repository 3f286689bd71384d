#!/usr/bin/python3
"""Reads messages (files named on the command line) with Python's email; prints JSON.

For each file, in order: {"subject", "defects" (count), "texts" (the decoded text of
every text/* leaf, depth first), "images" (every image leaf as [content type, MD5 of
the decoded payload in hex, its size in bytes])}. Made for tests that send many
messages at once and check that each arrived whole and as its own.
"""

import email
import email.policy
import hashlib
import json
import sys


def view(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    out = {"subject": str(msg["subject"] or ""), "defects": 0, "texts": [], "images": []}
    for part in msg.walk():
        out["defects"] += len(part.defects)
        if part.is_multipart():
            continue
        if part.get_content_maintype() == "text":
            out["texts"].append(part.get_content())
        elif part.get_content_maintype() == "image":
            payload = part.get_payload(decode=True) or b""
            out["images"].append([part.get_content_type(), hashlib.md5(payload).hexdigest(), len(payload)])
    return out


def main():
    views = []
    for name in sys.argv[1:]:
        with open(name, "rb") as f:
            views.append(view(f.read()))
    json.dump(views, sys.stdout)


if __name__ == "__main__":
    main()
