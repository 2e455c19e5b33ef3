#!/usr/bin/env bash
# tarvex_print.sh [--quick]
# `tarvex` side by side with the databases' own command-line clients on the
# same work, as their users would compare them:
# - printing a result into a pipe (10,000, 1,000,000 and 5,000,000 rows of 5
#   columns; 100 rows; 10,000 rows of 50 columns): tarvex against
#   `sqlite3 -column` and `sqlite3 -list` on the same SQLite file, and against
#   `psql` aligned and `psql -A -t` (Debian's PostgreSQL's own psql, not its
#   wrapper script) on the same table of the test server. Time and peak memory
#   of each, tarvex's ratios to each anchor, and its peak against the cells of
#   the engine's result (16 bytes a cell; every text here is stored inline);
# - start: `tarvex --version` against `sqlite3 -version`, and
#   `tarvex query -d <sqlite> "SELECT 1"` against `sqlite3 <file> "SELECT 1"`;
# - `tarvex database list` with 200 saved databases in nested groups against
#   `sqlite3` reading the same catalogue.
# Runs alternate between the sides; each figure is the median of its runs
# (wall time from the shell's clock, peak memory from /usr/bin/time). Not part
# of CI: timings need a quiet machine. --quick skips the 5,000,000 rows. The
# result's cells are shown for the large results only, where they dominate.
# Builds the release preset's `tarvex` first and runs under the test services.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ ${1:-} != --inside-services ]]; then
  bash scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build build/release -j "$(nproc)" --target tarvex
  exec bash scripts/with-services.sh bash "$0" --inside-services "$@"
fi
shift
quick=false
[[ ${1:-} == --quick ]] && quick=true

tarvex=$PWD/build/release/bin/tarvex-cli
source scripts/pinned.sh
psql=$(postgresql_bin "$(pinned postgresql_debian)")/psql
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-print.XXXXXX")
tables=()
cleanup() {
  for t in "${tables[@]}"; do psql_run -c "DROP TABLE IF EXISTS $t" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work/data
export PGPASSWORD=$TARVEX_TEST_PG_PASSWORD
pg_args=(-X -h "$TARVEX_TEST_PG_HOST" -p "$TARVEX_TEST_PG_PORT" -U "$TARVEX_TEST_PG_USER"
  -d "$TARVEX_TEST_PG_DATABASE")
psql_run() { "$psql" "${pg_args[@]}" -q -v ON_ERROR_STOP=1 --pset=pager=off "$@"; }

echo "tarvex_print: psql is $psql ($("$psql" --version)); $(sqlite3 -version | cut -d' ' -f1-2)"

# ---- measuring ------------------------------------------------------------

# Runs the command once with its standard output into a pipe and appends
# "<wall seconds> <peak KiB> <output bytes>" to $work/<name>.runs.
run_once() {
  local name=$1
  shift
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/peak" "$@" 2>"$work/err" | wc -c >"$work/bytes"
  end=$EPOCHREALTIME
  if [[ -s $work/err ]]; then
    echo "tarvex_print: $name failed: $(head -c 500 "$work/err")" >&2
    exit 1
  fi
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') $(tail -n1 "$work/peak") $(cat "$work/bytes")" \
    >>"$work/$name.runs"
}

# Runs the named commands (arrays cmd_<name>) in turn, `runs` rounds.
alternate() {
  local runs=$1
  shift
  local i name
  for name in "$@"; do : >"$work/$name.runs"; done
  for ((i = 0; i < runs; i++)); do
    for name in "$@"; do
      local -n command="cmd_$name"
      run_once "$name" "${command[@]}"
    done
  done
}

# The same for start figures, where a wrapper's own start would weigh: each
# run is the command alone with its output into a file; its peak memory is
# taken in one more run under /usr/bin/time.
alternate_light() {
  local runs=$1
  shift
  local i name start end
  for name in "$@"; do : >"$work/$name.walls"; done
  for ((i = 0; i < runs; i++)); do
    for name in "$@"; do
      local -n command="cmd_$name"
      start=$EPOCHREALTIME
      "${command[@]}" >"$work/out" 2>"$work/err"
      end=$EPOCHREALTIME
      [[ -s $work/err ]] && { echo "tarvex_print: $name failed: $(head -c 500 "$work/err")" >&2; exit 1; }
      awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }' >>"$work/$name.walls"
    done
  done
  for name in "$@"; do
    local -n command="cmd_$name"
    /usr/bin/time -f %M -o "$work/peak" "${command[@]}" >"$work/out" 2>/dev/null
    awk -v kib="$(tail -n1 "$work/peak")" -v bytes="$(wc -c <"$work/out")" \
      '{ print $1, kib, bytes }' "$work/$name.walls" >"$work/$name.runs"
  done
}

# "<median seconds> <median KiB> <bytes>" of a name's runs.
median() {
  sort -n -k1,1 "$work/$1.runs" | awk '{ w[NR] = $1; b = $3 } END { printf "%s ", w[int((NR + 1) / 2)] }'
  sort -n -k2,2 "$work/$1.runs" | awk '{ k[NR] = $2; b = $3 } END { printf "%s %s\n", k[int((NR + 1) / 2)], b }'
}

# One table row: tarvex against two anchors, with the engine's result size.
# row <label> <ours> <anchor 1 label> <anchor 1> <anchor 2 label> <anchor 2> [<result bytes>]
row() {
  awk -v label="$1" -v ours="$2" -v l1="$3" -v one="$4" -v l2="$5" -v two="$6" -v cells="${7:-0}" 'BEGIN {
    split(ours, a, " "); split(one, b, " "); split(two, c, " ")
    printf "%-22s tarvex %8.3f s %7.1f MiB | %-16s %8.3f s %7.1f MiB | %-16s %8.3f s %7.1f MiB\n",
      label, a[1], a[2] / 1024, l1, b[1], b[2] / 1024, l2, c[1], c[2] / 1024
    printf "%-22s   time %.2fx %s, %.2fx %s; memory %.2fx %s, %.2fx %s", "", a[1] / b[1], l1,
      a[1] / c[1], l2, a[2] / b[2], l1, a[2] / c[2], l2
    if (cells > 0) printf "; %.2fx the result'"'"'s cells (%.1f MiB)", a[2] * 1024 / cells, cells / 1048576
    printf "; output %.1f MB\n", a[3] / 1e6
  }'
}

# ---- data -----------------------------------------------------------------

# The same rows on both sides: an integer key, a short text, a real, an
# integer that is sometimes NULL and a date as text.
make_mixed() {
  local rows=$1 file=$work/mixed_$1.sqlite table=bench_mixed_$1_$$
  sqlite3 -bail "$file" <<EOF
CREATE TABLE mixed (id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount REAL NOT NULL,
                    quantity INTEGER, created TEXT NOT NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO mixed
SELECT i, 'customer ' || (i * 7919 % 100003), (i % 100000) / 100.0,
       CASE WHEN i % 7 = 0 THEN NULL ELSE i % 1000 END,
       date('2020-01-01', '+' || (i % 2000) || ' days')
FROM n;
EOF
  tables+=("$table")
  psql_run >/dev/null <<EOF
CREATE TABLE $table (id bigint PRIMARY KEY, name text NOT NULL, amount double precision NOT NULL,
                     quantity bigint, created text NOT NULL);
INSERT INTO $table
SELECT i, 'customer ' || (i * 7919 % 100003), (i % 100000) / 100.0,
       CASE WHEN i % 7 = 0 THEN NULL ELSE i % 1000 END,
       to_char(date '2020-01-01' + (i % 2000)::int, 'YYYY-MM-DD')
FROM generate_series(1::bigint, $rows) AS i;
ANALYZE $table;
EOF
}

# 10,000 rows of 50 columns: integers and short texts in turn.
make_wide() {
  local file=$work/wide.sqlite table=bench_wide_$$ columns="" sqlite_values="" pg_values="" i
  for ((i = 1; i <= 50; i++)); do
    if ((i % 2)); then
      columns+="${columns:+, }c$i INTEGER"
      sqlite_values+="${sqlite_values:+, }i * $i"
      pg_values+="${pg_values:+, }i * $i"
    else
      columns+="${columns:+, }c$i TEXT"
      sqlite_values+="${sqlite_values:+, }'v' || (i % 997)"
      pg_values+="${pg_values:+, }'v' || (i % 997)"
    fi
  done
  sqlite3 -bail "$file" <<EOF
CREATE TABLE wide ($columns);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO wide SELECT $sqlite_values FROM n;
EOF
  tables+=("$table")
  psql_run >/dev/null <<EOF
CREATE TABLE $table (${columns//INTEGER/bigint});
INSERT INTO $table SELECT $pg_values FROM generate_series(1::bigint, 10000) AS i;
ANALYZE $table;
EOF
}

# Saves a database through the tool itself (the test keyring holds the URL);
# prints its id.
save() {
  local name=$1
  shift
  "$tarvex" database add "$name" "$@" --environment local | sed -n 's/^Added .* (\([0-9a-f-]*\))\.$/\1/p'
}
pg_url="postgresql://$TARVEX_TEST_PG_USER:$TARVEX_TEST_PG_PASSWORD@$TARVEX_TEST_PG_HOST:$TARVEX_TEST_PG_PORT/$TARVEX_TEST_PG_DATABASE?sslmode=disable"
pg_id=$(printf '%s\n' "$pg_url" | save "Bench PostgreSQL" --url -)

# ---- printing -------------------------------------------------------------

# print_case <label> <runs> <sqlite file> <sqlite SQL> <PostgreSQL SQL> <cells>
print_case() {
  local label=$1 runs=$2 file=$3 sqlite_sql=$4 pg_sql=$5 cells=$6 sqlite_id
  sqlite_id=$(save "Bench $label" --file "$file")
  cmd_ours_sqlite=("$tarvex" query -d "$sqlite_id" --timeout 3600 "$sqlite_sql")
  cmd_column=(sqlite3 -column "$file" "$sqlite_sql")
  cmd_list=(sqlite3 -list "$file" "$sqlite_sql")
  alternate "$runs" ours_sqlite column list
  row "SQLite $label" "$(median ours_sqlite)" "sqlite3 -column" "$(median column)" \
    "sqlite3 -list" "$(median list)" "$cells"
  cmd_ours_pg=("$tarvex" query -d "$pg_id" --timeout 3600 "$pg_sql")
  cmd_aligned=("$psql" "${pg_args[@]}" --pset=pager=off -c "$pg_sql")
  cmd_unaligned=("$psql" "${pg_args[@]}" -A -t -c "$pg_sql")
  alternate "$runs" ours_pg aligned unaligned
  row "PostgreSQL $label" "$(median ours_pg)" "psql" "$(median aligned)" \
    "psql -A -t" "$(median unaligned)" "$cells"
}

sizes=(10000 1000000)
$quick || sizes+=(5000000)
echo "tarvex_print: making the rows (${sizes[*]} x 5, 10,000 x 50)"
for rows in "${sizes[@]}"; do make_mixed "$rows"; done
make_wide

echo
echo "Printing into a pipe (median of the runs; ratios are tarvex / anchor)"
mixed_sql="SELECT id, name, amount, quantity, created FROM mixed ORDER BY id"
pg_mixed() { echo "${mixed_sql/FROM mixed/FROM bench_mixed_$1_$$}"; }
print_case "100 x 5" 11 "$work/mixed_10000.sqlite" "$mixed_sql LIMIT 100" \
  "$(pg_mixed 10000) LIMIT 100" 0
for rows in "${sizes[@]}"; do
  runs=5 cells=0
  ((rows >= 1000000)) && runs=3 cells=$((rows * 5 * 16))
  print_case "$rows x 5" "$runs" "$work/mixed_$rows.sqlite" "$mixed_sql" \
    "$(pg_mixed "$rows")" "$cells"
done
print_case "10,000 x 50" 5 "$work/wide.sqlite" "SELECT * FROM wide" \
  "SELECT * FROM bench_wide_$$" $((10000 * 50 * 16))

# ---- start ----------------------------------------------------------------

echo
echo "Start (median of 21 runs each)"
start_id=$(save "Bench start" --file "$work/mixed_10000.sqlite")
cmd_version=("$tarvex" --version)
cmd_sqlite_version=(sqlite3 -version)
alternate_light 21 version sqlite_version
cmd_select=("$tarvex" query -d "$start_id" "SELECT 1")
cmd_sqlite_select=(sqlite3 "$work/mixed_10000.sqlite" "SELECT 1")
alternate_light 21 select sqlite_select
start_row() {
  awk -v label="$1" -v ours="$2" -v l1="$3" -v one="$4" 'BEGIN {
    split(ours, a, " "); split(one, b, " ")
    printf "%-30s tarvex %7.1f ms %6.1f MiB | %-28s %7.1f ms %6.1f MiB | time %.2fx\n",
      label, a[1] * 1000, a[2] / 1024, l1, b[1] * 1000, b[2] / 1024, a[1] / b[1]
  }'
}
start_row "--version" "$(median version)" "sqlite3 -version" "$(median sqlite_version)"
start_row "query -d <sqlite> \"SELECT 1\"" "$(median select)" "sqlite3 <file> \"SELECT 1\"" \
  "$(median sqlite_select)"

# ---- database list --------------------------------------------------------

echo
echo "tarvex_print: saving 200 databases in nested groups"
group_id() { sed -n 's/^Added group .* (\([0-9a-f-]*\))\.$/\1/p'; }
leaves=()
for ((g = 1; g <= 5; g++)); do
  top=$("$tarvex" group add "Team $g" | group_id)
  for ((s = 1; s <= 4; s++)); do
    leaves+=("$("$tarvex" group add "Project $g.$s" --parent "$top" | group_id)")
  done
done
catalogue=$XDG_DATA_HOME/Tarvex/tarvex.sqlite
saved=$(sqlite3 "$catalogue" "SELECT count(*) FROM databases")
for ((d = 1; d <= 200 - saved; d++)); do
  save "Listed $d" --file "$work/mixed_10000.sqlite" --group "${leaves[d % ${#leaves[@]}]}" >/dev/null
done
listed=$("$tarvex" database list | grep -c . || true)
cmd_listing=("$tarvex" database list)
cmd_catalogue=(sqlite3 "$catalogue" "SELECT d.id, d.name, d.type, g.name, u.role
  FROM databases d LEFT JOIN database_groups g ON g.id = d.group_id
  LEFT JOIN database_users u ON u.database_id = d.id ORDER BY g.name, d.name")
alternate_light 11 listing catalogue
echo
echo "database list, $(sqlite3 "$catalogue" "SELECT count(*) FROM databases") databases in $(sqlite3 "$catalogue" "SELECT count(*) FROM database_groups") groups ($listed lines; median of 11 runs)"
start_row "database list" "$(median listing)" "sqlite3 <catalogue> SELECT" "$(median catalogue)"
