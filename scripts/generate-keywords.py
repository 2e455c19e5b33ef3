#!/usr/bin/env python3
"""Regenerates sql/keyword_list.inc, the keyword table shared by both dialects,
and sql/sqlite_fallback.inc, the SQLite keywords that SQLite reads as plain
names where the keyword cannot stand.

The table is the union of the keywords of the SQLite the programs carry
(read through sqlite3_keyword_count / sqlite3_keyword_name) and those of
PostgreSQL 15 and 18, the oldest and newest releases the PostgreSQL dialect
reads (pg_get_keywords(), with each word's category and whether it may be a
bare column label). The dialect reads every release from 15 on, so a word
takes the least reserved category of the two, a word that 15 lacks counting
as unreserved there: it is a name wherever 15 reads it as one, and the parser
still knows it for the forms the newer releases lead with it.

The SQLite is the amalgamation the build compiles (cmake/sqlite.cmake), from
scripts/install-deps.sh's cache: the script checks it against the checksums
cmake/sqlite.cmake pins, builds it with the same compile options as a shared
library in a temporary folder, and calls it through ctypes. The system's
libsqlite3 is never read.

A SQLite keyword is in the fallback list when the library reads it as a
column name in "SELECT word" (the statement fails with "no such column") and
as an alias in "SELECT 1 word" (the statement prepares);
sql/keywords_test.cpp asks the linked library the same. Without connection
URLs the script starts a throwaway cluster of each release in a temporary
folder (15 from Debian, 18 from what scripts/install-deps.sh installs), runs
as the postgres user when started as root, and removes the clusters
afterwards.

Usage: scripts/generate-keywords.py [postgres-15-url postgres-18-url]
The build never runs this; the generated file is kept in the repository.
"""
import ctypes
import hashlib
import os
import pathlib
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

# What this script reads from outside the tree: the folders of the packages
# that scripts/install-deps.sh installs, and Debian's PostgreSQL 15.
SQLITE_DIR = pathlib.Path("/var/cache/tarvex/sqlite-3.51.3")
PG_BINS = {
    "15": pathlib.Path("/usr/lib/postgresql/15/bin"),
    "18": pathlib.Path("/var/cache/tarvex/postgresql-18/bin"),
}
ROOT = pathlib.Path(__file__).resolve().parent.parent
SQLITE_CMAKE = ROOT / "cmake" / "sqlite.cmake"
SQL = ROOT / "sql"
OUT = SQL / "keyword_list.inc"
FALLBACK_OUT = SQL / "sqlite_fallback.inc"
CATEGORIES = {"U": "Unreserved", "C": "ColName", "T": "TypeFuncName", "R": "Reserved"}
# From least to most reserved; ColName and TypeFuncName restrict different
# uses, and no word has moved between them.
RESERVATION = ["Unreserved", "ColName", "TypeFuncName", "Reserved"]
QUERY = "SELECT upper(word), catcode, barelabel FROM pg_get_keywords() ORDER BY 1"


def build_sqlite(folder):
    """The carried amalgamation, checked against the checksums cmake/sqlite.cmake
    pins and built with its compile options as a shared library in `folder`."""
    cmake = SQLITE_CMAKE.read_text()
    for name in ("sqlite3.c", "sqlite3.h"):
        pinned = re.search(r"set\(tarvex_sqlite_sha256_" + re.escape(name) + r"\s+([0-9a-f]{64})\)",
                           cmake)
        if pinned is None:
            sys.exit(f"{SQLITE_CMAKE} pins no checksum for {name}")
        actual = hashlib.sha256((SQLITE_DIR / name).read_bytes()).hexdigest()
        if actual != pinned.group(1):
            sys.exit(f"{SQLITE_DIR / name} is not the pinned file: run scripts/install-deps.sh")
    # The option list, its comments left out.
    listed = cmake[cmake.index("set(TARVEX_SQLITE_OPTIONS") + len("set(TARVEX_SQLITE_OPTIONS"):]
    listed = "\n".join(line.split("#", 1)[0] for line in listed.splitlines())
    options = listed[:listed.index(")")].split()
    library = pathlib.Path(folder) / "libsqlite3.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-O0", "-w", *(f"-D{o}" for o in options),
                    "-I", str(SQLITE_DIR), str(SQLITE_DIR / "sqlite3.c"), "-o", str(library),
                    "-lpthread", "-lm"], check=True)
    return library


class Sqlite:
    """The carried SQLite, built by build_sqlite and called through ctypes."""

    def __init__(self, library):
        self.lib = lib = ctypes.CDLL(str(library))
        lib.sqlite3_keyword_name.argtypes = [
            ctypes.c_int,
            ctypes.POINTER(ctypes.c_char_p),
            ctypes.POINTER(ctypes.c_int),
        ]
        lib.sqlite3_libversion.restype = ctypes.c_char_p
        lib.sqlite3_errmsg.restype = ctypes.c_char_p
        lib.sqlite3_errmsg.argtypes = [ctypes.c_void_p]
        lib.sqlite3_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
        lib.sqlite3_close.argtypes = [ctypes.c_void_p]
        lib.sqlite3_prepare_v2.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_void_p), ctypes.c_void_p]
        lib.sqlite3_finalize.argtypes = [ctypes.c_void_p]
        self.db = ctypes.c_void_p()
        if lib.sqlite3_open(b":memory:", ctypes.byref(self.db)) != 0:
            sys.exit("sqlite3_open failed")

    def close(self):
        self.lib.sqlite3_close(self.db)

    def version(self):
        return self.lib.sqlite3_libversion().decode()

    def keywords(self):
        words = set()
        for i in range(self.lib.sqlite3_keyword_count()):
            name = ctypes.c_char_p()
            size = ctypes.c_int()
            if self.lib.sqlite3_keyword_name(i, ctypes.byref(name), ctypes.byref(size)) != 0:
                sys.exit("sqlite3_keyword_name failed")
            words.add(ctypes.string_at(name, size.value).decode("ascii").upper())
        return words

    def prepare(self, sql):
        """The result code and message of preparing `sql`."""
        statement = ctypes.c_void_p()
        rc = self.lib.sqlite3_prepare_v2(self.db, sql.encode(), -1, ctypes.byref(statement), None)
        message = self.lib.sqlite3_errmsg(self.db).decode()
        self.lib.sqlite3_finalize(statement)
        return rc, message

    def falls_back(self, word):
        _, as_column = self.prepare(f"SELECT {word}")
        as_alias, _ = self.prepare(f"SELECT 1 {word}")
        return as_column.startswith("no such column") and as_alias == 0


def run_psql(args, user=None):
    def demote():
        if user is not None:
            os.setgid(user.pw_gid)
            os.setuid(user.pw_uid)

    return subprocess.run(args, check=True, capture_output=True, text=True,
                          preexec_fn=demote).stdout


def postgres_keywords(release, url):
    user = pwd.getpwnam("postgres") if url is None and os.geteuid() == 0 else None
    bin_dir = PG_BINS[release]
    folder = None
    try:
        if url is None:
            folder = tempfile.mkdtemp(prefix="tarvex-keywords-")
            if user is not None:
                os.chown(folder, user.pw_uid, user.pw_gid)
            data = os.path.join(folder, "data")
            run_psql([str(bin_dir / "initdb"), "-D", data, "-A", "trust", "-U", "postgres"], user)
            run_psql([str(bin_dir / "pg_ctl"), "-D", data, "-w", "-l",
                      os.path.join(folder, "log"), "-o", f"-c listen_addresses='' -k {folder}",
                      "start"], user)
            target = ["-h", folder, "-U", "postgres", "-d", "postgres"]
        else:
            target = [url]
        try:
            version = run_psql(["psql", "-XAtc", "SHOW server_version"] + target, user).strip()
            if not version.startswith(release + "."):
                sys.exit(f"PostgreSQL {release} is needed, found {version}")
            rows = run_psql(["psql", "-XAt", "-F", "\t", "-c", QUERY] + target, user)
        finally:
            if url is None:
                run_psql([str(bin_dir / "pg_ctl"), "-D", data, "-w", "-m", "fast", "stop"], user)
    finally:
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)
    words = {}
    for line in rows.splitlines():
        word, catcode, bare = line.split("\t")
        words[word] = (CATEGORIES[catcode], bare == "t")
    return words, version


def enumerator(word):
    name = "".join(part.capitalize() for part in word.split("_"))
    # NONE is a keyword, but Keyword::None is the "not a keyword" value.
    return name + "_" if name == "None" else name


def main():
    if len(sys.argv) not in (1, 3):
        sys.exit(__doc__)
    urls = sys.argv[1:] if len(sys.argv) == 3 else [None, None]
    with tempfile.TemporaryDirectory(prefix="tarvex-sqlite-") as folder:
        sqlite = Sqlite(build_sqlite(folder))
        lite, lite_version = sqlite.keywords(), sqlite.version()
        fallback = sorted(word for word in lite if sqlite.falls_back(word))
        sqlite.close()
    old, old_version = postgres_keywords("15", urls[0])
    new, new_version = postgres_keywords("18", urls[1])
    pg = {}
    for word in set(old) | set(new):
        category, bare = old.get(word, ("Unreserved", True))
        if word in new:
            newer, newer_bare = new[word]
            if RESERVATION.index(newer) < RESERVATION.index(category):
                category = newer
            bare = bare or newer_bare
        pg[word] = (category, bare)
    names = {}
    lines = []
    for word in sorted(lite | set(pg)):
        name = enumerator(word)
        if name in names:
            sys.exit(f"{word} and {names[name]} give the same enumerator {name}")
        names[name] = word
        category, bare = pg.get(word, ("NotPostgres", False))
        lines.append(f'TARVEX_KEYWORD({name}, "{word}", {category}, '
                     f'{"true" if bare else "false"}, {"true" if word in lite else "false"})\n')
    header = (
        "// Generated by scripts/generate-keywords.py; do not edit.\n"
        f"// SQLite {lite_version}: {len(lite)} keywords; PostgreSQL {old_version}: {len(old)}"
        f" keywords, {new_version}: {len(new)}; union: {len(lines)}.\n"
        "// TARVEX_KEYWORD(enumerator, word, PostgreSQL category, PostgreSQL bare label,"
        " SQLite keyword)\n")
    OUT.write_text(header + "".join(lines))
    print(f"wrote {OUT} ({len(lines)} keywords)")
    FALLBACK_OUT.write_text(
        "// Generated by scripts/generate-keywords.py; do not edit.\n"
        f"// SQLite {lite_version}: {len(fallback)} keywords read as names where the keyword"
        " cannot stand.\n"
        "// TARVEX_SQLITE_FALLBACK(enumerator)\n"
        + "".join(f"TARVEX_SQLITE_FALLBACK({enumerator(word)})\n" for word in fallback))
    print(f"wrote {FALLBACK_OUT} ({len(fallback)} keywords)")


if __name__ == "__main__":
    main()
