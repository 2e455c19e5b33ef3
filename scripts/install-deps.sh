#!/usr/bin/env bash
# Installs every Debian package that building and testing Tarvex needs, and
# the editor font's npm package (pinned, checksum verified) into a cache folder
# outside the tree. Idempotent: apt and npm run only when something is missing.
# Run as root.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # libraries
  libsqlite3-dev libpq-dev libsecret-1-dev libicu-dev libfmt-dev nlohmann-json3-dev
  ca-certificates libcurl4-openssl-dev
  # the desktop shell: Qt, and woff2_decompress for the editor font
  qt6-base-dev qt6-svg-dev libgl-dev woff2
  # the desktop's title-bar settings (GSettings), and their schemas for tests
  libglib2.0-dev gsettings-desktop-schemas
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql-15 postgresql-client-15 openssl
  dbus dbus-bin gnome-keyring
  xvfb xauth fonts-dejavu-core
  # the shell tests drive the real pointer through the X test extension
  libxtst6 libx11-6
  # the sample database of scripts/run.sh; the printing benchmark's reference and timer
  sqlite3 time
  # fuzz targets
  clang-16 libclang-rt-16-dev
  # the format check of scripts/test.sh
  clang-format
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

# The editor font: the npm package's tarball is checked against its pinned
# SHA-512 before anything of it is unpacked. The build reads the unpacked
# package from this folder (CMake's TARVEX_FONT_PACKAGE_DIR).
readonly font_package=@fontsource/maple-mono
readonly font_version=5.3.0
readonly font_sha512=f0ddc55435a984effdef5b5922283d0f9e7c8fd8dfd3d7d66085c58e0bfb0ca244bc38ed81f013c7549c5877530ac7feb6e7c54b93356c06b802e99504a3e149
readonly font_dir=/var/cache/tarvex/fontsource-maple-mono-$font_version
if [[ ! -f $font_dir/.verified ]]; then
  command -v npm >/dev/null || {
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends npm
  }
  echo "Fetching $font_package@$font_version"
  work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-font.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent --ignore-scripts "$font_package@$font_version" >/dev/null)
  tarball=("$work"/*.tgz)
  [[ -f ${tarball[0]} ]] || { echo "npm pack gave no tarball" >&2; exit 1; }
  echo "$font_sha512  ${tarball[0]}" | sha512sum --check --quiet ||
    { echo "$font_package@$font_version: checksum mismatch" >&2; exit 1; }
  mkdir "$work/unpacked"
  tar -xzf "${tarball[0]}" -C "$work/unpacked" --no-same-owner --no-same-permissions
  touch "$work/unpacked/package/.verified"
  mkdir -p "$(dirname "$font_dir")"
  rm -rf "$font_dir"
  mv "$work/unpacked/package" "$font_dir"
fi
