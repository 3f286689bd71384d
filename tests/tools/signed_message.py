#!/usr/bin/python3
"""A DKIM-signed message sent with 'tessaline send --message' still verifies on arrival.

Signs messages with a key made here (dkimpy, Debian's python3-dkim; openssl for the
key), sends each through a real SMTP server (aiosmtpd, tests/peers/smtp_sink.py) and
verifies what arrived against the key itself: no DNS is asked. Also checks the
envelope each send took (from the message's own fields, or from --to/--from), that
the bytes arrived exactly as written (line ends made CR LF, nothing else), and that
--remove-bcc takes the Bcc field out and nothing more.

Usage: signed_message.py TESSALINE_PROGRAM...
"""

import base64
import glob
import os
import shutil
import subprocess
import sys
import tempfile

import dkim

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers")
SIGNED = [b"from", b"to", b"cc", b"subject", b"date", b"message-id"]

HEADER = (b"From: Ann Example <ann@example.org>\n"
          b"To: Bob <bob@example.net>, carol@example.net\n"
          b"Cc: \"Dave, the third\" <dave@example.net>\n"
          b"Bcc: eve@example.net\n"
          b"Subject: The lake, signed\n"
          b"Date: Fri, 25 Dec 2026 09:00:00 +0000\n"
          b"Message-ID: <lake.1@example.org>\n"
          b"MIME-Version: 1.0\n"
          b"Content-Type: text/plain; charset=utf-8\n"
          b"Content-Transfer-Encoding: 8bit\n")
# A line with a leading dot (stuffed on the wire, unstuffed on arrival), one that is
# only a dot, trailing spaces, and text outside ASCII.
BODY = (b"\n"
        b"Hello Bob,\n"
        b".a line that starts with a dot\n"
        b".\n"
        b"trailing spaces   \n"
        b"Gr\xc3\xbc\xc3\x9fe vom See\n")

failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (name, detail))


def make_key(work):
    key = os.path.join(work, "dkim.key")
    subprocess.run(["openssl", "genrsa", "-out", key, "2048"], check=True, capture_output=True)
    public = subprocess.run(["openssl", "rsa", "-in", key, "-pubout", "-outform", "DER"], check=True,
                            capture_output=True).stdout
    with open(key, "rb") as f:
        return f.read(), b"v=DKIM1; k=rsa; p=" + base64.b64encode(public)


def signed(message, private, canonicalize, linesep):
    signature = dkim.sign(message, b"lake", b"example.org", private, canonicalize=canonicalize,
                          include_headers=SIGNED, linesep=linesep)
    return signature + message


def main():
    program = sys.argv[1:]
    if not program:
        sys.exit(__doc__)
    work = tempfile.mkdtemp(prefix="tessaline-dkim-")
    try:
        private, record = make_key(work)
        env = dict(os.environ, CORVANE_PREFERENCES=os.path.join(work, "prefs.sqlite3"), CORVANE_HOME=work,
                   TMPDIR=work)

        def dns(name, timeout=5):
            return record if name == b"lake._domainkey.example.org." else None

        crlf = signed((HEADER + BODY).replace(b"\n", b"\r\n"), private, (b"simple", b"simple"), b"\r\n")
        lf = signed(HEADER + BODY, private, (b"relaxed", b"relaxed"), b"\n")
        everyone = ["bob@example.net", "carol@example.net", "dave@example.net", "eve@example.net"]
        # name, the file's bytes, extra arguments, through stdin, envelope wanted, Bcc kept
        cases = [
            ("CR LF file, simple", crlf, [], False, ["ann@example.org"] + everyone, True),
            ("LF file, relaxed, from stdin", lf, [], True, ["ann@example.org"] + everyone, True),
            ("Bcc removed on request", crlf, ["--remove-bcc"], False, ["ann@example.org"] + everyone, False),
            ("envelope given", crlf, ["--to", "Zoe <zoe@example.com>", "--from", "bounces@example.org"], False,
             ["bounces@example.org", "zoe@example.com"], True),
        ]
        inbox = os.path.join(work, "inbox")
        os.makedirs(inbox)
        sink = subprocess.Popen(["/usr/bin/python3", os.path.join(PEERS, "smtp_sink.py"), inbox, "120"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = sink.stdout.readline().strip()
            subprocess.run(program + ["server", "set", "127.0.0.1", port, "1"], env=env, check=True,
                           capture_output=True)
            for number, (name, data, extra, piped, envelope, bcc) in enumerate(cases, 1):
                path = os.path.join(work, "signed%d.eml" % number)
                with open(path, "wb") as f:
                    f.write(data)
                result = subprocess.run(program + ["send", "--message", "-" if piped else path] + extra,
                                        input=data if piped else b"", env=env, capture_output=True, timeout=60)
                check(name, result.returncode == 0, "exit %d: %s" % (result.returncode, result.stderr))
                if result.returncode != 0:
                    continue
                stem = os.path.join(inbox, "%04d" % number)
                with open(stem + ".envelope") as f:
                    got = f.read().split()
                check(name, got[:1] + sorted(got[1:]) == envelope, "envelope %s" % got)
                with open(stem + ".eml", "rb") as f:
                    arrived = f.read()
                wanted = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
                if not bcc:
                    wanted = wanted.replace(b"Bcc: eve@example.net\r\n", b"")
                check(name, arrived == wanted, "the bytes changed on the way:\n%r\n%r" % (arrived, wanted))
                check(name, dkim.verify(arrived, dnsfunc=dns), "the signature does not verify")

            # A message without an envelope is refused with the status of bad data, input
            # that cannot be read (a missing file, a directory, a closed standard input)
            # with that of missing input; nothing is sent.
            bad = os.path.join(work, "bad.eml")
            directory = os.path.join(work, "a-directory")
            os.makedirs(directory)
            for name, data, source, status in (
                    ("no recipient", b"From: ann@example.org\r\n\r\nhi\r\n", bad, 65),
                    ("no sender", b"To: bob@example.net\r\n\r\nhi\r\n", bad, 65),
                    ("missing file", None, bad + ".none", 66),
                    ("a directory", None, directory, 66),
                    ("a directory as standard input", None, "-", 66),
                    ("standard input closed", None, "-", 66)):
                # Under wine, standard input is what wine makes of a directory or a closed
                # descriptor: those two rows are the native program's.
                if source == "-" and os.path.basename(program[0]) == "tessaline-emulated":
                    continue
                if data is not None:
                    with open(bad, "wb") as f:
                        f.write(data)
                stdin = None
                if name == "a directory as standard input":
                    stdin = os.open(directory, os.O_RDONLY)
                result = subprocess.run(program + ["send", "--message", source], env=env, stdin=stdin,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                                        preexec_fn=(lambda: os.close(0)) if name == "standard input closed" else None)
                if stdin is not None:
                    os.close(stdin)
                check(name, result.returncode == status, "exit %d: %s" % (result.returncode, result.stderr))
            check("refused ones", len(glob.glob(os.path.join(inbox, "*.eml"))) == len(cases), "something arrived")
        finally:
            sink.stdin.close()
            sink.wait(timeout=30)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("\n".join(failures))
    print("every signed message arrived as written and verifies")


if __name__ == "__main__":
    main()
