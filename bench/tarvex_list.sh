#!/usr/bin/env bash
# tarvex_list.sh [databases] [runs]
# How long `tarvex database list` takes with many saved databases (200 by
# default, in nested groups, three in four of them local, so their markers
# are in the test keyring), against `sqlite3` reading the same rows from the
# catalogue file. The two run in turn, `runs` times each (15 by default);
# the median wall time and the peak memory (/usr/bin/time -v) are shown side
# by side with tarvex's ratio to sqlite3. Not part of CI: timings need a quiet
# machine. Builds the release preset's `tarvex` first.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ ${1:-} != --inside-services ]]; then
  bash scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build build/release -j "$(nproc)" --target tarvex
  exec bash scripts/with-services.sh bash "$0" --inside-services "$@"
fi
shift
count=${1:-200}
runs=${2:-15}
tarvex=$PWD/build/release/cli/tarvex
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-list.XXXXXX")
export XDG_DATA_HOME=$work/data
ids=()
# The saved databases' markers live in the session's keyring: remove them.
cleanup() {
  local id
  for id in "${ids[@]}"; do "$tarvex" database remove "$id" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT

sqlite3 -bail "$work/app.sqlite" "CREATE TABLE t (a INTEGER)"
id_of() { sed -n 's/^Added .* (\([0-9a-f-]*\))\.$/\1/p'; }
groups=("")
for top in 1 2 3 4; do
  top_id=$("$tarvex" group add "Team $top" | id_of)
  groups+=("$top_id")
  for sub in 1 2; do groups+=("$("$tarvex" group add "Area $sub" --parent "$top_id" | id_of)"); done
done
echo "tarvex_list: saving $count databases in ${#groups[@]} places"
for ((i = 1; i <= count; i++)); do
  environment=local
  ((i % 4 == 0)) && environment=production
  group=${groups[i % ${#groups[@]}]}
  ids+=("$("$tarvex" database add "Database $i" --file "$work/app.sqlite" \
    --environment "$environment" ${group:+--group "$group"} | id_of)")
done
listed=$("$tarvex" database list | grep -c ' local ' || true)
[[ $listed == $((count - count / 4)) ]] || {
  echo "tarvex_list: listed $listed local databases, expected $((count - count / 4))" >&2
  exit 1
}

catalogue=$XDG_DATA_HOME/Tarvex/tarvex.sqlite
select_rows="SELECT d.id, d.name, d.type, g.name, u.role FROM databases d
  LEFT JOIN database_groups g ON g.id = d.group_id LEFT JOIN database_users u ON u.database_id = d.id
  ORDER BY d.created_at, d.id, u.role"

# One run: "<wall seconds> <peak KiB>".
run() {
  /usr/bin/time -v -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { echo "tarvex_list: $1 failed: $(head -c 500 "$work/err")" >&2; exit 1; }
  local wall kib
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  echo "$wall $kib"
}
: >"$work/ours"
: >"$work/theirs"
run "$tarvex" database list >/dev/null  # warm-up
for ((i = 0; i < runs; i++)); do
  run "$tarvex" database list >>"$work/ours"
  run sqlite3 "$catalogue" "$select_rows" >>"$work/theirs"
done
median() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }
awk -v count="$count" -v runs="$runs" -v ot="$(median "$work/ours" 1)" \
  -v om="$(median "$work/ours" 2)" -v tt="$(median "$work/theirs" 1)" \
  -v tm="$(median "$work/theirs" 2)" 'BEGIN {
  printf "list of %d  tarvex %6.3f s %6.1f MiB | sqlite3 %6.3f s %6.1f MiB | time %.1fx, memory %.2fx (median of %d)\n",
    count, ot, om / 1024, tt, tm / 1024, (tt > 0 ? ot / tt : 0), om / tm, runs
}'
