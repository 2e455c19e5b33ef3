#!/usr/bin/env bash
# run.sh: a short real session with the built `tarvex` (build/release).
#
# Makes the sample SQLite database from sample/shop.sql, saves it in a
# catalogue folder of its own (build/release/demo, made anew each run: the
# user's own catalogue is never read or written), and runs the commands a
# user would, printing each one first. The keyring is the session's when one
# is reachable and unlocked, else a private one started for this run only;
# the saved databases are removed again at the end, so nothing of the run
# stays in either. scripts/build.sh builds and then runs this.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tarvex=$PWD/build/release/cli/tarvex
demo=$PWD/build/release/demo
if [[ ! -x $tarvex ]]; then
  echo "run.sh: $tarvex is missing: run scripts/build.sh" >&2
  exit 1
fi
for tool in sqlite3 dbus-send dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

# The default collection of the Secret Service on the session bus, when it
# is there and unlocked.
keyring_unlocked() {
  [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || return 1
  local collection locked
  collection=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets \
    /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null) || return 1
  collection=${collection//[[:space:]]/}
  [[ $collection == /org/freedesktop/secrets/collection/* ]] || return 1
  locked=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets "$collection" \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null) || return 1
  [[ ${locked//[[:space:]]/} == variantbooleanfalse ]]
}

if [[ ${1:-} != --private-keyring ]]; then
  rm -rf "$demo"
  mkdir -p -m 0700 "$demo"
  if ! keyring_unlocked; then
    echo "run.sh: no unlocked keyring in this session: starting a private one"
    # A bus of its own for this run; it ends with the command. The bus
    # daemon's own warnings are not part of the session: standard error
    # reaches the script on descriptor 3 instead.
    exec 3>&2 dbus-run-session -- bash "$0" --private-keyring 2>/dev/null
  fi
else
  exec 2>&3 3>&-
  # The keyring daemon keeps its files in the demo folder, never the user's.
  mkdir -p -m 0700 "$demo/data" "$demo/run" "$demo/config" "$demo/cache"
  export XDG_DATA_HOME=$demo/data XDG_RUNTIME_DIR=$demo/run XDG_CONFIG_HOME=$demo/config \
    XDG_CACHE_HOME=$demo/cache
  # --unlock creates the default collection with the password from standard
  # input, and unlocks it.
  head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$demo/keyring.log" 2>&1 &
  keyring_pid=$!
  trap 'kill "$keyring_pid" 2>/dev/null; wait "$keyring_pid" 2>/dev/null || true' EXIT
  # Asking the service anything before it owns its name would have the bus
  # start another, locked one.
  owned() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true
  }
  for ((i = 0; i < 200; i++)); do
    owned && keyring_unlocked && break
    kill -0 "$keyring_pid" 2>/dev/null || { echo "run.sh: the keyring did not start: $(cat "$demo/keyring.log")" >&2; exit 1; }
    sleep 0.05
  done
  keyring_unlocked || { echo "run.sh: the private keyring is not unlocked" >&2; exit 1; }
fi
export XDG_DATA_HOME=$demo/data

# Prints a command the way it would be typed, then runs it.
say() {
  local line="" word
  for word in "$@"; do
    if [[ $word =~ ^[A-Za-z0-9_./:=@%+,-]+$ ]]; then
      line+=" $word"
    elif [[ $word != *[\"\$\`\\]* ]]; then
      line+=" \"$word\""
    else
      line+=" '${word//\'/\'\\\'\'}'"
    fi
  done
  printf '\n$%s\n' "$line"
}
run() {
  say tarvex "$@"
  "$tarvex" "$@"
}
# The id in an "Added ... (id)." line.
added_id() { sed -n 's/^Added .* (\([0-9a-f-]*\))\.$/\1/p'; }

printf '\n$ sqlite3 %s < sample/shop.sql\n' "$demo/shop.sqlite"
sqlite3 -bail "$demo/shop.sqlite" <sample/shop.sql

ids=()
cleanup() {
  local id
  for id in "${ids[@]}"; do run database remove "$id"; done
}
trap 'cleanup; kill "${keyring_pid:-}" 2>/dev/null || true' EXIT

say tarvex database add Shop --file "$demo/shop.sqlite" --environment local
added=$("$tarvex" database add Shop --file "$demo/shop.sqlite" --environment local)
echo "$added"
shop=$(added_id <<<"$added")
ids+=("$shop")

run database list
run table list -d "$shop"
run table show -d "$shop" orders

run query -d "$shop" "SELECT c.city, count(DISTINCT o.id) AS orders, sum(i.quantity * i.unit_price_cents) / 100.0 AS revenue
FROM orders AS o
JOIN customers AS c ON c.id = o.customer_id
JOIN order_items AS i ON i.order_id = o.id
WHERE o.status <> 'cancelled'
GROUP BY c.city
ORDER BY revenue DESC"

cp "$demo/shop.sqlite" "$demo/shop-production.sqlite"
say tarvex database add "Shop (production copy)" --file "$demo/shop-production.sqlite"
added=$("$tarvex" database add "Shop (production copy)" --file "$demo/shop-production.sqlite")
echo "$added"
production=$(added_id <<<"$added")
ids+=("$production")

run database list
run query -d "$production" "SELECT count(*) FROM orders WHERE status = 'shipped'"

status=0
run query -d "$shop" "DELETE FROM orders WHERE status = 'cancelled'" || status=$?
echo "(exit status $status: the statement was refused and nothing was changed)"
((status == 1)) || { echo "run.sh: the write was not refused" >&2; exit 1; }
