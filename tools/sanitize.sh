#!/usr/bin/env bash
# Builds the whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer, each in a build folder of its own, runs every test in each, and prints one
# summary line per sanitizer. Exits non-zero when a build fails or any test fails.
#
#   tools/sanitize.sh            both, ASan + UBSan first
#   tools/sanitize.sh tsan       only the named ones ("asan", "tsan")
#   tools/sanitize.sh clean      removes both build folders (together some tens of GB)
#
# ZUNAR_JOBS sets the build and test parallelism (default: every core this process may run on),
# ZUNAR_SANITIZE_ROOT the folder that holds the build folders build-asan and build-tsan (default
# ~/.cache/zunar-sanitize, outside the source tree). The full logs are kept in each build folder
# as sanitize-build.log and sanitize-test.log.
set -uo pipefail
cd "$(dirname "$0")/.."

JOBS="${ZUNAR_JOBS:-$(nproc)}"
ROOT="${ZUNAR_SANITIZE_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/zunar-sanitize}"
if [ "$#" -eq 0 ]; then
	set -- asan tsan
fi
if [ "$1" = "clean" ]; then
	rm -rf "$ROOT/build-asan" "$ROOT/build-tsan"
	echo "removed $ROOT/build-asan and $ROOT/build-tsan"
	exit 0
fi

summaries=()
status=0

run_one() {
	local kind="$1" label option dir
	case "$kind" in
		asan) label="asan+ubsan" option="-DZUNAR_SANITIZE=ON" ;;
		tsan) label="tsan" option="-DZUNAR_TSAN=ON" ;;
		*)
			echo "sanitize.sh: unknown sanitizer '$kind' (asan or tsan)" >&2
			return 2
			;;
	esac
	dir="$ROOT/build-$kind"
	mkdir -p "$dir"
	echo "== $label: building in $dir" >&2
	if ! { cmake -S . -B "$dir" -G Ninja -DZUNAR_TESTS=ON -DZUNAR_UNITY=ON "$option" &&
		cmake --build "$dir" -j "$JOBS"; } >"$dir/sanitize-build.log" 2>&1; then
		summaries+=("$label: BUILD FAILED (see $dir/sanitize-build.log)")
		return 1
	fi
	echo "== $label: running the tests" >&2
	ctest --test-dir "$dir" --output-on-failure -j "$JOBS" >"$dir/sanitize-test.log" 2>&1
	local rc=$?
	# CTest's own tally: "100% tests passed, 0 tests failed out of 448".
	local tally
	tally="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$dir/sanitize-test.log" | tail -n 1)"
	if [ -z "$tally" ]; then
		summaries+=("$label: NO TEST RESULT (exit $rc; see $dir/sanitize-test.log)")
		return 1
	fi
	local failed total
	failed="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$tally")"
	total="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$tally")"
	if [ "$rc" -ne 0 ] || [ "$failed" -ne 0 ]; then
		local names
		names="$(sed -n '/The following tests FAILED:/,$p' "$dir/sanitize-test.log" | grep -E '^\s+[0-9]+ - ' | sed -E 's/^\s+[0-9]+ - ([^ ]+).*/\1/' | head -n 5 | paste -sd ' ' -)"
		summaries+=("$label: $((total - failed))/$total passed, $failed FAILED: $names (see $dir/sanitize-test.log)")
		return 1
	fi
	# Tests a program skips itself (a missing locale, say) count as passed for CTest: name them.
	local skipped skipped_names
	skipped_names="$(sed -n '/The following tests did not run:/,/^$/p' "$dir/sanitize-test.log" | grep -E '\(Skipped\)' | sed -E 's/^\s+[0-9]+ - ([^ ]+).*/\1/' | paste -sd ' ' -)"
	skipped=0
	if [ -n "$skipped_names" ]; then
		skipped="$(wc -w <<<"$skipped_names")"
		summaries+=("$label: $((total - skipped))/$total passed, $skipped skipped: $skipped_names")
	else
		summaries+=("$label: $total/$total passed")
	fi
	return 0
}

for kind in "$@"; do
	run_one "$kind" || status=1
done

for line in "${summaries[@]}"; do
	echo "$line"
done
exit "$status"
