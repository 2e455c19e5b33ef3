#!/usr/bin/env python3
"""Builds engine/testdata/postgres_regress.gz from PostgreSQL's own regression
SQL, judged by the server that scripts/with-services.sh starts:

  TARVEX_TEST_PG_VERSION=18 scripts/with-services.sh \
      scripts/pg-regress-corpus.py <postgresql source>/src/test/regress engine/testdata/postgres_regress.gz

(after those two, names of files, such as `with`, judge only those; DEBUG=1
prints the queries the server refused before its read-only check).

Statements are split as psql splits them (on ';' outside quotes, dollar
quotes, comments, parentheses and CREATE FUNCTION/PROCEDURE ... BEGIN ... END
bodies; psql's \\g commands end one too); meta-commands are dropped, the
variables \\set gives are substituted, and statements naming any other
variable (those of \\gset) are skipped. Each distinct statement gets a
verdict:

  refuse          the server's grammar refuses it. Judged by the raw parser
                  alone: a LANGUAGE sql function with a polymorphic argument
                  is created with the statement as its body, and for such a
                  function the validator runs the body through the raw parser
                  only (no parse analysis, so no table is needed), in a
                  transaction rolled back.
  read            a read the check is to accept: a query, SHOW or EXPLAIN
                  (without ANALYZE or an option list) without the words INTO,
                  INSERT, UPDATE, DELETE, MERGE or a locking clause (outside
                  quotes and comments) that the server ran in a READ ONLY
                  transaction, or refused for another reason first (a
                  missing table, an error the file means to show).
  write           not a read: the server said 25006 (read-only transaction)
                  or 25001 (no transaction block) of the statement itself, or
                  the statement is of another kind (DDL, DML, session,
                  transaction control), or a query with one of the words
                  above (a read-only transaction lets a query write
                  temporary tables).
  function-write  a query that the read-only transaction stopped inside a
                  function it calls (nextval(), a function that inserts).
  explain-option  EXPLAIN ANALYZE, EXPLAIN (options) or EXPLAIN of a
                  statement that is not a query: a read the check refuses by
                  its own rule.

Each file is replayed in order, as a role without superuser, in a database of
its own made from one in which test_setup.sql was replayed; every accepted
statement is first tried in a READ ONLY transaction (a savepoint inside a
transaction of the file's own), then run for real. Not run by CI.
"""

import ctypes
import gzip
import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor

# --- splitting ---------------------------------------------------------------

IDENT_START = re.compile(r"[A-Za-z_\x80-\uffff]")
IDENT_CHAR = re.compile(r"[A-Za-z0-9_$\x80-\uffff]")
VAR = re.compile(r"[A-Za-z0-9_\x80-\uffff]+")
DOLLAR = re.compile(r"\$([A-Za-z_\x80-\uffff][A-Za-z0-9_\x80-\uffff]*)?\$")


class Skip(Exception):
    pass


def split(text, variables):
    """Yields (statement, copy data or None) in file order."""
    i, n = 0, len(text)
    buf, paren, begin, idents = [], 0, 0, []
    skip = False

    def create_routine():
        w = [x.lower() for x in idents[:4]]
        return len(w) >= 2 and w[0] == "create" and (
            w[1] in ("function", "procedure")
            or (w[1] == "or" and len(w) >= 4 and w[2] == "replace" and w[3] in ("function", "procedure")))

    def finish():
        nonlocal buf, paren, begin, idents, skip
        # psql leaves out the line comments before a statement.
        s = re.sub(r"^(\s|--[^\n]*)*", "", "".join(buf)).rstrip()
        was_skip = skip
        buf, paren, begin, idents, skip = [], 0, 0, [], False
        if not s or was_skip or not meaningful(s):
            return None
        return s

    while i < n:
        c = text[i]
        if c == "-" and text.startswith("--", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            buf.append(text[i:j])
            i = j
        elif c == "/" and text.startswith("/*", i):
            depth, j = 1, i + 2
            while j < n and depth:
                if text.startswith("/*", j):
                    depth, j = depth + 1, j + 2
                elif text.startswith("*/", j):
                    depth, j = depth - 1, j + 2
                else:
                    j += 1
            buf.append(text[i:j])
            i = j
        elif c in "'\"":
            escapes = c == "'" and i > 0 and text[i - 1] in "eE" and not IDENT_CHAR.match(text[i - 2] if i > 1 else " ")
            j = i + 1
            while j < n:
                if escapes and text[j] == "\\":
                    j += 2
                    continue
                if text[j] == c:
                    if j + 1 < n and text[j + 1] == c:
                        j += 2
                        continue
                    break
                j += 1
            buf.append(text[i:j + 1])
            i = j + 1
        elif c == "$" and not (i > 0 and IDENT_CHAR.match(text[i - 1])) and DOLLAR.match(text, i):
            tag = DOLLAR.match(text, i).group(0)
            j = text.find(tag, i + len(tag))
            j = n if j < 0 else j + len(tag)
            buf.append(text[i:j])
            i = j
        elif c == "(":
            paren += 1
            buf.append(c)
            i += 1
        elif c == ")":
            paren = max(0, paren - 1)
            buf.append(c)
            i += 1
        elif c == ";":
            buf.append(c)
            i += 1
            if paren == 0 and begin == 0:
                s = finish()
                if s is not None:
                    data = None
                    if is_copy_from_stdin(s):
                        end = text.find("\n\\.\n", i - 1)
                        start = text.find("\n", i) + 1
                        if end < 0:
                            data, i = text[start:], n
                        else:
                            data, i = text[start:end + 1], end + 4
                    yield s, data
        elif c == "\\":
            # A meta-command runs to the end of its line; \g... sends the
            # statement so far; \; and \: put the character itself in.
            if text.startswith("\\;", i) or text.startswith("\\:", i):
                if text[i + 1] == ";":
                    skip = True  # more than one statement in one text
                buf.append(text[i + 1])
                i += 2
                continue
            j = text.find("\n", i)
            j = n if j < 0 else j
            command = text[i:j]
            i = j
            word = command.split()[0] if command.split() else "\\"
            if word in ("\\g", "\\gset", "\\gx", "\\gexec", "\\gdesc", "\\crosstabview", "\\bind", "\\bind_named", "\\sendpipeline", "\\parse"):
                if word in ("\\bind", "\\bind_named", "\\parse"):
                    skip = True  # parameters or names given beside the text
                s = finish()
                if s is not None:
                    yield s, None
            elif word == "\\set":
                parts = command.split(None, 2)
                if len(parts) >= 2:
                    variables[parts[1]] = set_value(parts[2] if len(parts) > 2 else "", variables)
            elif word == "\\unset":
                parts = command.split()
                if len(parts) >= 2:
                    variables.pop(parts[1], None)
        elif c == ":" and not text.startswith("::", i) and not (i > 0 and text[i - 1] == ":"):
            m = VAR.match(text, i + 1)
            if text.startswith(":'", i) or text.startswith(':"', i):
                q = text[i + 1]
                j = text.find(q, i + 2)
                name = text[i + 2:j]
                if name in variables and variables[name] is not None:
                    v = variables[name]
                    buf.append("'" + v.replace("'", "''") + "'" if q == "'" else '"' + v.replace('"', '""') + '"')
                else:
                    skip = True
                    buf.append(text[i:j + 1])
                i = j + 1
            elif m:
                name = m.group(0)
                if name in variables and variables[name] is not None:
                    buf.append(variables[name])
                else:
                    if IDENT_START.match(name[0]):
                        skip = True
                    buf.append(text[i:m.end()])
                i = m.end()
            else:
                buf.append(c)
                i += 1
        elif IDENT_START.match(c):
            j = i + 1
            while j < n and IDENT_CHAR.match(text[j]):
                j += 1
            word = text[i:j]
            buf.append(word)
            i = j
            if paren == 0:
                idents.append(word)
                if create_routine():
                    w = word.lower()
                    if w == "begin":
                        begin += 1
                    elif w == "case" and begin >= 1:
                        begin += 1
                    elif w == "end" and begin > 0:
                        begin -= 1
        else:
            buf.append(c)
            i += 1
    s = finish()
    if s is not None:
        yield s, None


def set_value(rest, variables):
    """The value \\set gives: its words joined, quotes and :variables resolved."""
    out, i = [], 0
    rest = rest.strip()
    while i < len(rest):
        c = rest[i]
        if c == "'":
            j = i + 1
            piece = []
            while j < len(rest):
                if rest[j] == "'" and rest[j + 1:j + 2] == "'":
                    piece.append("'")
                    j += 2
                elif rest[j] == "'":
                    break
                else:
                    piece.append(rest[j])
                    j += 1
            out.append("".join(piece))
            i = j + 1
        elif c == ":":
            m = VAR.match(rest, i + 1)
            if m and m.group(0) in variables and variables[m.group(0)] is not None:
                out.append(variables[m.group(0)])
                i = m.end()
            else:
                return None
        elif c.isspace():
            i += 1
        else:
            j = i
            while j < len(rest) and not rest[j].isspace() and rest[j] not in "':":
                j += 1
            out.append(rest[i:j])
            i = j
    return "".join(out)


def strip_comments(s):
    """`s` without its comments (nested ones too); quotes are not looked at."""
    out, i, depth = [], 0, 0
    while i < len(s):
        if s.startswith("/*", i):
            depth, i = depth + 1, i + 2
        elif depth and s.startswith("*/", i):
            depth, i = depth - 1, i + 2
            out.append(" ")
        elif depth:
            i += 1
        elif s.startswith("--", i):
            j = s.find("\n", i)
            i = len(s) if j < 0 else j
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


def meaningful(s):
    return strip_comments(s).strip(" \t\n;") != ""


def words(s):
    return re.findall(r"[A-Za-z_]+|\(", strip_comments(s))


def is_copy_from_stdin(s):
    w = [x.lower() for x in words(s)]
    if not w or w[0] != "copy" or "(" in w[:2]:
        return False
    for k in range(1, min(len(w) - 1, 7)):
        if w[k] == "from":
            return w[k + 1] == "stdin"
    return False


def form(s):
    """query, show, explain, explain-option or other: the statement's top-level kind."""
    w = [x.lower() for x in words(s)]
    w = [x for x in w if x != "("]
    if not w:
        return "other"
    if w[0] in ("select", "values", "table", "with"):
        return "query"
    if w[0] == "show":
        return "show"
    if w[0] == "explain":
        after = re.sub(r"^\s*explain\s*", "", strip_comments(s).strip(), flags=re.I)
        if after.startswith("(") or re.match(r"(analy[sz]e)\b", after, re.I):
            return "explain-option"
        after = re.sub(r"^verbose\s*", "", after, flags=re.I)
        if not re.match(r"(select|values|table|with)\b|\(", after, re.I):
            return "explain-option"  # of a statement that is not a query
        return "explain"
    return "other"


TRANSACTION = {"begin", "start", "commit", "end", "rollback", "abort", "savepoint", "release", "prepare"}

# --- libpq -------------------------------------------------------------------

pq = ctypes.CDLL("libpq.so.5")
pq.PQconnectdb.restype = ctypes.c_void_p
pq.PQconnectdb.argtypes = [ctypes.c_char_p]
pq.PQstatus.argtypes = [ctypes.c_void_p]
pq.PQerrorMessage.restype = ctypes.c_char_p
pq.PQerrorMessage.argtypes = [ctypes.c_void_p]
pq.PQexec.restype = ctypes.c_void_p
pq.PQexec.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
pq.PQgetResult.restype = ctypes.c_void_p
pq.PQgetResult.argtypes = [ctypes.c_void_p]
pq.PQresultStatus.argtypes = [ctypes.c_void_p]
pq.PQresultErrorField.restype = ctypes.c_char_p
pq.PQresultErrorField.argtypes = [ctypes.c_void_p, ctypes.c_int]
pq.PQclear.argtypes = [ctypes.c_void_p]
pq.PQfinish.argtypes = [ctypes.c_void_p]
pq.PQtransactionStatus.argtypes = [ctypes.c_void_p]
pq.PQputCopyData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
pq.PQputCopyEnd.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
pq.PQgetCopyData.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_int]
pq.PQfreemem.argtypes = [ctypes.c_void_p]
pq.PQsetNoticeProcessor.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
NOTICE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)(lambda a, m: None)

FATAL, COPY_OUT, COPY_IN, COPY_BOTH = 7, 3, 4, 8
OK = (1, 2)  # COMMAND_OK, TUPLES_OK
SQLSTATE, PRIMARY, CONTEXT = ord("C"), ord("M"), ord("W")
INTRANS, INERROR = 2, 3


class Conn:
    def __init__(self, dsn):
        self.c = pq.PQconnectdb(dsn.encode())
        if pq.PQstatus(self.c) != 0:
            raise SystemExit("cannot connect: " + pq.PQerrorMessage(self.c).decode())
        pq.PQsetNoticeProcessor(self.c, NOTICE, None)

    def run(self, sql, copy=None):
        """(ok, sqlstate, message, context) of the last result of `sql`."""
        r = pq.PQexec(self.c, sql.encode("utf-8", "surrogateescape"))
        last = None
        while r:
            status = pq.PQresultStatus(r)
            if status == COPY_IN:
                if copy is not None:
                    data = copy.encode()
                    pq.PQputCopyData(self.c, data, len(data))
                    pq.PQputCopyEnd(self.c, None)
                else:
                    pq.PQputCopyEnd(self.c, b"no data")
            elif status in (COPY_OUT, COPY_BOTH):
                buf = ctypes.c_void_p()
                while pq.PQgetCopyData(self.c, ctypes.byref(buf), 0) > 0:
                    pq.PQfreemem(buf)
            else:
                field = lambda f: (pq.PQresultErrorField(r, f) or b"").decode("utf-8", "replace")
                last = (status in OK, field(SQLSTATE), field(PRIMARY), field(CONTEXT))
            pq.PQclear(r)
            r = pq.PQgetResult(self.c)
        return last or (False, "", "no result", "")

    def transaction(self):
        return pq.PQtransactionStatus(self.c)

    def close(self):
        pq.PQfinish(self.c)


def dsn(database=None, user=None, password=None):
    e = os.environ
    return "host={} port={} user={} password={} dbname={} sslmode=verify-full sslrootcert={}".format(
        e["TARVEX_TEST_PG_HOST"], e["TARVEX_TEST_PG_PORT"], user or e["TARVEX_TEST_PG_USER"],
        password or e["TARVEX_TEST_PG_PASSWORD"], database or e["TARVEX_TEST_PG_DATABASE"],
        e["TARVEX_TEST_PG_CA"])


def parses(conn, statement):
    """Whether the server's raw parser accepts `statement` (see the top)."""
    tag, k = "$tarvex$", 0
    while tag in statement:
        k += 1
        tag = "$tarvex{}$".format(k)
    conn.run("BEGIN")
    ok, state, message, _ = conn.run(
        "CREATE FUNCTION pg_temp.tarvex_judged(anyelement) RETURNS void LANGUAGE sql AS "
        + tag + statement + tag)
    conn.run("ROLLBACK")
    return ok, state, message


ONLY = None
READER, READER_PASSWORD = "tarvex_regress_reader", "tarvex-regress-reader"


def judge_read(conn, statement, copy):
    """read, write, function-write or None (no verdict), then the real run."""
    kind = form(statement)
    first = words(statement)[0].lower() if words(statement) else ""
    verdict = None
    if first not in TRANSACTION:
        state = conn.transaction()
        if state == INTRANS:
            opened = conn.run("SAVEPOINT tarvex_judge")[0] and conn.run("SET LOCAL transaction_read_only = on")[0]
            close = "ROLLBACK TO SAVEPOINT tarvex_judge; RELEASE tarvex_judge"
        elif state == INERROR:
            opened = False
        else:
            opened = conn.run("BEGIN READ ONLY")[0]
            close = "ROLLBACK"
        if opened:
            ok, sqlstate, message, context = conn.run(statement, None)
            conn.run(close)
            if ok:
                verdict = "read"
            elif sqlstate == "25006":
                # A query writes itself when the message names what it does;
                # otherwise a function it calls wrote.
                own = re.match(r"cannot execute (SELECT|SELECT FOR [A-Z ]+|CREATE TABLE AS|SELECT INTO|"
                               r"INSERT|UPDATE|DELETE|MERGE) in a read-only transaction", message)
                inside = not own or "function" in context
                verdict = "function-write" if inside and kind in ("query", "show", "explain") else "write"
            elif sqlstate == "25001":
                verdict = "write"
            elif os.environ.get("DEBUG") and kind != "other":
                print("unjudged", sqlstate, message, repr(statement[:100]), file=sys.stderr)
    conn.run(statement, copy)
    if kind == "other":
        return "write"
    if kind == "explain-option":
        return "write" if verdict == "write" else "explain-option"
    # A read-only transaction lets a query write temporary tables, and a
    # query the server refused for another reason first was not judged: the
    # words that make a query write decide for those.
    if writes_by_words(statement):
        return "write"
    return verdict or "read"


def writes_by_words(statement):
    bare = re.sub(r"'(''|[^'])*'|\"(\"\"|[^\"])*\"", " ", strip_comments(statement))
    return re.search(r"\b(INTO|INSERT|UPDATE|DELETE|MERGE|FOR\s+(NO\s+KEY\s+)?UPDATE|"
                     r"FOR\s+(KEY\s+)?SHARE)\b", bare, re.I) is not None


def replay(regress, name, statements, template):
    admin = Conn(dsn())
    database = "tarvex_regress_" + re.sub(r"\W", "_", name)
    admin.run('DROP DATABASE IF EXISTS "{}"'.format(database))
    admin.run('CREATE DATABASE "{}" TEMPLATE {} OWNER {}'.format(database, template, READER))
    admin.close()
    conn = Conn(dsn(database, READER, READER_PASSWORD))
    judge = Conn(dsn())
    # The validator raw-parses only with this on; strings as the check reads them.
    judge.run("SET check_function_bodies = on; SET standard_conforming_strings = on")
    out = []
    for statement, copy in statements:
        ok, state, message = parses(judge, statement)
        if not ok:
            out.append((statement, "refuse"))
            conn.run(statement, copy)  # as psql would: the file goes on
            continue
        out.append((statement, judge_read(conn, statement, copy)))
    conn.close()
    judge.close()
    admin = Conn(dsn())
    admin.run('DROP DATABASE IF EXISTS "{}" WITH (FORCE)'.format(database))
    admin.close()
    print(name, len(out), file=sys.stderr, flush=True)
    return out


def main():
    regress, target = sys.argv[1], sys.argv[2]
    base = {"abs_srcdir": regress, "abs_builddir": regress, "libdir": regress,
            "dlsuffix": ".so", "HIDE_TABLEAM": "on", "HIDE_TOAST_COMPRESSION": "on"}
    files = {}
    for f in sorted(os.listdir(os.path.join(regress, "sql"))):
        if f.endswith(".sql") and (ONLY is None or f[:-4] in ONLY or f == "test_setup.sql"):
            with open(os.path.join(regress, "sql", f), encoding="utf-8", errors="surrogateescape") as h:
                files[f[:-4]] = list(split(h.read(), dict(base)))
    admin = Conn(dsn())
    admin.run("DROP DATABASE IF EXISTS tarvex_regress_template")
    admin.run("DROP ROLE IF EXISTS " + READER)
    admin.run("CREATE ROLE {} LOGIN CREATEROLE CREATEDB PASSWORD '{}'".format(READER, READER_PASSWORD))
    admin.run("GRANT pg_read_server_files TO " + READER)
    admin.run("ALTER ROLE {} SET statement_timeout = '10s'".format(READER))
    admin.run("CREATE DATABASE tarvex_regress_template OWNER " + READER)
    admin.close()
    setup = Conn(dsn("tarvex_regress_template", READER, READER_PASSWORD))
    for statement, copy in files.get("test_setup", []):
        setup.run(statement, copy)
    setup.close()
    verdicts = {}
    rank = {"refuse": 0, "read": 1, "explain-option": 2, "function-write": 3, "write": 4}
    with ThreadPoolExecutor(max_workers=int(os.environ.get("JOBS", "4"))) as pool:
        results = pool.map(lambda item: replay(regress, item[0], item[1], "tarvex_regress_template"),
                           files.items())
        for result in results:
            for statement, verdict in result:
                old = verdicts.get(statement)
                if old is None or rank[verdict] > rank[old]:
                    verdicts[statement] = verdict
    with gzip.GzipFile(target, "wb", compresslevel=9, mtime=0) as out:
        for statement in sorted(verdicts):
            data = statement.encode("utf-8", "surrogateescape")
            out.write("{} {}\n".format(verdicts[statement], len(data)).encode() + data + b"\n")
    counts = {}
    for v in verdicts.values():
        counts[v] = counts.get(v, 0) + 1
    print(len(verdicts), counts, file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) > 3:
        ONLY = set(sys.argv[3:])
    main()
