#!/usr/bin/env python3
"""Doxygen input filter: reads a public header's plain // comments as its documentation.

The headers state their contracts in ordinary comments, and those stay the one source:
this filter hands them to Doxygen without anyone writing them twice. The comment block
at the top of a file describes the file (@file); a comment block above a declaration
documents it; a comment behind a declaration on the same line documents that member
(///<). Prints the filtered file on stdout, line for line, so line numbers still match.
"""

import os
import re
import sys

TRAILING = re.compile(r"^(\s*[^/\s].*?[;,{})])(\s+)//(?!/)\s?(.*)$")
LEADING = re.compile(r"^(\s*)//(?!/)\s?(.*)$")


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    out = []
    top = True
    for line in lines:
        leading = LEADING.match(line)
        if top and leading and not leading.group(1):
            # @file takes the file's name as its argument, so the comment's first
            # word must not stand there.
            first = "/// @file %s " % os.path.basename(sys.argv[1])
            out.append((first if not out else "/// ") + leading.group(2))
            continue
        top = top and not line.strip()
        if leading:
            out.append("%s/// %s" % (leading.group(1), leading.group(2)))
            continue
        trailing = TRAILING.match(line)
        # An even number of quotes before the // (extern "C") keeps it out of a string.
        if trailing and trailing.group(1).count('"') % 2 == 0:
            out.append("%s%s///< %s" % (trailing.group(1), trailing.group(2), trailing.group(3)))
            continue
        out.append(line)
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
