#!/usr/bin/env bash
# Runs an example game with the engine executable and compares what it prints with the transcript
# committed beside it: run_example.sh <zunar executable> <example folder> [extra arguments...]
# The example is copied to a scratch folder with the executable beside it (the engine finds its
# project next to itself), its user data goes to a scratch folder too, and it runs headless at a
# fixed 30 frames per second. Passes when standard output equals expected_output.txt, the exit
# code equals the one in expected_exit_code, and standard error holds no error and no leak report
# (warnings, each a "WARNING:" line and its "   at:" line, are shown but allowed): the check of
# example_results.sh, which the Windows build's run under wine shares.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/example_results.sh"
exe="$1"
example="$(cd "$2" && pwd)"
shift 2
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -r "$example/." "$scratch/game"
cp "$exe" "$scratch/game/zunar"
status=0
XDG_DATA_HOME="$scratch/data" "$scratch/game/zunar" --headless --fixed-fps 30 "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
check_example_results "$example" "$status" "$scratch/out" "$scratch/err"
