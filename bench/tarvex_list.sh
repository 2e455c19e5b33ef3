#!/usr/bin/env bash
# tarvex_list.sh [counts...]   (default: 10 200 1000; RUNS=15 runs of each)
# How long `tarvex database list` takes with many saved databases, side by
# side for each count given: every count has a catalogue and a keyring of its
# own (a private D-Bus session with gnome-keyring, so one count's markers do
# not weigh on another's list), its databases in nested groups, three in four
# of them local, so their markers are in its keyring. The counts run in
# turn, RUNS times each, each run beside `sqlite3` reading the same rows from
# that catalogue file; the median wall time and peak memory (/usr/bin/time -v)
# are shown with tarvex's ratio to sqlite3 and to the first count. Not part
# of CI: timings need a quiet machine. Builds the release preset's `tarvex`
# first.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ ${1:-} != --inside-services ]]; then
  bash scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build build/release -j4 --target tarvex
  exec bash scripts/with-services.sh bash "$0" --inside-services "$@"
fi
shift
counts=("$@")
((${#counts[@]} > 0)) || counts=(10 200 1000)
runs=${RUNS:-15}
tarvex=$PWD/build/release/cli/tarvex
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-list.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A private session bus with an unlocked gnome-keyring under folder $1; its
# address is written to $1/address.
start_keyring() {
  local root=$1
  mkdir -p -m 0700 "$root/home" "$root/data" "$root/config" "$root/cache" "$root/run"
  cat >"$root/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$root/run/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
EOF
  dbus-daemon --config-file="$root/bus.conf" --nofork --nopidfile --print-address=1 \
    >"$root/address" 2>/dev/null &
  pids+=($!)
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s $root/address ]] && break
    sleep 0.05
  done
  local bus
  bus=$(head -n 1 "$root/address")
  printf %s "bench-password" | HOME=$root/home XDG_DATA_HOME=$root/data \
    XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache XDG_RUNTIME_DIR=$root/run \
    DBUS_SESSION_BUS_ADDRESS=$bus \
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  pids+=($!)
  for ((i = 0; i < 200; i++)); do
    if DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --reply-timeout=2000 --print-reply=literal \
      --dest=org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q collection; then
      return 0
    fi
    sleep 0.05
  done
  echo "tarvex_list: the keyring under $root did not start" >&2
  exit 1
}

sqlite3 -bail "$work/app.sqlite" "CREATE TABLE t (a INTEGER)"
id_of() { sed -n 's/^Added .* (\([0-9a-f-]*\))\.$/\1/p'; }

# Runs a command with count $1's catalogue and keyring (through env, so that
# /usr/bin/time can run it too).
as_count() {
  local root=$work/$1
  shift
  env "XDG_DATA_HOME=$root/catalogue" "DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$root/address")" "$@"
}

for count in "${counts[@]}"; do
  start_keyring "$work/$count"
  groups=("")
  for top in 1 2 3 4; do
    top_id=$(as_count "$count" "$tarvex" group add "Team $top" | id_of)
    groups+=("$top_id")
    for sub in 1 2; do
      groups+=("$(as_count "$count" "$tarvex" group add "Area $sub" --parent "$top_id" | id_of)")
    done
  done
  echo "tarvex_list: saving $count databases in ${#groups[@]} places"
  for ((i = 1; i <= count; i++)); do
    environment=local
    ((i % 4 == 0)) && environment=production
    group=${groups[i % ${#groups[@]}]}
    as_count "$count" "$tarvex" database add "Database $i" --file "$work/app.sqlite" \
      --environment "$environment" ${group:+--group "$group"} >/dev/null
  done
  listed=$(as_count "$count" "$tarvex" database list | grep -c ' local ' || true)
  [[ $listed == $((count - count / 4)) ]] || {
    echo "tarvex_list: listed $listed local databases of $count, expected $((count - count / 4))" >&2
    exit 1
  }
done

select_rows="SELECT d.id, d.name, d.type, g.name, u.role FROM databases d
  LEFT JOIN database_groups g ON g.id = d.group_id LEFT JOIN database_users u ON u.database_id = d.id
  ORDER BY d.created_at, d.id, u.role"

# One run: "<wall seconds> <peak KiB>".
run() {
  /usr/bin/time -v -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { echo "tarvex_list: $* failed: $(head -c 500 "$work/err")" >&2; exit 1; }
  local wall kib
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  echo "$wall $kib"
}
for count in "${counts[@]}"; do
  : >"$work/$count/ours"
  : >"$work/$count/theirs"
  run env "XDG_DATA_HOME=$work/$count/catalogue" \
    "DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/$count/address")" "$tarvex" database list \
    >/dev/null # warm-up
done
for ((i = 0; i < runs; i++)); do
  for count in "${counts[@]}"; do
    run env "XDG_DATA_HOME=$work/$count/catalogue" \
      "DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/$count/address")" "$tarvex" database list \
      >>"$work/$count/ours"
    run sqlite3 "$work/$count/catalogue/Tarvex/tarvex.sqlite" "$select_rows" >>"$work/$count/theirs"
  done
done
median() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }
first=""
for count in "${counts[@]}"; do
  ot=$(median "$work/$count/ours" 1)
  [[ -n $first ]] || first=$ot
  awk -v count="$count" -v runs="$runs" -v ot="$ot" -v first="$first" \
    -v om="$(median "$work/$count/ours" 2)" -v tt="$(median "$work/$count/theirs" 1)" \
    -v tm="$(median "$work/$count/theirs" 2)" -v base="${counts[0]}" 'BEGIN {
    printf "list of %5d  tarvex %6.3f s %6.1f MiB | sqlite3 %6.3f s %6.1f MiB | time %.1fx sqlite3, %.2fx the list of %d, memory %.2fx (median of %d)\n",
      count, ot, om / 1024, tt, tm / 1024, (tt > 0 ? ot / tt : 0), (first > 0 ? ot / first : 0), base, om / tm, runs
  }'
done
