# The check that an example run gave the results committed beside the example, sourced by
# run_example.sh (the Linux build) and by tests/platform/windows/wine/run_example_wine.sh (the
# Windows build under wine), so that both builds are held to the same rules.

# Each returns 0 when the two are the same, else says so (with the message) and returns 1:
#   same_output <expected file> <actual file> <message>   (the differences are shown above it)
#   same_value <actual> <expected> <message>
same_output() {
  diff -u "$1" "$2" && return 0
  echo "$3"
  return 1
}
same_value() {
  [ "$1" = "$2" ] && return 0
  echo "$3"
  return 1
}

#   check_example_results <example folder> <exit code> <standard output file> <standard error file>
#     [pattern of standard error lines that are not the engine's, for grep...]
# Returns 0 when standard output equals expected_output.txt, the exit code equals the one in
# expected_exit_code, and standard error holds nothing but warnings (each a "WARNING:" line and its
# "   at:" line, shown but allowed) and lines of the given patterns; else says what differs and
# returns 1.
check_example_results() {
  local example=$1 status=$2 out=$3 err=$4
  shift 4
  local allowed=(-e '^WARNING: ' -e '^   at: ') pattern expected_status failed=0
  for pattern in "$@"; do
    allowed+=(-e "$pattern")
  done
  expected_status="$(cat "$example/expected_exit_code")"
  same_output "$example/expected_output.txt" "$out" \
    "The transcript differs from $example/expected_output.txt (above)." || failed=1
  same_value "$status" "$expected_status" "Exit code $status, expected $expected_status." || failed=1
  if grep -q -v "${allowed[@]}" "$err"; then
    echo "Standard error holds more than warnings:"
    cat "$err"
    failed=1
  elif [ -s "$err" ]; then
    echo "Warnings (allowed):"
    cat "$err"
  fi
  return "$failed"
}
