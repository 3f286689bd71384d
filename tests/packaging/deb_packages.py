#!/usr/bin/python3
"""The Debian packages as a user gets them: unpacked into a scratch root (dpkg -x),
the README's host example builds against that root and sends a photo mail with
nothing set but the server (readme_example.py), the program there runs, and
'man tessaline' finds its page.

Usage: deb_packages.py DEBDIR WORKDIR
"""

import glob
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
WANTED = ("libtessaline0", "libtessaline-dev", "tessaline")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    debdir, work = (os.path.abspath(a) for a in sys.argv[1:])
    shutil.rmtree(work, ignore_errors=True)
    root = os.path.join(work, "root")
    os.makedirs(root)
    debs = {}
    for deb in glob.glob(os.path.join(debdir, "*.deb")):
        name = subprocess.run(["dpkg-deb", "-f", deb, "Package"], capture_output=True, text=True,
                              check=True).stdout.strip()
        debs[name] = deb
    if sorted(debs) != sorted(WANTED):
        sys.exit("packages %s, wanted %s" % (sorted(debs), sorted(WANTED)))
    for name in WANTED:
        subprocess.run(["dpkg", "-x", debs[name], root], check=True)
    # libheif is opened at run time, where dpkg-shlibdeps cannot see it.
    depends = subprocess.run(["dpkg-deb", "-f", debs["libtessaline0"], "Depends"], capture_output=True, text=True,
                             check=True).stdout
    if "libheif1" not in depends:
        sys.exit("libtessaline0 does not depend on libheif1: " + depends)

    prefix = os.path.join(root, "usr")
    example = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "readme_example.py"),
                              os.path.join(SOURCE, "README.md"), prefix, os.path.join(SOURCE, "samples", "photo.jpg"),
                              os.path.join(work, "readme")], capture_output=True, text=True)
    if example.returncode != 0:
        sys.exit("against the unpacked packages: " + example.stdout + example.stderr)

    version = subprocess.run([os.path.join(prefix, "bin", "tessaline"), "--version"], capture_output=True,
                             text=True)
    if version.returncode != 0 or "library Tessaline" not in version.stdout:
        sys.exit("the packaged program does not run: " + version.stderr)

    page = subprocess.run(["man", "-P", "cat", "tessaline"], capture_output=True, text=True,
                          env=dict(os.environ, MANPATH=os.path.join(prefix, "share", "man"), MANWIDTH="80"))
    if page.returncode != 0 or "EXIT STATUS" not in page.stdout:
        sys.exit("man tessaline does not show the page: " + page.stderr)
    print("the packages unpack, build the README example and show their manual page")


if __name__ == "__main__":
    main()
