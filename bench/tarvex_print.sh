#!/usr/bin/env bash
# tarvex_print.sh [rows]
# How fast `tarvex query` prints a large result into a pipe, against the
# databases' own command-line clients printing the same rows: `sqlite3
# -column` on the same SQLite file and `psql` (aligned output, no pager) on
# the same table of the test PostgreSQL server. Each side runs three times;
# the best wall time and the peak memory (/usr/bin/time -v) are shown side by
# side with tarvex's ratio to the reference. Not part of CI: timings need a
# quiet machine. Builds the release preset's `tarvex` first.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ ${1:-} != --inside-services ]]; then
  bash scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build build/release -j "$(nproc)" --target tarvex
  exec bash scripts/with-services.sh bash "$0" --inside-services "$@"
fi
shift
rows=${1:-1000000}
tarvex=$PWD/build/release/cli/tarvex
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-print.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data

# The same rows on both sides: an integer key, text, a real, an integer that
# is sometimes NULL, a date and a flag.
select_rows="SELECT id, name, amount, quantity, created, flag FROM mixed ORDER BY id"
echo "tarvex_print: making $rows rows in SQLite and PostgreSQL"
sqlite3 -bail "$work/mixed.sqlite" <<EOF2
CREATE TABLE mixed (id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount REAL NOT NULL,
                    quantity INTEGER, created TEXT NOT NULL, flag INTEGER NOT NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO mixed
SELECT i, 'customer ' || (i * 7919 % 100003), (i % 100000) / 100.0,
       CASE WHEN i % 7 = 0 THEN NULL ELSE i % 1000 END,
       date('2020-01-01', '+' || (i % 2000) || ' days'), i % 2
FROM n;
EOF2
pg_url="postgresql://$TARVEX_TEST_PG_USER:$TARVEX_TEST_PG_PASSWORD@$TARVEX_TEST_PG_HOST:$TARVEX_TEST_PG_PORT/$TARVEX_TEST_PG_DATABASE?sslmode=disable"
table=bench_mixed_$$
psql_run() { PGPASSWORD=$TARVEX_TEST_PG_PASSWORD psql -X -q -v ON_ERROR_STOP=1 --pset=pager=off \
  -h "$TARVEX_TEST_PG_HOST" -p "$TARVEX_TEST_PG_PORT" -U "$TARVEX_TEST_PG_USER" \
  -d "$TARVEX_TEST_PG_DATABASE" "$@"; }
psql_run >/dev/null <<EOF2
CREATE TABLE $table (id bigint PRIMARY KEY, name text NOT NULL, amount double precision NOT NULL,
                     quantity bigint, created text NOT NULL, flag bigint NOT NULL);
INSERT INTO $table
SELECT i, 'customer ' || (i * 7919 % 100003), (i % 100000) / 100.0,
       CASE WHEN i % 7 = 0 THEN NULL ELSE i % 1000 END,
       to_char(date '2020-01-01' + (i % 2000)::int, 'YYYY-MM-DD'), i % 2
FROM generate_series(1::bigint, $rows) AS i;
ANALYZE $table;
EOF2
trap 'psql_run -c "DROP TABLE IF EXISTS $table" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

# Each database is saved through the tool itself (the test keyring holds the URL).
sqlite_id=$("$tarvex" database add "Bench SQLite" --file "$work/mixed.sqlite" --environment local |
  sed -n 's/^Added .* (\([0-9a-f-]*\))\.$/\1/p')
pg_id=$(printf '%s\n' "$pg_url" | "$tarvex" database add "Bench PostgreSQL" --url - --environment local |
  sed -n 's/^Added .* (\([0-9a-f-]*\))\.$/\1/p')
pg_select=${select_rows/FROM mixed/FROM $table}

# Runs the command three times with its standard output into a pipe; prints
# "<best seconds> <peak KiB of the run with the best time> <output bytes>".
measure() {
  local best="" best_kib="" bytes="" i
  for ((i = 0; i < 3; i++)); do
    /usr/bin/time -v -o "$work/time" "$@" 2>"$work/err" | wc -c >"$work/bytes"
    [[ -s $work/err ]] && { echo "tarvex_print: $1 failed: $(head -c 500 "$work/err")" >&2; exit 1; }
    local wall kib
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time" |
      awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
    kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
    if [[ -z $best ]] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$wall best_kib=$kib
    fi
    bytes=$(cat "$work/bytes")
  done
  echo "$best $best_kib $bytes"
}

report() {
  awk -v label="$1" -v ours="$2" -v theirs="$3" -v reference="$4" 'BEGIN {
    split(ours, a, " "); split(theirs, b, " ")
    printf "%-10s  tarvex %7.2f s %8.1f MiB %6.1f MB out | %-15s %7.2f s %8.1f MiB %6.1f MB out | time %.2fx, memory %.2fx\n",
      label, a[1], a[2] / 1024, a[3] / 1e6, reference, b[1], b[2] / 1024, b[3] / 1e6, a[1] / b[1], a[2] / b[2]
  }'
}

echo "tarvex_print: $rows rows into a pipe, best of 3"
ours_sqlite=$(measure "$tarvex" query -d "$sqlite_id" --timeout 3600 "$select_rows")
theirs_sqlite=$(measure sqlite3 -column "$work/mixed.sqlite" "$select_rows")
ours_pg=$(measure "$tarvex" query -d "$pg_id" --timeout 3600 "$pg_select")
theirs_pg=$(PGPASSWORD=$TARVEX_TEST_PG_PASSWORD measure psql -X --pset=pager=off \
  -h "$TARVEX_TEST_PG_HOST" -p "$TARVEX_TEST_PG_PORT" -U "$TARVEX_TEST_PG_USER" \
  -d "$TARVEX_TEST_PG_DATABASE" -c "$pg_select")
report SQLite "$ours_sqlite" "$theirs_sqlite" "sqlite3 -column"
report PostgreSQL "$ours_pg" "$theirs_pg" "psql"
