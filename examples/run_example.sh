#!/usr/bin/env bash
# Runs an example game with the engine executable and compares what it prints with the transcript
# committed beside it: run_example.sh <zunar executable> <example folder> [extra arguments...]
# The example is copied to a scratch folder with the executable beside it (the engine finds its
# project next to itself), its user data goes to a scratch folder too, and it runs headless at a
# fixed 30 frames per second. Passes when standard output equals expected_output.txt, the exit
# code equals the one in expected_exit_code, and standard error holds no error and no leak report
# (warnings, each a "WARNING:" line and its "   at:" line, are shown but allowed).
set -euo pipefail
exe="$1"
example="$(cd "$2" && pwd)"
shift 2
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -r "$example/." "$scratch/game"
cp "$exe" "$scratch/game/zunar"
status=0
XDG_DATA_HOME="$scratch/data" "$scratch/game/zunar" --headless --fixed-fps 30 "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
expected_status="$(cat "$example/expected_exit_code")"
failed=0
if ! diff -u "$example/expected_output.txt" "$scratch/out"; then
  echo "The transcript differs from $example/expected_output.txt (above)."
  failed=1
fi
if [ "$status" != "$expected_status" ]; then
  echo "Exit code $status, expected $expected_status."
  failed=1
fi
grep -v -e '^WARNING: ' -e '^   at: ' "$scratch/err" >"$scratch/err_other" || true
if [ -s "$scratch/err_other" ]; then
  echo "Standard error holds more than warnings:"
  cat "$scratch/err"
  failed=1
elif [ -s "$scratch/err" ]; then
  echo "Warnings (allowed):"
  cat "$scratch/err"
fi
exit "$failed"
