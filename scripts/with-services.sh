#!/usr/bin/env bash
# with-services.sh <command...>
#
# Runs <command> with the services that Tarvex's tests need, started for this
# run only, on this machine only, inside one temporary folder:
#   - a PostgreSQL cluster on 127.0.0.1 (a free port), TLS on with a test CA
#     generated at start, SCRAM passwords only, a superuser with a random
#     password and a database for tests. TARVEX_TEST_PG_VERSION names the
#     release, one of postgresql_releases in scripts/pinned-packages.conf:
#     Debian's by default, else the server's own binaries that
#     scripts/install-deps.sh unpacks into the folder of its pin; the script
#     stops with a message when that release is missing, does not start or
#     answers as another. psql and pg_isready are Debian's whatever the
#     release;
#   - a private D-Bus session with gnome-keyring's Secret Service, its default
#     ("login") collection unlocked;
#   - a private X display (Xvfb, a free display number, a fresh access cookie)
#     for the desktop shell's tests.
# Exports TARVEX_TEST_PG_VERSION (the release running), TARVEX_TEST_PG_URL,
# TARVEX_TEST_PG_CA, TARVEX_TEST_PG_HOST,
# TARVEX_TEST_PG_PORT, TARVEX_TEST_PG_USER, TARVEX_TEST_PG_PASSWORD,
# TARVEX_TEST_PG_DATABASE, DBUS_SESSION_BUS_ADDRESS and TARVEX_TEST_KEYRING_BUS
# (the same address: tests only use a bus that this script started, never a
# desktop session's real keyring), DISPLAY, XAUTHORITY and QT_QPA_PLATFORM=xcb
# (WAYLAND_DISPLAY is unset, so Qt never opens a window on the caller's
# desktop). Everything started is stopped and the folder removed when the
# command ends, fails or is interrupted; the exit status is the command's. Works as root (the server runs as the postgres user) and without
# standard input.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 <command...>" >&2
  exit 2
fi

# A closed standard input would be reused as the first file a child opens.
if ! { true <&0; } 2>/dev/null; then
  exec </dev/null
fi

source "$(dirname "${BASH_SOURCE[0]}")/pinned.sh"
pg_releases=$(pinned postgresql_releases)
pg_debian=$(pinned postgresql_debian)
readonly pg_releases pg_debian
readonly pg_version=${TARVEX_TEST_PG_VERSION:-$pg_debian}
# psql and pg_isready speak to every release.
pg_client_bin=$(postgresql_bin "$pg_debian")
readonly pg_client_bin
readonly pg_user=tarvex_test
readonly pg_database=tarvex_test

log() { echo "with-services: $*" >&2; }
die() {
  log "$*"
  exit 1
}

root="" pg_pid="" dbus_pid="" keyring_pid="" xvfb_pid="" child=""

# Stops one process we started and reaps it; escalates when it lingers.
stop_process() {
  local pid=$1 signal=$2
  [[ -n $pid ]] || return 0
  kill -s "$signal" "$pid" 2>/dev/null || true
  local i
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -s KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  set +e
  stop_process "$child" TERM
  # SIGINT is PostgreSQL's fast shutdown: sessions end, no checkpoint wait.
  stop_process "$pg_pid" INT
  stop_process "$keyring_pid" TERM
  stop_process "$dbus_pid" TERM
  stop_process "$xvfb_pid" TERM
  [[ -n $root ]] && rm -rf "$root"
}

on_signal() {
  local name=$1 number=$2
  trap - INT TERM
  if [[ -n $child ]]; then
    kill -s "$name" "$child" 2>/dev/null
    wait "$child" 2>/dev/null
  fi
  exit $((128 + number))
}

trap cleanup EXIT
trap 'on_signal INT 2' INT
trap 'on_signal TERM 15' TERM

pg_bin=""
for release in $pg_releases; do
  [[ $release != "$pg_version" ]] || pg_bin=$(postgresql_bin "$release")
done
if [[ -z $pg_bin ]]; then
  # "15, 16, 17 and 18"
  listed=${pg_releases// /, }
  [[ $listed != *,* ]] || listed="${listed%, *} and ${listed##*, }"
  die "TARVEX_TEST_PG_VERSION=$pg_version: the releases are $listed"
fi
readonly pg_bin
for tool in "$pg_bin/initdb" "$pg_bin/postgres" "$pg_client_bin/psql" "$pg_client_bin/pg_isready"; do
  [[ -x $tool ]] || die "PostgreSQL $pg_version is missing ($tool): run scripts/install-deps.sh"
done
for tool in openssl dbus-daemon dbus-send gnome-keyring-daemon Xvfb xauth; do
  command -v "$tool" >/dev/null || die "$tool is missing: run scripts/install-deps.sh"
done

# The caller's PostgreSQL settings must not reach the setup or the tests.
while read -r name; do unset "$name"; done < <(compgen -e | grep '^PG' || true)

start_dir=$PWD
root=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-services.XXXXXX")
chmod 0711 "$root"  # the postgres user must reach its own folder inside
cd "$root"          # a folder the postgres user may stand in

# --- PostgreSQL -------------------------------------------------------------

pg_dir=$root/pg
mkdir -m 0700 "$pg_dir" "$pg_dir/sockets"

# initdb and the server refuse to run as root.
if ((EUID == 0)); then
  chown -R postgres:postgres "$pg_dir"
  as_postgres=(setpriv --reuid=postgres --regid=postgres --init-groups --)
  "${as_postgres[@]}" test -x "$pg_dir" ||
    die "the postgres user cannot reach $root: set TMPDIR to a folder it can enter"
else
  as_postgres=()
fi
# The cluster's bootstrap superuser, reached by peer login for the setup.
pg_admin=$("${as_postgres[@]}" id -un)

# Test CA and a server certificate for localhost and 127.0.0.1.
tls=$root/tls
mkdir "$tls"
cat >"$tls/openssl.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
ssl() { openssl "$@" 2>"$tls/openssl.log" || die "openssl $1 failed: $(cat "$tls/openssl.log")"; }
ssl req -config "$tls/openssl.cnf" -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -nodes -keyout "$tls/ca.key" -out "$tls/ca.crt" -days 2 -subj "/CN=Tarvex test CA" \
  -extensions ca
ssl req -config "$tls/openssl.cnf" -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -nodes -keyout "$pg_dir/server.key" -out "$tls/server.csr" -subj "/CN=localhost"
ssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
  -set_serial "0x$(openssl rand -hex 8)" -days 2 -extfile "$tls/openssl.cnf" \
  -extensions server -out "$pg_dir/server.crt"
rm -f "$tls/ca.key" "$tls/server.csr"
chmod 0644 "$tls/ca.crt"
chmod 0600 "$pg_dir/server.key"
((EUID == 0)) && chown postgres:postgres "$pg_dir/server.key" "$pg_dir/server.crt"

pg_password=$(openssl rand -hex 24)
pg_data=$pg_dir/data
"${as_postgres[@]}" "$pg_bin/initdb" -D "$pg_data" -U "$pg_admin" --auth-local=peer \
  --auth-host=reject --encoding=UTF8 --locale=C.UTF-8 --no-sync --no-instructions \
  >"$pg_dir/initdb.log" 2>&1 || die "PostgreSQL $pg_version: initdb failed: $(cat "$pg_dir/initdb.log")"

cat >>"$pg_data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$pg_dir/sockets'
password_encryption = 'scram-sha-256'
ssl = on
ssl_cert_file = '$pg_dir/server.crt'
ssl_key_file = '$pg_dir/server.key'
max_connections = 200
# A throwaway cluster: durability buys nothing here.
fsync = off
synchronous_commit = off
full_page_writes = off
log_min_messages = warning
EOF
# The local line serves this script's own setup (peer: the postgres OS user);
# everyone else comes over TCP from this machine with a SCRAM password.
cat >"$pg_data/pg_hba.conf" <<EOF
local     all  $pg_admin                peer
hostssl   all  all       127.0.0.1/32  scram-sha-256
hostnossl all  all       127.0.0.1/32  scram-sha-256
EOF

# Takes a random port; a port taken between the check and the bind makes the
# server exit, and the next attempt takes another one.
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pg_port=""
for ((attempt = 0; attempt < 10 && ${#pg_port} == 0; attempt++)); do
  port=$((20000 + RANDOM % 40000))
  port_in_use "$port" && continue
  "${as_postgres[@]}" "$pg_bin/postgres" -D "$pg_data" -p "$port" >"$pg_dir/server.log" 2>&1 &
  pg_pid=$!
  for ((i = 0; i < 200; i++)); do
    if ! kill -0 "$pg_pid" 2>/dev/null; then
      wait "$pg_pid" 2>/dev/null || true
      pg_pid=""
      break
    fi
    if "$pg_client_bin/pg_isready" -q -h "$pg_dir/sockets" -p "$port" -U "$pg_admin" -d postgres; then
      pg_port=$port
      break
    fi
    sleep 0.05
  done
  [[ -n $pg_pid || -n $pg_port ]] && break
  grep -q "could not bind" "$pg_dir/server.log" ||
    die "PostgreSQL $pg_version did not start: $(cat "$pg_dir/server.log")"
done
[[ -n $pg_port ]] || die "PostgreSQL $pg_version did not start: $(cat "$pg_dir/server.log")"

pg_server_version=$("${as_postgres[@]}" "$pg_client_bin/psql" -X -At -h "$pg_dir/sockets" \
  -p "$pg_port" -U "$pg_admin" -d postgres -c 'SHOW server_version' 2>&1) ||
  die "PostgreSQL $pg_version does not answer: $pg_server_version"
[[ $pg_server_version == "$pg_version".* ]] ||
  die "PostgreSQL $pg_version was asked for, but the server answers as $pg_server_version"

# The password travels on standard input, never in a process's arguments.
"${as_postgres[@]}" "$pg_client_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$pg_dir/sockets" -p "$pg_port" \
  -U "$pg_admin" -d postgres >"$pg_dir/setup.log" 2>&1 <<EOF || die "database setup failed: $(sed "s/$pg_password/<password>/g" "$pg_dir/setup.log")"
CREATE ROLE $pg_user LOGIN SUPERUSER PASSWORD '$pg_password';
CREATE DATABASE $pg_database OWNER $pg_user;
EOF

# --- D-Bus session and keyring ------------------------------------------------

# The keyring daemon keeps its files under these: never the real user's.
mkdir -m 0700 "$root/home" "$root/data" "$root/config" "$root/cache" "$root/run"
export HOME=$root/home XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config \
  XDG_CACHE_HOME=$root/cache XDG_RUNTIME_DIR=$root/run

# Our own bus configuration: no service activation, so nothing starts on the
# bus that this script does not stop.
cat >"$root/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$root/run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$root/bus.conf" --nofork --nopidfile --print-address=1 \
  >"$root/bus.address" 2>"$root/bus.log" &
dbus_pid=$!
bus=""
for ((i = 0; i < 100 && ${#bus} == 0; i++)); do
  kill -0 "$dbus_pid" 2>/dev/null || die "dbus-daemon did not start: $(cat "$root/bus.log")"
  sleep 0.05
  bus=$(head -n 1 "$root/bus.address")
done
[[ -n $bus ]] || die "dbus-daemon gave no address"
export DBUS_SESSION_BUS_ADDRESS=$bus

# --unlock creates the login keyring (the default collection) with the
# password read from standard input, and unlocks it.
keyring_password=$(openssl rand -hex 16)
printf %s "$keyring_password" |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$root/keyring.log" 2>&1 &
keyring_pid=$!
unset keyring_password
locked=""
for ((i = 0; i < 100; i++)); do
  kill -0 "$keyring_pid" 2>/dev/null || die "gnome-keyring-daemon did not start: $(cat "$root/keyring.log")"
  collection=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets \
    /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null) || true
  collection=${collection//[[:space:]]/}
  if [[ $collection == /org/freedesktop/secrets/collection/* ]]; then
    locked=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets \
      "$collection" org.freedesktop.DBus.Properties.Get \
      string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null) || true
    break
  fi
  sleep 0.05
done
[[ ${locked//[[:space:]]/} == variantbooleanfalse ]] ||
  die "the keyring's default collection is not unlocked (${collection:-none}): $(cat "$root/keyring.log")"

# --- X display -------------------------------------------------------------------

# Xvfb picks a free display number itself and writes it to the descriptor once
# it accepts connections. It admits only clients with the cookie, and only
# over its local socket; it takes every cookie of its file, whatever display
# the entry names, so the number need not be known before it starts. It never
# resets when its last client leaves: a test program starting just then would
# find no server.
x_cookie=$(openssl rand -hex 16)
xauth -q -f "$root/xauth.server" add :0 . "$x_cookie" 2>/dev/null || die "xauth failed"
# On a shared machine a server can give no number in time (two starting at
# once pick the same one; one was seen silent for its ten seconds): it is
# stopped and started again, five times at most. One that exits is a
# failure at once.
x_display=""
for ((attempt = 0; attempt < 5 && ${#x_display} == 0; attempt++)); do
  Xvfb -displayfd 3 -auth "$root/xauth.server" -nolisten tcp -noreset -screen 0 1920x1200x24 \
    3>"$root/x.display" >"$root/x.log" 2>&1 &
  xvfb_pid=$!
  for ((i = 0; i < 200 && ${#x_display} == 0; i++)); do
    kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb did not start: $(cat "$root/x.log")"
    sleep 0.05
    x_display=$(head -n 1 "$root/x.display")
  done
  [[ -n $x_display ]] || stop_process "$xvfb_pid" TERM
done
[[ -n $x_display ]] || die "Xvfb gave no display number: $(cat "$root/x.log")"
export XAUTHORITY=$root/xauth
xauth -q -f "$XAUTHORITY" add ":$x_display" . "$x_cookie" 2>/dev/null || die "xauth failed"
unset x_cookie WAYLAND_DISPLAY
export DISPLAY=:$x_display QT_QPA_PLATFORM=xcb

# --- The command ----------------------------------------------------------------

export TARVEX_TEST_PG_VERSION=$pg_version
export TARVEX_TEST_PG_HOST=127.0.0.1
export TARVEX_TEST_PG_PORT=$pg_port
export TARVEX_TEST_PG_USER=$pg_user
export TARVEX_TEST_PG_PASSWORD=$pg_password
export TARVEX_TEST_PG_DATABASE=$pg_database
export TARVEX_TEST_PG_CA=$tls/ca.crt
export TARVEX_TEST_PG_URL="postgresql://$pg_user:$pg_password@127.0.0.1:$pg_port/$pg_database?sslmode=verify-full&sslrootcert=$tls/ca.crt"
export TARVEX_TEST_KEYRING_BUS=$bus
log "PostgreSQL $pg_server_version on 127.0.0.1:$pg_port, keyring on $bus, X display $DISPLAY"

# In the background so that a signal reaches our trap at once. A background
# command would ignore SIGINT and read /dev/null: the subshell restores the
# signals and the redirection keeps standard input.
cd "$start_dir"
(
  trap - INT QUIT
  exec "$@"
) <&0 &
child=$!
status=0
wait "$child" || status=$?
child=""
exit "$status"
