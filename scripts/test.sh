#!/usr/bin/env bash
# Builds and runs every test of Tarvex, with the test services started:
#   format clang-format, check only: every C and C++ file as it would write it;
#   tidy  clang-tidy with the checks of .clang-tidy on every C and C++ file the
#         build compiles (tests, benchmarks and fuzz targets too), any finding
#         an error;
#   ci    AddressSanitizer + UndefinedBehaviorSanitizer, warnings as errors:
#         every test;
#   tsan  ThreadSanitizer: the tests labelled "threads";
#   fuzz  clang's libFuzzer: every fuzz target for TARVEX_FUZZ_SECONDS (30)
#         each, seeded from <folder>/fuzz/<target>/ when that exists.
# Every stage runs even when an earlier one failed; the exit status is non-zero
# when any did. Asks nothing and reads no input: runs as root on a fresh clone
# and under CI.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec </dev/null

source_dir=$PWD
jobs=$(nproc)
fuzz_seconds=${TARVEX_FUZZ_SECONDS:-30}
started=$SECONDS

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}

say() { printf '\n==> %s\n' "$*"; }
# Prints a command and runs it.
run() {
  echo "+ $*"
  "$@"
}

configure_and_build() {
  local preset=$1
  shift
  run cmake --preset "$preset" || return 1
  run cmake --build "build/$preset" -j "$jobs" "$@" || return 1
}

stage_ci() {
  configure_and_build ci || { result="build failed"; return 1; }
  run bash scripts/with-services.sh ctest --test-dir build/ci --output-on-failure -j "$jobs" \
    --no-tests=error || { result="tests failed"; return 1; }
  result="passed"
}

stage_tsan() {
  run cmake --preset tsan || { result="configure failed"; return 1; }
  # Only the threaded tests run under ThreadSanitizer, so only they are built.
  local targets
  mapfile -t targets < <(ninja -C build/tsan -t targets all |
    sed -n 's/^\(tarvex_[A-Za-z0-9_]*_threads_test\): phony$/\1/p' | sort -u)
  if ((${#targets[@]} == 0)); then
    result="no threaded tests yet"
    return 0
  fi
  run cmake --build build/tsan -j "$jobs" --target "${targets[@]}" ||
    { result="build failed"; return 1; }
  run bash scripts/with-services.sh ctest --test-dir build/tsan -L threads --output-on-failure \
    -j "$jobs" --no-tests=error || { result="tests failed"; return 1; }
  result="passed (threaded test programs: ${#targets[@]})"
}

# Runs one fuzz target in a scratch folder; a seed corpus is copied there, so
# the tree is never written to.
fuzz_one() {
  local binary=$1 name folder seed work status=0
  name=$(basename "$binary")
  folder=$(dirname "${binary#build/fuzz/}")
  seed=$source_dir/$folder/fuzz/$name
  work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-fuzz.XXXXXX")
  mkdir "$work/corpus"
  [[ -d $seed ]] && cp -R "$seed/." "$work/corpus/"
  echo "+ $name for ${fuzz_seconds}s (seed: $([[ -d $seed ]] && echo "$folder/fuzz/$name" || echo none))"
  (cd "$work" && "$source_dir/$binary" -max_total_time="$fuzz_seconds" -timeout=25 \
    -rss_limit_mb=2048 -artifact_prefix="$work/" corpus >"$work/log" 2>&1) || status=$?
  if ((status != 0)); then
    tail -n 80 "$work/log"
    local artifact
    for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [[ -f $artifact ]] || continue
      echo "$name: input that failed ($(basename "$artifact")), base64:"
      base64 -w 0 "$artifact"
      echo
    done
  else
    grep -E '^Done [0-9]+ runs' "$work/log" | tail -n 1 || true
  fi
  rm -rf "$work"
  return "$status"
}

stage_fuzz() {
  run cmake --preset fuzz || { result="configure failed"; return 1; }
  local targets binary failed=0
  # From the build graph, not the folder: a binary whose source is gone stays
  # behind in an old build folder. Only the fuzz targets and what they link
  # are built.
  mapfile -t targets < <(ninja -C build/fuzz -t targets all |
    sed -n 's|^\([^:]*_fuzz\): CXX_EXECUTABLE_LINKER.*|\1|p' | sort)
  if ((${#targets[@]} == 0)); then
    result="no fuzz targets yet"
    return 0
  fi
  run cmake --build build/fuzz -j "$jobs" --target "${targets[@]##*/}" ||
    { result="build failed"; return 1; }
  targets=("${targets[@]/#/build/fuzz/}")
  for binary in "${targets[@]}"; do
    fuzz_one "$binary" || { echo "$(basename "$binary"): FAILED"; failed=$((failed + 1)); }
  done
  if ((failed)); then
    result="$failed of ${#targets[@]} targets failed"
    return 1
  fi
  result="passed (${#targets[@]} targets, ${fuzz_seconds}s each)"
}

# Every C and C++ file of the tree as clang-format writes it (check only).
stage_format() {
  local files unformatted
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
  unformatted=$(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
  if [[ -n $unformatted ]]; then
    echo "Not formatted (run clang-format -i on them):"
    echo "$unformatted"
    result="$(wc -l <<<"$unformatted") files not formatted"
    return 1
  fi
  result="passed (${#files[@]} files)"
}

# clang-tidy on every C and C++ file of the tree that the build compiles, from
# a compile database of its own: clang's flags, with tests, benchmarks and fuzz
# targets configured. Configuring is enough, as no source includes a file made
# at build time. Generated sources (Qt's moc output, the public-header checks
# of catalogue/) are not ours and are left out; a tracked source missing from
# the database fails the stage, so that nothing goes unchecked unseen.
stage_tidy() {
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

say "Installing packages"
bash scripts/install-deps.sh

summary=() status=0
for stage in format tidy ci tsan fuzz; do
  say "Stage $stage"
  stage_started=$SECONDS
  result=""
  if ! "stage_$stage"; then
    status=1
  fi
  summary+=("$stage: $result ($((SECONDS - stage_started))s)")
  echo "--- $stage: $result"
done

verdict=passed
((status == 0)) || verdict=FAILED
printf -v stages '%s; ' "${summary[@]}"
echo
echo "test.sh: $verdict in $((SECONDS - started))s: ${stages%; }"
exit "$status"
