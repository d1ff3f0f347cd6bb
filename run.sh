#!/usr/bin/env bash
# Builds the engine and runs the demo game, examples/courier, headless to its end (ZUNAR_PROJECT_DIR
# names another project). Further arguments go to the engine. The engine finds its project beside
# the executable, so the executable is hard-linked (or copied) into the project's folder and
# started from there. The demo runs at a fixed 30 frames per second, so that it prints the
# transcript committed beside it (expected_output.txt) and ends with exit code 3.
# Only the executable is built, in the configuration that builds fastest from cold: each library as
# a few unity translation units, no debug information, no tests. The build folder (default
# build-run, ZUNAR_RUN_BUILD_DIR names another) is kept apart from the test build's.
set -euo pipefail
cd "$(dirname "$0")"
tools/install_deps.sh
BUILD_DIR="${ZUNAR_RUN_BUILD_DIR:-build-run}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DZUNAR_TESTS=OFF -DZUNAR_UNITY=ON -DZUNAR_DEBUG_INFO=OFF >/dev/null
cmake --build "$BUILD_DIR" --target zunar
PROJECT_DIR="${ZUNAR_PROJECT_DIR:-examples/courier}"
ARGS=(--headless)
if [ -z "${ZUNAR_PROJECT_DIR:-}" ]; then
  ARGS+=(--fixed-fps 30)
fi
mkdir -p "$PROJECT_DIR"
ln -f "$BUILD_DIR/bin/zunar" "$PROJECT_DIR/zunar" 2>/dev/null || cp -f "$BUILD_DIR/bin/zunar" "$PROJECT_DIR/zunar"
exec "$PROJECT_DIR/zunar" "${ARGS[@]}" "$@"
