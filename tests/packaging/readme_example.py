#!/usr/bin/python3
"""Builds the host example of README.md exactly as printed there, against an installed
copy of the library, and runs it as a new host developer would: no CORVANE_HOME, a
working directory with no template set in it, only a stored server. The photo mail
must arrive whole at a real SMTP server, made from the installed template set; and
made from the host's own set when the host has one (CORVANE_HOME).

Usage: readme_example.py README PREFIX PHOTO WORKDIR

PREFIX is the installed prefix (a CMake install, or the usr/ of unpacked .deb
packages); its lib*/pkgconfig gives the flags and its bin/tessaline stores the server.
Exits 0 when the mail arrived as it should, 1 with the reason otherwise.
"""

import email
import email.policy
import glob
import os
import re
import shutil
import subprocess
import sys

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers")
# The warnings a careful host builds with: the headers must pass them all.
STRICT = ["-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wconversion", "-Werror"]


def fail(why):
    sys.exit("README example: " + why)


def example(readme):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text.split("## Using the library from a host", 1)
    if len(section) != 2:
        fail("README.md has no section 'Using the library from a host'")
    found = re.search(r"^```cpp\n(.*?)^```$", section[1], re.S | re.M)
    if not found:
        fail("the section has no cpp block")
    return found.group(1)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    readme, prefix, photo, work = (os.path.abspath(a) for a in sys.argv[1:])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "tmp"))
    source = os.path.join(work, "photo_mail.cpp")
    with open(source, "w", encoding="utf-8") as f:
        f.write(example(readme))

    pcdirs = glob.glob(os.path.join(prefix, "lib*", "pkgconfig")) + glob.glob(
        os.path.join(prefix, "lib", "*", "pkgconfig"))
    pcdirs = [d for d in pcdirs if os.path.exists(os.path.join(d, "tessaline.pc"))]
    if not pcdirs:
        fail("no tessaline.pc under " + prefix)
    env = dict(os.environ, PKG_CONFIG_PATH=pcdirs[0], CORVANE_PREFERENCES=os.path.join(work, "prefs.sqlite3"),
               TMPDIR=os.path.join(work, "tmp"))
    env.pop("CORVANE_HOME", None)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "tessaline"], env=env, capture_output=True,
                           text=True, check=True).stdout.split()
    libdir = os.path.dirname(pcdirs[0])
    program = os.path.join(work, "photo_mail")
    build = subprocess.run(["c++", "-std=c++17"] + STRICT + [source, "-o", program] + flags +
                           ["-Wl,-rpath," + libdir], capture_output=True, text=True)
    if build.returncode != 0:
        fail("it does not build as printed:\n" + build.stderr)

    inbox = os.path.join(work, "inbox")
    os.makedirs(inbox)
    sink = subprocess.Popen(["/usr/bin/python3", os.path.join(PEERS, "smtp_sink.py"), inbox, "60"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port = sink.stdout.readline().strip()
        if not port.isdigit():
            fail("the SMTP sink did not start")
        tool = os.path.join(prefix, "bin", "tessaline")
        subprocess.run([tool, "server", "set", "127.0.0.1", port, "1"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        # First as a new host without a set of its own; then as a host whose own
        # directory has one, which must keep its precedence over the installed set.
        installed = glob.glob(os.path.join(prefix, "share", "tessaline", "internet"))
        if not installed:
            fail("no template set under %s/share/tessaline" % prefix)
        host = os.path.join(work, "host")
        shutil.copytree(installed[0], os.path.join(host, "internet"))
        template = os.path.join(host, "internet", "TPLEmail.html")
        with open(template, encoding="utf-8") as f:
            text = f.read()
        with open(template, "w", encoding="utf-8") as f:
            f.write(text.replace("<title>A photo for you</title>", "<title>The host's own</title>"))
        for run_env in (env, dict(env, CORVANE_HOME=host)):
            run = subprocess.run([program, photo, "Ann <ann@example.org>"], cwd=work, env=run_env,
                                 capture_output=True, text=True, timeout=120)
            if run.returncode != 0:
                fail("it failed (exit %d): %s" % (run.returncode, run.stderr))
    finally:
        sink.stdin.close()
        sink.wait(timeout=30)

    received = sorted(glob.glob(os.path.join(inbox, "*.eml")))
    if len(received) != 2:
        fail("%d messages arrived, not 2" % len(received))
    for eml, title in zip(received, ("A photo for you", "The host's own")):
        with open(eml, "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        parts = [p.get_content_type() for p in message.walk()]
        if "multipart/related" not in parts:
            fail("a %s arrived, not a photo mail" % message.get_content_type())
        html = next((p.get_content() for p in message.walk() if p.get_content_type() == "text/html"), "")
        if "image/jpeg" not in parts or parts.count("image/gif") != 3 or "Greetings from the lake!" not in html:
            fail("the photo mail is not whole: parts %s" % parts)
        if "<title>%s</title>" % title not in html:
            fail("the mail was not made from the template expected (title %r)" % title)
    print("README example ok: built with %s, sent two photo mails of %d parts" % (" ".join(STRICT), len(parts)))


if __name__ == "__main__":
    main()
