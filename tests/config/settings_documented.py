#!/usr/bin/python3
"""docs/settings.md against the code: every preference entry that a source under src/
names is in the document's tables, and every entry the tables list is named in src/.

An entry is the first string literal on a line that reads or writes one: a call of
Get/SetStringEntry or Get/SetIntegerEntry, a constant whose name ends in "Entry", or
the settings helpers of NTessalineConfig (CachedText, CachedNumber, TemplateFile,
ReadText). Section names come from src/config/Sections.h.

Usage: settings_documented.py SOURCE_DIR
"""

import pathlib
import re
import sys

NAMING = re.compile(r"(?:[GS]et(?:String|Integer)Entry\s*\(|\bk\w*Entry\s*=|"
                    r"\b(?:CachedText|CachedNumber|TemplateFile|ReadText)\s*\()")
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
DOCUMENTED = re.compile(r'^\|\s*"([^"]+)"\s*\|', re.M)
SECTION = re.compile(r'k\w+Section\s*=\s*"([^"]+)"')


def main():
    source = pathlib.Path(sys.argv[1])
    named = {}
    for path in sorted((source / "src").rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = NAMING.search(line)
            if not match:
                continue
            literal = LITERAL.search(line, match.start())
            if literal:
                named.setdefault(literal.group(1), "%s:%d" % (path.relative_to(source), number))
    doc = (source / "docs" / "settings.md").read_text()
    documented = set(DOCUMENTED.findall(doc))
    sections = SECTION.findall((source / "src" / "config" / "Sections.h").read_text())

    problems = []
    for entry, where in sorted(named.items()):
        if entry not in documented:
            problems.append('"%s" (named at %s) is not in docs/settings.md: add a row for it' % (entry, where))
    for entry in sorted(documented - set(named)):
        problems.append('"%s" is in docs/settings.md but no source under src/ names it' % entry)
    for section in sections:
        if section not in doc:
            problems.append('the section "%s" is not in docs/settings.md' % section)
    if not named:
        problems.append("no entry found in src/: the scan no longer matches the code")
    if problems:
        sys.exit("\n".join(problems))
    print("%d entries in %d sections documented" % (len(named), len(sections)))


if __name__ == "__main__":
    main()
