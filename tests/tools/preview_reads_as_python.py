#!/usr/bin/python3
"""The preview reads mail as Python's email package does.

Messages are built by Python's email package, by Nodemailer and by the tessaline
program itself: long non-ASCII subjects folded into many encoded words, display names,
a long unbroken word, text with HTML, attachments whose names are RFC 2231 or RFC 2047
encoded, a forwarded message. Each is previewed, and what the page shows is compared
with Python email's (policy.default) decoding of the same message: the title, the
Subject and From fields, the body a mail program shows, each attachment's name and
type in the order the parts stand, and a forwarded message's own fields and body.

Usage: preview_reads_as_python.py TESSALINE_PROGRAM NODE_DIR
NODE_DIR is where Nodemailer is installed from npm when it is not there yet.
"""

import email
import email.policy
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
from email.message import EmailMessage

JAPANESE = "東京からこんにちは、写真を送ります。東京の夕焼けはとてもきれいでした。また明日お便りします。"
GERMAN = "Grüße aus Köln: die Domplatte, der Rhein und viel zu viele Grüße an alle daheim"
LONG_WORD = "https://photos.example.org/album/" + "x" * 400
PDF = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n"
ATTACHMENT_NAME = "Rechnung März 2026 für Zoë.pdf"


def run(args, **kw):
    result = subprocess.run(args, capture_output=True, timeout=120, **kw)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(args), result.stdout.decode(errors="replace"),
                                        result.stderr.decode(errors="replace")))
    return result.stdout


# --- Messages -------------------------------------------------------------------

def python_messages():
    plain = EmailMessage()
    plain["From"] = "Zoë Müller <zoe@example.org>"
    plain["To"] = "Ann <ann@example.org>"
    plain["Subject"] = JAPANESE
    plain.set_content("Look:\n" + LONG_WORD + "\nBye.\n")

    alternative = EmailMessage()
    alternative["From"] = "José <jose@example.org>"
    alternative["To"] = "ann@example.org"
    alternative["Subject"] = GERMAN
    alternative.set_content("Hallo in Text.\n")
    alternative.add_alternative("<html><body><p>Hallo in <b>HTML</b>, Grüße!</p></body></html>\n",
                                subtype="html")

    attached = EmailMessage()
    attached["From"] = "billing@example.org"
    attached["To"] = "ann@example.org"
    attached["Subject"] = "Ihre Rechnung"
    attached.set_content("Die Rechnung liegt bei.\n")
    attached.add_attachment(PDF, maintype="application", subtype="pdf", filename=ATTACHMENT_NAME)

    inner = EmailMessage()
    inner["From"] = "Björn <bjorn@example.org>"
    inner["To"] = "zoe@example.org"
    inner["Subject"] = "Das Original mit Umlauten: äöü"
    inner.set_content("Der ursprüngliche Text.\n")
    forward = EmailMessage()
    forward["From"] = "zoe@example.org"
    forward["To"] = "ann@example.org"
    forward["Subject"] = "Fwd: Das Original"
    forward.set_content("Siehe unten.\n")
    forward.add_attachment(inner)

    return {"python-plain-long-subject": plain, "python-alternative": alternative,
            "python-attachment": attached, "python-forward": forward}


NODE_SCRIPT = r"""
const [modules, out] = process.argv.slice(2);
const MailComposer = require(require.resolve('nodemailer/lib/mail-composer', { paths: [modules] }));
const fs = require('fs');
const cases = JSON.parse(fs.readFileSync(0, 'utf8'));
(async () => {
  for (const [name, mail] of Object.entries(cases)) {
    for (const a of mail.attachments || []) a.content = Buffer.from(a.content, 'base64');
    const message = await new MailComposer(mail).compile().build();
    fs.writeFileSync(out + '/' + name + '.eml', message);
  }
})().catch((e) => { console.error(e); process.exit(1); });
"""


def nodemailer_messages(node_dir, work):
    modules = os.path.join(node_dir, "node_modules")
    if not os.path.isdir(os.path.join(modules, "nodemailer")):
        run(["npm", "install", "--silent", "--no-audit", "--no-fund", "--prefix", node_dir, "nodemailer@10"])
    import base64
    cases = {
        "nodemailer-alternative": {
            "from": "Zoë Müller <zoe@example.org>", "to": "ann@example.org", "subject": JAPANESE,
            "text": "Text version.\n", "html": "<p>HTML version with <i>Grüße</i>.</p>"},
        "nodemailer-attachment": {
            "from": "billing@example.org", "to": "ann@example.org", "subject": GERMAN,
            "text": "See the attachment.\n" + LONG_WORD + "\n",
            "attachments": [{"filename": ATTACHMENT_NAME, "contentType": "application/pdf",
                             "content": base64.b64encode(PDF).decode()}]},
    }
    script = os.path.join(work, "compose.js")
    with open(script, "w") as f:
        f.write(NODE_SCRIPT)
    out = os.path.join(work, "nodemailer")
    os.makedirs(out)
    run(["node", script, modules, out], input=json.dumps(cases).encode())
    return {name: os.path.join(out, name + ".eml") for name in cases}


def tessaline_messages(program, work):
    env = dict(os.environ, CORVANE_PREFERENCES=os.path.join(work, "prefs.sqlite3"), TMPDIR=work)
    run([program, "server", "set", "127.0.0.1", "1", "1"], env=env)
    # Under wine the program's arguments arrive in the ANSI code page, which holds
    # German but no Japanese.
    subject = GERMAN if program.endswith("-emulated") else JAPANESE
    files = {}
    for name, extra in (("tessaline-plain", []), ("tessaline-html", ["--html"])):
        path = os.path.join(work, name + ".eml")
        run([program, "send", "--to", "Ann <ann@example.org>", "--from", "Zoë Müller <zoe@example.org>",
             "--subject", subject, "--text", "Grüße!\n" + LONG_WORD, "--eml", path] + extra, env=env)
        files[name] = path
    return files


# --- What the page shows --------------------------------------------------------

class Shown:
    def __init__(self):
        self.title = ""
        self.fields = {}
        self.blocks = []   # ("text", str) | ("html", str) | ("attachment", str) | ("message", Shown)


class PageReader(html.parser.HTMLParser):
    """The page's blocks as a reader sees them: header rows, texts, frames,
    attachments and forwarded messages, in their order."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.top = Shown()
        self.messages = [self.top]
        self.stack = []   # (tag, class)
        self.text = None
        self.row = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        cls = attrs.get("class", "")
        self.stack.append((tag, cls))
        in_note = any(c == "note" for _, c in self.stack)
        if tag == "div" and cls == "forwarded":
            nested = Shown()
            self.messages[-1].blocks.append(("message", nested))
            self.messages.append(nested)
        elif tag == "iframe":
            self.messages[-1].blocks.append(("html", attrs.get("srcdoc", "")))
        elif tag in ("title", "th", "td") or (tag == "pre" and not in_note) or (tag == "div" and cls == "attachment"):
            self.text = ""

    def handle_endtag(self, tag):
        while self.stack:
            open_tag, cls = self.stack.pop()
            if open_tag == tag:
                break
        message = self.messages[-1]
        if tag == "title":
            self.top.title, self.text = self.text, None
        elif tag == "th":
            self.row, self.text = self.text, None
        elif tag == "td" and self.text is not None:
            message.fields[self.row] = self.text
            self.text = None
        elif tag == "pre" and self.text is not None:
            message.blocks.append(("text", self.text))
            self.text = None
        elif tag == "div" and cls == "attachment":
            message.blocks.append(("attachment", self.text))
            self.text = None
        elif tag == "div" and cls == "forwarded":
            self.messages.pop()

    def handle_data(self, data):
        if self.text is not None:
            self.text += data


def lines(text):
    return text.replace("\r\n", "\n").strip("\n")


def compare(name, message, shown, failures, depth=0):
    where = name + (" (forwarded message)" if depth else "")
    for field in ("Subject", "From"):
        if message[field] is not None and shown.fields.get(field) != str(message[field]):
            failures.append("%s: %s shows %r, Python email reads %r"
                            % (where, field, shown.fields.get(field), str(message[field])))
    if depth == 0 and message["Subject"] is not None and shown.title != str(message["Subject"])[:200]:
        failures.append("%s: the title is %r" % (where, shown.title))

    kinds = [kind for kind, _ in shown.blocks]
    body = message.get_body(preferencelist=("html", "plain"))
    if body is not None:
        content = lines(body.get_content())
        if body.get_content_type() == "text/html":
            # The frame puts its own guards right behind the document type.
            doctype, rest = "", content
            if content.lower().startswith("<!doctype"):
                doctype, rest = content[:content.index(">") + 1], content[content.index(">") + 1:]
            if not any(kind == "html" and lines(value).startswith(doctype) and rest in lines(value)
                       for kind, value in shown.blocks):
                failures.append("%s: no frame holds the HTML as Python reads it:\n%s" % (where, content))
        elif ("text", content) not in [(k, lines(v)) for k, v in shown.blocks if k == "text"]:
            failures.append("%s: the text is not shown as Python reads it: %r, page: %r"
                            % (where, content, shown.blocks))

    # Attachments where they stand: after the body, in their order.
    listed = [value for kind, value in shown.blocks if kind == "attachment"]
    forwarded = [value for kind, value in shown.blocks if kind == "message"]
    expected_files, expected_messages = [], []
    for part in message.iter_attachments():
        if part.get_content_type() == "message/rfc822":
            expected_messages.append(part.get_content())
        else:
            expected_files.append((part.get_filename(), part.get_content_type()))
    if len(listed) != len(expected_files):
        failures.append("%s: %d attachments listed, Python email finds %d" % (where, len(listed), len(expected_files)))
    for text, (filename, kind) in zip(listed, expected_files):
        if filename not in text or kind not in text:
            failures.append("%s: the attachment reads %r, Python email: %r, %s" % (where, text, filename, kind))
    if listed and "attachment" in kinds and kinds.index("attachment") < max(
            (i for i, k in enumerate(kinds) if k in ("text", "html")), default=-1):
        failures.append("%s: an attachment is listed above the text it follows: %s" % (where, kinds))
    if len(forwarded) != len(expected_messages):
        failures.append("%s: %d forwarded messages shown, Python email finds %d"
                        % (where, len(forwarded), len(expected_messages)))
    for inner, shown_inner in zip(expected_messages, forwarded):
        compare(name, inner, shown_inner, failures, depth + 1)


def main():
    program, node_dir = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tessaline-preview-python-")
    try:
        files = {}
        for name, message in python_messages().items():
            path = os.path.join(work, name + ".eml")
            with open(path, "wb") as f:
                f.write(message.as_bytes(policy=email.policy.SMTP))
            files[name] = path
        files.update(nodemailer_messages(node_dir, work))
        files.update(tessaline_messages(program, work))

        failures, differing = [], 0
        for name, path in sorted(files.items()):
            page = path + ".html"
            run([program, "preview", path, "-o", page])
            with open(path, "rb") as f:
                message = email.message_from_binary_file(f, policy=email.policy.default)
            reader = PageReader()
            with open(page, encoding="utf-8") as f:
                reader.feed(f.read())
            before = len(failures)
            compare(name, message, reader.top, failures)
            differing += len(failures) > before
            print("%-28s %s" % (name, "reads as Python email" if len(failures) == before else "DIFFERS"))
        for failure in failures:
            print(failure)
        print("%d passed, %d failed" % (len(files) - differing, differing))
        sys.exit(1 if failures else 0)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
