#!/usr/bin/env bash
# Measures what CI pays: a cold build and test run of a clean clone, pinned to the first CORES
# cores, without ccache, exactly as .ci/run does it. Appends one dated line to
# bench/build_time.results.md.
#   tools/build_time.sh [CORES] [REVISION]     (defaults: 2, HEAD)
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

log="$work/run.log"
start=$(date +%s.%N)
(cd "$work/src" && CCACHE_DISABLE=1 taskset -c "0-$((cores - 1))" bash .ci/run >"$log" 2>&1) || {
  tail -30 "$log"
  echo "build_time: .ci/run failed at $commit" >&2
  exit 1
}
end=$(date +%s.%N)

total=$(awk "BEGIN{print $end - $start}")
tests=$(grep -oE 'Total Test time \(real\) = +[0-9.]+' "$log" | grep -oE '[0-9.]+$' | tail -1)
build=$(awk "BEGIN{print $total - ${tests:-0}}")
count=$(grep -oE 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1)
size=$(du -sh "$work/src/build/tests" | cut -f1)

if [ ! -f "$results" ]; then
  cat >"$results" <<'HEAD'
# Cold build and test time of a clean clone, as CI runs it

Measured by `tools/build_time.sh CORES [REVISION]`: a fresh clone, `bash .ci/run` pinned to the first
CORES cores with `taskset`, ccache disabled. Build time includes configuring and the dependency check.

| date | commit | cores | build (s) | tests (s) | total (s) | CTest entries | test binaries |
|---|---|---|---|---|---|---|---|
HEAD
fi
printf '| %s | %s | %s | %.0f | %.1f | %.0f | %s | %s |\n' "$(date -u +%Y-%m-%d)" "$commit" "$cores" \
  "$build" "${tests:-0}" "$total" "${count:-?}" "$size" >>"$results"
tail -1 "$results"
