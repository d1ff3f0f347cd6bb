#!/usr/bin/env bash
# Runs one libFuzzer target with AddressSanitizer and UBSan, then adds the new inputs that reach
# more code to its committed corpus and prints every crash it found.
#
#   tools/fuzz.sh NAME SECONDS     e.g. tools/fuzz.sh parse_utf8 600
#
# NAME is the part after "fuzz_" of tests/fuzz/<area>/fuzz_NAME.cpp. The clang build lives in its
# own folder (ZUNAR_FUZZ_BUILD_DIR, default build-fuzz), configured on first use; ZUNAR_FUZZ_JOBS
# (default 3) sets the compile jobs. One fuzzing process, one core. Exits 1 when it found a crash.
set -euo pipefail

if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 NAME SECONDS" >&2
  exit 2
fi
name=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUNAR_FUZZ_BUILD_DIR:-$root/build-fuzz}
corpus=$root/tests/fuzz/corpus/$name

if [ -z "$(find "$root/tests/fuzz" -name "fuzz_$name.cpp" -print -quit)" ]; then
  echo "no fuzz target tests/fuzz/*/fuzz_$name.cpp" >&2
  exit 2
fi
mkdir -p "$corpus"

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DZUNAR_FUZZ=ON -DZUNAR_TESTS=OFF >/dev/null
fi
ninja -C "$build" -j "${ZUNAR_FUZZ_JOBS:-3}" "fuzz_$name" >/dev/null
target=$build/fuzz/fuzz_$name

# Fresh finds go to a scratch folder first; only those that add coverage join the corpus.
work=$build/fuzz-work/$name
rm -rf "$work/new"
mkdir -p "$work/new" "$work/artifacts"
rm -f "$work"/artifacts/*

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "fuzzing $name for $seconds s (log: $work/fuzz.log)"
status=0
# The engine's own error reports would flood the log: libFuzzer's and the sanitizers' reports
# still come through with stdout and stderr of the target closed.
"$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -close_fd_mask=3 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/new" "$corpus" >"$work/fuzz.log" 2>&1 || status=$?
grep -E "^(stat::|Done|INFO: Loaded|#[0-9]+ +DONE)" "$work/fuzz.log" || true

before=$(find "$corpus" -type f | wc -l)
# A fault that many inputs reach can stop the merge too; the crashes are still listed below.
"$target" -merge=1 -close_fd_mask=3 "$corpus" "$work/new" >"$work/merge.log" 2>&1 ||
  echo "the merge stopped early; see $work/merge.log" >&2
after=$(find "$corpus" -type f | wc -l)
echo "corpus $corpus: $before -> $after inputs"

crashes=$(find "$work/artifacts" -type f | sort)
if [ -n "$crashes" ]; then
  for crash in $crashes; do
    echo "==== $crash"
    head -c 256 "$crash" | od -A d -c | head -20
    # Replayed alone and with output, so the sanitizer's report is shown in full.
    "$target" "$crash" 2>&1 | grep -v "^replaying\|^INFO:" | head -60 || true
  done
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "the fuzzer stopped with status $status; see $work/fuzz.log" >&2
  exit 1
fi
echo "no crashes"
