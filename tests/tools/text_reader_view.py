#!/usr/bin/python3
"""What a reader without HTML shows of the program's HTML and photo mails.

Has the tessaline program write an HTML mail and a photo mail (--eml), with and
without --no-text-part, and opens each in neomutt with no mailcap (nothing can show
HTML), in a private tmux server: with the text part the pager shows the user's text
as typed (escaping and <br> undone, non-ASCII letters decoded); without it, the
text is nowhere (the fault a text reader meets). Skips (77) without neomutt or tmux.

Usage: text_reader_view.py TESSALINE_PROGRAM SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

TEXT = "Dear Ann & Bob,\nthe <light> over the lake was wonderful. Gr\u00fc\u00dfe!\n\nSee you soon"
# Lines of the text as the pager must show them.
SHOWN = ["Dear Ann & Bob,", "the <light> over the lake was wonderful. Gr\u00fc\u00dfe!", "See you soon"]


def neomutt_pager(mbox, work):
    """The screen of neomutt's pager showing the first message of mbox."""
    sock = os.path.join(work, "tmux.sock")
    tmux = ["tmux", "-S", sock, "-f", "/dev/null"]
    command = ("neomutt -n -F /dev/null -R -e 'set mailcap_path=/dev/null folder=" + work + "' -f " + mbox)
    env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8", HOME=work)
    subprocess.run(tmux + ["new-session", "-d", "-x", "120", "-y", "60", command], env=env, check=True, timeout=30)
    try:
        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p"], env=env, capture_output=True, timeout=30,
                                  check=True).stdout.decode("utf-8", "replace")

        # A key pressed while neomutt still starts up can be lost: Enter again until
        # the pager's help line shows.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            shown = screen()
            if "PrevPg" in shown:
                return shown
            if "Msgs:1" in shown:
                subprocess.run(tmux + ["send-keys", "Enter"], env=env, check=True, timeout=30)
            time.sleep(0.5)
        return None
    finally:
        subprocess.run(tmux + ["kill-server"], env=env, capture_output=True, timeout=30)


def main():
    if not shutil.which("neomutt") or not shutil.which("tmux"):
        print("neomutt or tmux is not installed")
        return 77
    program, source = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tessaline-textview-")
    failures = []
    try:
        env = dict(os.environ, CORVANE_PREFERENCES=os.path.join(work, "prefs.sqlite3"), TMPDIR=work)
        kinds = {"photo mail": ["--photo", os.path.join(source, "samples", "photo.jpg"), "--photo-size", "small"],
                 "HTML mail": ["--html"]}
        for kind, options in kinds.items():
            for with_text in (True, False):
                label = kind + (" with its text part" if with_text else " with --no-text-part")
                eml = os.path.join(work, "mail.eml")
                subprocess.run([program, "send", "--to", "Ann <ann@example.org>", "--from", "me@example.org",
                                "--subject", "The lake", "--text", TEXT, "--eml", eml] + options
                               + ([] if with_text else ["--no-text-part"]),
                               env=env, check=True, capture_output=True, timeout=120)
                mbox = os.path.join(work, "mail.mbox")
                with open(eml, "rb") as f, open(mbox, "wb") as out:
                    out.write(b"From me@example.org Fri Dec 25 08:00:00 2026\n")
                    out.write(f.read().replace(b"\r\n", b"\n").replace(b"\nFrom ", b"\n>From "))
                    out.write(b"\n")
                shown = neomutt_pager(mbox, work)
                if shown is None:
                    print("FAIL  " + label + ": the pager did not open")
                    failures.append(label)
                    continue
                lines = [line.strip() for line in shown.splitlines()]
                found = all(line in lines for line in SHOWN)
                ok = found if with_text else not any(SHOWN[1] in line for line in lines)
                print(("ok    " if ok else "FAIL  ") + label)
                if not ok:
                    failures.append(label)
                    print(shown)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
