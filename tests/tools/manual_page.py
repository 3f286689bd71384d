#!/usr/bin/python3
"""The manual page tessaline(1) against the program it describes: every option and
command that --help names (the overview's and each command's) is in the page, and
groff reads the page without a warning.

Usage: manual_page.py PAGE TESSALINE_PROGRAM...
"""

import re
import subprocess
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    page, program = sys.argv[1], sys.argv[2:]
    with open(page, encoding="utf-8") as f:
        source = f.read()
    # The page's text as words: roff's escaped hyphens plain, its font changes gone.
    text = re.sub(r"\\f[BIRP]", "", source.replace("\\-", "-"))
    words = set(re.findall(r"(?<![\w-])(--?[a-zA-Z][\w-]*)", text))

    overview = subprocess.run(program + ["--help"], capture_output=True, text=True, check=True).stdout
    commands = re.findall(r"^  (\w+) ", overview, re.M)
    if not commands:
        sys.exit("--help lists no commands:\n" + overview)
    helps = {"": overview}
    for command in commands:
        helps[command] = subprocess.run(program + [command, "--help"], capture_output=True, text=True,
                                        check=True).stdout
    missing = []
    for command, help_text in helps.items():
        for option in sorted(set(re.findall(r"(?<![\w-])(--?[a-zA-Z][\w-]*)", help_text))):
            if option not in words:
                missing.append("%s %s" % (command or "tessaline", option))
        if command and not re.search(r"^\.SS .*\b%s\b" % command, source, re.M):
            missing.append("command %s has no section" % command)
    warnings = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
    if missing or warnings.returncode != 0 or warnings.stderr:
        sys.exit("tessaline(1) is behind --help:\n  " + "\n  ".join(missing) + "\n" + warnings.stderr)
    print("tessaline(1) names every option of %d commands" % len(commands))


if __name__ == "__main__":
    main()
