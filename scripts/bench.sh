#!/usr/bin/env bash
# bench.sh [benchmark flags...]
# Builds the release preset and runs every benchmark program (bench/*_bench)
# with the test services started, passing the flags to each (for example
# --benchmark_filter=Tokenizer). Not part of CI: timings need a quiet machine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ ${1:-} != --inside-services ]]; then
  bash scripts/install-deps.sh
  cmake --preset release
  cmake --build build/release -j "$(nproc)"
  exec bash scripts/with-services.sh bash "$0" --inside-services "$@"
fi
shift

mapfile -t benches < <(find build/release/bench -maxdepth 1 -type f -name '*_bench' -perm -u+x 2>/dev/null | sort)
if ((${#benches[@]} == 0)); then
  echo "bench.sh: no benchmark programs yet"
  exit 0
fi
status=0
for bench in "${benches[@]}"; do
  echo "==> $(basename "$bench")"
  "$bench" "$@" || { echo "$(basename "$bench"): FAILED"; status=1; }
done
exit "$status"
