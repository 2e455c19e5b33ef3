#!/usr/bin/env bash
# Builds and runs every test of Tarvex, with the test services started:
#   format clang-format, check only: every C and C++ file as it would write it;
#   ci    AddressSanitizer + UndefinedBehaviorSanitizer, warnings as errors:
#         that nothing built needs the system's libsqlite3 (ldd), then every
#         test, against Debian's PostgreSQL;
#   pg<release>  for each other release of scripts/pinned-packages.conf, the
#         PostgreSQL tests of the ci build (label postgres) against it;
#   tsan  ThreadSanitizer: the tests labelled "threads";
#   fuzz  clang's libFuzzer: every fuzz target for TARVEX_FUZZ_SECONDS (30)
#         each, seeded from <folder>/fuzz/<target>/ when that exists.
# The tsan and fuzz builds start when the ci build ends and run, at the lowest
# priority, beside the ci build's tests.
# Every stage runs even when an earlier one failed; the exit status is non-zero
# when any did. Asks nothing and reads no input: runs as root on a fresh clone
# and under CI.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec </dev/null
source scripts/pinned.sh

source_dir=$PWD
# The ci stage's server; the pg stages run the others.
debian_release=$(pinned postgresql_debian)
other_releases=$(postgresql_others)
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

# The tsan and fuzz builds run in the background from the end of the ci
# build, at the lowest priority: the tests of the ci build leave a core idle
# much of the time (time limits, cancels, the servers, the display), and the
# builds take only what the tests leave. Each build's output, result and
# status go to files, shown when its stage comes.
later_builds=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-builds.XXXXXX")
later_pid=""
trap 'rm -rf "$later_builds"' EXIT
start_later_builds() {
  (
    renice -n 19 -p "$BASHPID" >/dev/null || true
    for stage in tsan fuzz; do
      result="" status=0 build_started=$SECONDS
      "build_$stage" >"$later_builds/$stage.log" 2>&1 || status=1
      echo "--- $stage build: $((SECONDS - build_started))s, in the background" \
        >>"$later_builds/$stage.log"
      echo "$result" >"$later_builds/$stage.result"
      echo "$status" >"$later_builds/$stage.status"
    done
  ) &
  later_pid=$!
}

# renice_later_builds <niceness>: the background builds and every process
# under them.
renice_later_builds() {
  local pids=("$later_pid") i=0
  while ((i < ${#pids[@]})); do
    mapfile -t -O "${#pids[@]}" pids < <(pgrep -P "${pids[i]}" || true)
    i=$((i + 1))
  done
  renice -n "$1" -p "${pids[@]}" >/dev/null 2>&1 || true
}

# Waits for the background build of a stage and shows its output; false, with
# the result set, when it failed. While a stage waits, nothing else of the run
# competes with the build, so it has the run's own priority meanwhile: at the
# lowest, it would get almost nothing of cores that other programs keep busy.
built() {
  local stage=$1
  [[ -n $later_pid ]] || start_later_builds
  if [[ ! -f $later_builds/$stage.status ]] && kill -0 "$later_pid" 2>/dev/null; then
    renice_later_builds "$(nice)"
    while [[ ! -f $later_builds/$stage.status ]] && kill -0 "$later_pid" 2>/dev/null; do
      sleep 1
    done
    renice_later_builds 19
  fi
  # The last build's: the fuzz stage waits for its own jobs.
  [[ $stage != fuzz ]] || wait "$later_pid" || true
  cat "$later_builds/$stage.log" 2>/dev/null
  [[ $(cat "$later_builds/$stage.status" 2>/dev/null) == 0 ]] && return 0
  result=$(cat "$later_builds/$stage.result" 2>/dev/null)
  result=${result:-build did not finish}
  return 1
}

# SQLite is the build's own (cmake/sqlite.cmake): no program or library it
# makes, tests included, may need the system's libsqlite3.
check_sqlite_carried() {
  local build=$1 file checked=0 needing=()
  while IFS= read -r -d '' file; do
    [[ $(head -c 4 "$file") == $'\x7fELF' ]] || continue
    checked=$((checked + 1))
    if ldd "$file" 2>/dev/null | grep -q 'libsqlite3'; then needing+=("$file"); fi
  done < <(find "$build" -type f \( -perm -u+x -o -name '*.so' \) -not -path '*/CMakeFiles/*' \
    -print0)
  for file in bin/tarvex-cli bin/tarvex-app core/libtarvex_core.so; do
    [[ -f $build/$file ]] || { echo "Not built: $build/$file"; return 1; }
  done
  if ((${#needing[@]})); then
    echo "Need the system's libsqlite3:"
    printf '  %s\n' "${needing[@]}"
    return 1
  fi
  echo "ldd: none of the $checked programs and libraries of $build needs libsqlite3"
}

ci_built=""
stage_ci() {
  configure_and_build ci || { result="build failed"; start_later_builds; return 1; }
  ci_built=yes
  start_later_builds
  check_sqlite_carried build/ci || { result="linked with the system's libsqlite3"; return 1; }
  run env TARVEX_TEST_PG_VERSION="$debian_release" bash scripts/with-services.sh ctest \
    --test-dir build/ci --output-on-failure -j "$jobs" --no-tests=error ||
    { result="tests failed"; return 1; }
  result="passed (PostgreSQL $debian_release)"
}

# The ci build's PostgreSQL tests against another release: the build is the
# same, so only the server differs.
stage_pg() {
  local release=$1
  [[ -n $ci_built ]] || { result="no ci build to test"; return 1; }
  run env TARVEX_TEST_PG_VERSION="$release" bash scripts/with-services.sh ctest \
    --test-dir build/ci -L postgres --output-on-failure -j "$jobs" --no-tests=error ||
    { result="tests failed"; return 1; }
  result="passed (PostgreSQL $release)"
}

# Only the threaded tests run under ThreadSanitizer, so only they are built.
threaded_targets() {
  ninja -C build/tsan -t targets all |
    sed -n 's/^\(tarvex_[A-Za-z0-9_]*_threads_test\): phony$/\1/p' | sort -u
}

build_tsan() {
  run cmake --preset tsan || { result="configure failed"; return 1; }
  local targets
  mapfile -t targets < <(threaded_targets)
  ((${#targets[@]} == 0)) && return 0
  run cmake --build build/tsan -j "$jobs" --target "${targets[@]}" ||
    { result="build failed"; return 1; }
}

stage_tsan() {
  built tsan || return 1
  local targets
  mapfile -t targets < <(threaded_targets)
  if ((${#targets[@]} == 0)); then
    result="no threaded tests yet"
    return 0
  fi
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

# From the build graph, not the folder: a binary whose source is gone stays
# behind in an old build folder. Only the fuzz targets and what they link are
# built.
fuzz_targets() {
  ninja -C build/fuzz -t targets all | sed -n 's|^\([^:]*_fuzz\): CXX_EXECUTABLE_LINKER.*|\1|p' |
    sort
}

build_fuzz() {
  run cmake --preset fuzz || { result="configure failed"; return 1; }
  local targets
  mapfile -t targets < <(fuzz_targets)
  ((${#targets[@]} == 0)) && return 0
  run cmake --build build/fuzz -j "$jobs" --target "${targets[@]##*/}" ||
    { result="build failed"; return 1; }
}

stage_fuzz() {
  built fuzz || return 1
  local targets binary failed=0
  mapfile -t targets < <(fuzz_targets)
  if ((${#targets[@]} == 0)); then
    result="no fuzz targets yet"
    return 0
  fi
  targets=("${targets[@]/#/build/fuzz/}")
  # Side by side, one target per core; each one's output is printed whole when
  # it ends, in the targets' order.
  local logs running=0 index
  logs=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-fuzz-logs.XXXXXX")
  for index in "${!targets[@]}"; do
    if ((running == jobs)); then
      wait -n || true
      running=$((running - 1))
    fi
    (fuzz_one "${targets[index]}" >"$logs/$index" 2>&1 || touch "$logs/$index.failed") &
    running=$((running + 1))
  done
  wait
  for index in "${!targets[@]}"; do
    cat "$logs/$index"
    if [[ -e $logs/$index.failed ]]; then
      echo "$(basename "${targets[index]}"): FAILED"
      failed=$((failed + 1))
    fi
  done
  rm -rf "$logs"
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

say "Installing packages"
bash scripts/install-deps.sh

summary=() status=0
stages=(format ci)
for release in $other_releases; do stages+=("pg$release"); done
stages+=(tsan fuzz)
for stage in "${stages[@]}"; do
  say "Stage $stage"
  stage_started=$SECONDS
  result=""
  if [[ $stage == pg* ]]; then
    stage_pg "${stage#pg}" || status=1
  elif ! "stage_$stage"; then
    status=1
  fi
  summary+=("$stage: $result ($((SECONDS - stage_started))s)")
  echo "--- $stage: $result"
done

# The fuzz stage may have waited for it already.
[[ -z $later_pid ]] || wait "$later_pid" 2>/dev/null || true
verdict=passed
((status == 0)) || verdict=FAILED
printf -v stages '%s; ' "${summary[@]}"
echo
echo "test.sh: $verdict in $((SECONDS - started))s: ${stages%; }"
exit "$status"
