#!/usr/bin/env bash
# Measures what CI pays: a cold build and test run of a clean clone, pinned to the first CORES
# cores, without ccache, configured as .ci/run configures it. Appends one dated line to
# bench/build_time.results.md.
#   tools/build_time.sh [CORES] [REVISION]     (defaults: 2, HEAD)
# ZUNAR_BUILD_TIME_CPUS names other cores to pin to (e.g. "2,3"), ZUNAR_BUILD_TIME_NOTE a remark.
# A test that hangs is stopped after two minutes (it counts as failed; the line says so).
set -euo pipefail
cd "$(dirname "$0")/.."
cores="${1:-2}"
rev="${2:-HEAD}"
results="$PWD/bench/build_time.results.md"
commit=$(git rev-parse --short "$rev")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q . "$work/src"
git -C "$work/src" checkout -q "$commit"
cd "$work/src"
tools/install_deps.sh

# The CMake options CI adds, as that revision's .ci/run states them.
ci_args=$(sed -n 's/^export ZUNAR_CMAKE_ARGS="\(.*\) *\${ZUNAR_CMAKE_ARGS:-}"$/\1/p' .ci/run)
pin=(taskset -c "${ZUNAR_BUILD_TIME_CPUS:-0-$((cores - 1))}")
now() { date +%s.%N; }

start=$(now)
CCACHE_DISABLE=1 "${pin[@]}" cmake -S . -B build -G Ninja -DZUNAR_TESTS=ON $ci_args >/dev/null
CCACHE_DISABLE=1 "${pin[@]}" cmake --build build -j "$cores" >"$work/build.log" 2>&1 || {
  tail -30 "$work/build.log"
  echo "build_time: the build failed at $commit" >&2
  exit 1
}
built=$(now)
"${pin[@]}" ctest --test-dir build -j "$cores" --timeout 120 >"$work/test.log" 2>&1 || true
tested=$(now)

build=$(awk "BEGIN{printf \"%.0f\", $built - $start}")
tests=$(awk "BEGIN{printf \"%.0f\", $tested - $built}")
tally=$(grep -oE '[0-9]+ tests failed out of [0-9]+' "$work/test.log" | tail -1)
# The test programs with the engine library they share, and the replay program of the fuzz targets.
size=$(du -shc build/tests build/fuzz 2>/dev/null | tail -1 | cut -f1)
# The code the build compiles, for the cost per line: engine sources and test sources.
lines() { find "$@" \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.inc' \) -print0 2>/dev/null | xargs -0 cat | wc -l; }
engine_lines=$(lines core modules scene servers drivers platform main)
test_lines=$(lines tests)

if [ ! -f "$results" ]; then
  cat >"$results" <<'HEAD'
# Cold build and test time of a clean clone, as CI runs it

Measured by `tools/build_time.sh CORES [REVISION]`: a fresh clone, configured with the options of
that revision's `.ci/run`, built and tested pinned to the first CORES cores with `taskset`, ccache
disabled. Build time includes configuring. A test still running after 120 s is stopped and fails.

| date | commit | cores | build (s) | tests (s) | CTest result | test binaries | note |
|---|---|---|---|---|---|---|---|
HEAD
fi
printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$(date -u +%Y-%m-%d)" "$commit" "$cores" \
  "$build" "$tests" "${tally:-?}" "$size" "${engine_lines} + ${test_lines} lines; ${ZUNAR_BUILD_TIME_NOTE:-}" >>"$results"
tail -1 "$results"
