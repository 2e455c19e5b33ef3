#!/usr/bin/env python3
"""Remakes engine/testdata/sqlite_tcl_statements.gz from SQLite's own Tcl tests.

Usage: sqlite-tcl-corpus.py JUDGE SQLITE_SOURCE_DIR OUT.gz

JUDGE is scripts/sqlite-tcl-judge.c built against the amalgamation the
programs carry (see its header). The braced SQL bodies of execsql, catchsql,
db eval, db one, do_execsql_test, do_catchsql_test, do_eqp_test and the like
in test/*.test and ext/**/*.test, and any other braced word that opens
like a query, are handed to it file by file, in their order; it runs
them in a fresh in-memory database per file and says of each statement that
prepares whether it reads or writes. Distinct statements are kept, each as a
record "R" or "W" followed by its text and a NUL byte. Not built or run by CI.
"""
import gzip
import pathlib
import re
import subprocess
import sys
import tempfile

COMMAND = re.compile(
    r"(?<![\w$:-])(?:execsql2?|catchsql|cksort|count|eqp|sf_execsql|set (?:sql\d?|SQL)|"
    r"(?:db\d?|\$db) (?:eval|one|onecolumn|exists)|sqlite3_exec \S+|"
    r"(do_execsql_test|do_catchsql_test|do_eqp_test))[ \t]+")


def word(text, i):
    """The Tcl word at i (after blanks) as (value, end); value None when
    it is no literal (a variable, a command, a quoted string that
    substitutes)."""
    while i < len(text) and text[i] in " \t":
        i += 1
    if i >= len(text):
        return None, i
    if text[i] == "{":
        depth, j = 0, i
        while j < len(text):
            c = text[j]
            if c == "\\":
                j += 2
                continue
            if c == "{":
                depth += 1
            elif c == "}":
                depth -= 1
                if depth == 0:
                    return text[i + 1:j], j + 1
            j += 1
        return None, len(text)
    if text[i] == '"':
        j = i + 1
        while j < len(text) and text[j] != '"':
            j += 2 if text[j] == "\\" else 1
        body = text[i + 1:j]
        if any(c in body for c in "$[\\"):
            return None, j + 1
        return body, j + 1
    j = i
    while j < len(text) and not text[j].isspace():
        j += 1
    return None, j


# Any other braced word that opens like a query (the tables of cases that
# foreach loops run, for one).
QUERY_WORD = re.compile(r"\{\s*(?:SELECT|WITH|VALUES|EXPLAIN)\b", re.IGNORECASE)


def bodies(text):
    found = {}
    for at, body in command_bodies(text):
        found[at] = body
    for m in QUERY_WORD.finditer(text):
        if m.start() not in found:
            body, _ = word(text, m.start())
            if body:
                found[m.start()] = body
    return [found[at] for at in sorted(found)]


def command_bodies(text):
    for m in COMMAND.finditer(text):
        i = m.end()
        if m.group(1):
            # The test's name (options such as -db come before it).
            while True:
                start = i
                _, i = word(text, i)
                if not text[start:i].strip().startswith("-") or i >= len(text):
                    break
                _, i = word(text, i)
        while i < len(text) and text[i] in " \t":
            i += 1
        body, _ = word(text, i)
        if body and body.strip():
            yield i, body


def main():
    judge, source, out = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3]
    files = sorted(source.glob("test/*.test")) + sorted(source.glob("ext/**/*.test"))
    feed = bytearray()
    for f in files:
        feed += b"F %s\n" % f.name.encode()
        for body in bodies(f.read_text(errors="replace")):
            b = body.encode()
            feed += b"B %d\n" % len(b) + b + b"\n"
    with tempfile.TemporaryDirectory() as scratch:
        result = subprocess.run([judge], input=bytes(feed), capture_output=True, cwd=scratch,
                                check=True).stdout
    verdicts = {}
    counts = {"R": 0, "W": 0, "O": 0}
    total = 0
    i = 0
    while i < len(result):
        nl = result.index(b"\n", i)
        kind, size = result[i:nl].decode().split(" ")
        if kind == "I":
            invalid = int(size)
            break
        text = result[nl + 1:nl + 1 + int(size)]
        i = nl + 1 + int(size) + 1
        total += 1
        if b"\0" in text:
            continue
        # A text that writes anywhere counts as a write.
        if verdicts.get(text) != "W":
            verdicts[text] = kind
    for v in verdicts.values():
        counts[v] += 1
    print(f"{total} statements prepared, {invalid} failed, {len(verdicts)} distinct: "
          f"{counts['R']} reads, {counts['W']} writes, {counts['O']} other", file=sys.stderr)
    # No name and no time in the header: the same corpus makes the same file.
    with open(out, "wb") as f, gzip.GzipFile("", "wb", 9, f, mtime=0) as z:
        for text, kind in sorted(verdicts.items()):
            if kind in "RW":
                z.write(kind.encode() + text + b"\0")


if __name__ == "__main__":
    main()
