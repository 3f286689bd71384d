#!/usr/bin/python3
"""Reads one message (bytes on stdin) as two mail readers do; prints JSON.

Python's email under policy.default (header fields in UTF-8 read as RFC 6532 has
them) and GMime 3 each give {"subject", "from", "to",
"cc" (lists of [display name, address]), "message_id", "date", "texts" (the decoded
text of every text/* leaf, depth first, as [content type, text]), "images" (every
image leaf as [content type, filename, disposition])}; Python also gives "defects"
(every defect of every part, as "Kind: detail"). "longest_line" is the longest line
of the raw bytes in octets, "bare_line_ends" the count of CR or LF not in a CR LF.
"""

import email
import email.policy
import json
import re
import sys

import gi

gi.require_version("GMime", "3.0")
from gi.repository import GMime  # noqa: E402


def python_view(raw):
    head = raw.split(b"\r\n\r\n", 1)[0].split(b"\n\n", 1)[0]
    if any(b >= 0x80 for b in head):
        # Header fields in UTF-8 (RFC 6532): from bytes, Python keeps them as
        # surrogates; read as text, it takes them as the characters they are.
        msg = email.message_from_string(raw.decode("utf-8", "surrogateescape"), policy=email.policy.default)
    else:
        msg = email.message_from_bytes(raw, policy=email.policy.default)
    defects = []
    out = {"texts": [], "images": []}
    for part in msg.walk():
        defects += [type(d).__name__ + ": " + str(d) for d in part.defects]
        if part.is_multipart():
            continue
        if part.get_content_maintype() == "text":
            out["texts"].append([part.get_content_type(), part.get_content()])
        elif part.get_content_maintype() == "image":
            out["images"].append([part.get_content_type(), part.get_filename(), part.get_content_disposition()])
    for name in ("from", "to", "cc"):
        header = msg[name]
        out[name] = [[a.display_name, a.addr_spec] for a in header.addresses] if header is not None else []
        if header is not None:
            defects += [name + ": " + type(d).__name__ + ": " + str(d) for d in header.defects]
    subject = msg["subject"]
    out["subject"] = str(subject) if subject is not None else None
    if subject is not None:
        defects += ["subject: " + type(d).__name__ + ": " + str(d) for d in subject.defects]
    out["message_id"] = msg["message-id"]
    out["date"] = str(msg["date"]) if msg["date"] is not None else None
    out["defects"] = defects
    return out


def gmime_addresses(lst):
    if lst is None:
        return []
    return [[lst.get_address(i).get_name() or "", lst.get_address(i).get_addr()] for i in range(lst.length())]


def gmime_view(raw):
    stream = GMime.StreamMem.new_with_buffer(raw)
    msg = GMime.Parser.new_with_stream(stream).construct_message(GMime.ParserOptions.new())
    out = {"texts": [], "images": []}
    leaves = []
    if isinstance(msg.get_mime_part(), GMime.Multipart):
        iterator = GMime.PartIter.new(msg)
        while iterator.is_valid():
            part = iterator.get_current()
            if not isinstance(part, GMime.Multipart):
                leaves.append(part)
            iterator.next()
    else:
        leaves.append(msg.get_mime_part())
    for part in leaves:
        kind = part.get_content_type()
        mime_type = (kind.get_media_type() + "/" + kind.get_media_subtype()).lower()
        if isinstance(part, GMime.TextPart):
            out["texts"].append([mime_type, part.get_text()])
        elif kind.get_media_type().lower() == "image":
            out["images"].append([mime_type, part.get_filename(), part.get_disposition()])
    out["subject"] = msg.get_subject()
    out["from"] = gmime_addresses(msg.get_from())
    out["to"] = gmime_addresses(msg.get_to())
    out["cc"] = gmime_addresses(msg.get_cc())
    out["message_id"] = msg.get_message_id()
    date = msg.get_date()
    out["date"] = date.format_iso8601() if date is not None else None
    return out


def main():
    raw = sys.stdin.buffer.read()
    GMime.init()
    lines = raw.split(b"\r\n")
    result = {
        "python": python_view(raw),
        "gmime": gmime_view(raw),
        "longest_line": max(len(line) for line in lines),
        "bare_line_ends": sum(len(re.findall(rb"[\r\n]", line)) for line in lines),
    }
    json.dump(result, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
