#!/usr/bin/env bash
# Runs the engine's Windows build under wine the way examples/run_example.sh runs the Linux build,
# and holds it to the same results:
#   run_example_wine.sh <wine runner> <zunar.exe> <example folder>
#     the example headless at 30 frames per second: standard output equals the committed
#     transcript (line ends aside), the exit code equals the committed one, and standard error
#     holds warnings at most (the check examples/example_results.sh makes for both builds);
#   run_example_wine.sh <wine runner> <zunar.exe> --missing-project <Linux zunar>
#     both builds started beside no project: the same standard output, the same exit code and
#     the same error line (the project path masked, as it differs between the systems).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../../../examples/example_results.sh"
wine_run="$1"
exe="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/game"
cp "$exe" "$scratch/game/zunar.exe"

if [ "$3" = "--missing-project" ]; then
  linux_exe="$4"
  mkdir -p "$scratch/linux"
  cp "$linux_exe" "$scratch/linux/zunar"
  (cd "$scratch/game" && DISPLAY= "$wine_run" ./zunar.exe --headless >"$scratch/win_out" 2>"$scratch/win_err")
  win_status=$?
  (cd "$scratch/linux" && ./zunar --headless >"$scratch/linux_out" 2>"$scratch/linux_err")
  linux_status=$?
  failed=0
  tr -d '\r' <"$scratch/win_out" >"$scratch/win_out_lf"
  same_output "$scratch/linux_out" "$scratch/win_out_lf" \
    "Standard output differs (Linux above, Windows below)." || failed=1
  same_value "$win_status" "$linux_status" "Exit code: Windows $win_status, Linux $linux_status." || failed=1
  # The first error line, with the project path masked.
  error_line() { tr -d '\r' <"$1" | grep -m1 '^ERROR: ' | sed -E 's/at path "[^"]*"/at path "<project>"/'; }
  win_error="$(error_line "$scratch/win_err")"
  linux_error="$(error_line "$scratch/linux_err")"
  if [ -z "$linux_error" ] || [ "$win_error" != "$linux_error" ]; then
    echo "Error line: Windows [$win_error], Linux [$linux_error]."
    failed=1
  fi
  [ "$failed" = 0 ] && echo "same output, error and exit code $win_status"
  exit "$failed"
fi

example="$(cd "$3" && pwd)"
cp -r "$example/." "$scratch/game"
(cd "$scratch/game" && DISPLAY= "$wine_run" ./zunar.exe --headless --fixed-fps 30 >"$scratch/out" 2>"$scratch/err")
status=$?
tr -d '\r' <"$scratch/out" >"$scratch/out_lf"
tr -d '\r' <"$scratch/err" >"$scratch/err_lf"
# Lines from wine itself (setting up the fresh prefix) are not the engine's.
check_example_results "$example" "$status" "$scratch/out_lf" "$scratch/err_lf" '^wine: '
