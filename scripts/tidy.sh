#!/usr/bin/env bash
# clang-tidy 16 with the checks of .clang-tidy on every C and C++ file the build
# compiles (tests, benchmarks and fuzz targets too); any finding fails. Not a
# stage of scripts/test.sh: parsing every file again costs about as much as the
# sanitized build, so it is run by hand before a change lands. Run as root
# (installs clang-tidy-16 when it is missing).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec </dev/null

source_dir=$PWD
jobs=$(nproc)

run() {
  echo "+ $*"
  "$@"
}

bash scripts/install-deps.sh
if ! dpkg-query -W -f='${Status}' clang-tidy-16 2>/dev/null | grep -q 'install ok installed'; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends clang-tidy-16
fi

# clang-tidy on every C and C++ file of the tree that the build compiles, from
# a compile database of its own: clang's flags, with tests, benchmarks and fuzz
# targets configured. Configuring is enough, as no source includes a file made
# at build time. Generated sources (Qt's moc output, the public-header checks
# of catalogue/) are not ours and are left out; a tracked source missing from
# the database fails the check, so that nothing goes unchecked unseen.
tidy() {
  run cmake --preset dev -B build/tidy -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DTARVEX_TESTS=ON -DTARVEX_BENCH=ON -DTARVEX_FUZZ=ON || { result="configure failed"; return 1; }
  local sources compiled missing folders log status=0
  sources=$(git ls-files '*.c' '*.cpp' | sort)
  compiled=$(python3 -c 'import json, sys
for entry in json.load(open(sys.argv[1])): print(entry["file"])' build/tidy/compile_commands.json |
    sed -n "s|^$source_dir/||p" | sort -u)
  missing=$(comm -23 <(echo "$sources") <(echo "$compiled"))
  if [[ -n $missing ]]; then
    echo "Not in the compile database, so not checked:"
    echo "$missing"
    result="$(wc -l <<<"$missing") files not compiled"
    return 1
  fi
  # Our own folders: the ones that hold tracked C and C++ files.
  folders=$(git ls-files '*.c' '*.cpp' '*.h' | cut -d/ -f1 | sort -u | paste -sd'|')
  log=$(mktemp "${TMPDIR:-/tmp}/tarvex-tidy.XXXXXX")
  run-clang-tidy-16 -clang-tidy-binary clang-tidy-16 -p build/tidy -j "$jobs" -quiet \
    -header-filter="^$source_dir/($folders)/" "^$source_dir/($folders)/" >"$log" 2>&1 ||
    status=$?
  local findings
  findings=$(grep -E '^(/.*:[0-9]+:[0-9]+: )?(error|warning): ' "$log" | sed "s|^$source_dir/||" |
    sort -u || true)
  if ((status != 0)); then
    if [[ -n $findings ]]; then
      echo "$findings"
      result="$(wc -l <<<"$findings") findings"
    else
      tail -n 40 "$log"
      result="clang-tidy failed"
    fi
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  result="passed ($(wc -l <<<"$sources") files)"
}

started=$SECONDS
result=""
status=0
tidy || status=$?
echo "tidy.sh: $result in $((SECONDS - started))s"
exit "$status"
