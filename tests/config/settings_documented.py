#!/usr/bin/python3
"""docs/settings.md against the code: every preference entry that a source under src/
names is in the document's tables, and every entry the tables list is named in src/.

An entry is the first string literal on a line that reads or writes one: a call of
Get/SetStringEntry or Get/SetIntegerEntry, a constant whose name ends in "Entry", or
the settings helpers of NTessalineConfig (CachedText, CachedNumber, TemplateFile,
ReadText); or a row of the server record's table (src/servers/ServerSettings.cpp),
whose type and default the document's row must give as well. Section names come
from src/config/Sections.h.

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
# {"SMTP timeout", S::kNumber, kDefaultTimeout, ...: entry, type, default (a literal,
# or a constant of the same file)
TABLE_ROW = re.compile(r'^\s*\{"([^"]+)",\s*S::k(Text|Path|Number),\s*("[^"]*"|\w+)', re.M)
TABLE_CONSTANT = re.compile(r'\b(\w+)\s*=\s*"([^"]*)"')
DOCUMENTED_ROW = re.compile(r'^\|\s*"([^"]+)"\s*\|\s*([^|]*?)\s*\|\s*([^|]*?)\s*\|', re.M)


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
    table = source / "src" / "servers" / "ServerSettings.cpp"
    text = table.read_text()
    constants = dict(TABLE_CONSTANT.findall(text))
    rows = [(entry, kind, default.strip('"') if default.startswith('"') else constants.get(default, "?"))
            for entry, kind, default in TABLE_ROW.findall(text)]
    if not rows:
        problems.append("no row found in %s: the scan no longer matches the table" % table.relative_to(source))
    described = {entry: (kind, default) for entry, kind, default in DOCUMENTED_ROW.findall(doc)}
    for entry, kind, default in rows:
        named.setdefault(entry, str(table.relative_to(source)))
        if entry not in described:
            continue
        doc_type, doc_default = described[entry]
        want = "number" if kind == "Number" else "text"
        if doc_type != want:
            problems.append('"%s" is a %s in the table, "%s" in docs/settings.md' % (entry, want, doc_type))
        shown = doc_default.strip("`")
        if default and not shown.startswith(default):
            problems.append('"%s" defaults to %s in the table, "%s" in docs/settings.md' % (entry, default, doc_default))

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
