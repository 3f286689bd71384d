#!/usr/bin/python3
"""Parses one message (bytes on stdin) with Python's email package; prints JSON.

Output: {"headers": [[name, value], ...], "content_type": ..., "params": {...},
"is_multipart": bool, "body_text": decoded text of a non-multipart text body (else
null), "parts": [...], "defects": [...]}. Each part (every leaf below a multipart,
depth first) has "headers", "content_type", "content_id", "cte", "payload_b64" (the
decoded payload bytes in base64) and "text" (decoded text for text/* parts, else
null). Header values are as the package gives them under the compat32 policy
(folded lines keep their line break).
"""

import base64
import email
import email.policy
import json
import sys


def text_of(part):
    payload = part.get_payload(decode=True)
    if payload is None:
        return None
    charset = part.get_content_charset() or "us-ascii"
    try:
        return payload.decode(charset, errors="replace")
    except LookupError:
        return payload.decode("latin-1")


def headers_of(part):
    return [[name, str(value)] for name, value in part.items()]


def defects_of(part):
    return [type(d).__name__ + ": " + str(d) for d in part.defects]


def main():
    raw = sys.stdin.buffer.read()
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    params = {}
    for name, value in (msg.get_params() or [])[1:]:
        params[name] = value
    out = {
        "headers": headers_of(msg),
        "content_type": msg.get_content_type(),
        "params": params,
        "is_multipart": msg.is_multipart(),
        "body_text": None,
        "parts": [],
        "defects": defects_of(msg),
    }
    if not msg.is_multipart():
        if msg.get_content_maintype() == "text":
            out["body_text"] = text_of(msg)
    else:
        for part in msg.walk():
            if part is msg:
                continue
            out["defects"].extend(defects_of(part))
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b""
            out["parts"].append({
                "headers": headers_of(part),
                "content_type": part.get_content_type(),
                "content_id": part.get("Content-ID"),
                "cte": part.get("Content-Transfer-Encoding"),
                "payload_b64": base64.b64encode(payload).decode("ascii"),
                "text": text_of(part) if part.get_content_maintype() == "text" else None,
            })
    json.dump(out, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
