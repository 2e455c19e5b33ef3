#!/usr/bin/env bash
# Installs every Debian package that building and testing Tarvex needs.
# Idempotent: apt runs only when a package is missing. Run as root.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # libraries
  libsqlite3-dev libpq-dev libsecret-1-dev libicu-dev libfmt-dev nlohmann-json3-dev
  ca-certificates libcurl4-openssl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql-15 postgresql-client-15 openssl
  dbus dbus-bin gnome-keyring
  # the sample database of scripts/run.sh; the printing benchmark's reference and timer
  sqlite3 time
  # fuzz targets
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
