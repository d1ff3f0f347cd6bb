#!/usr/bin/env bash
# Builds the engine and runs it on the demo project in examples/.
# Only the executable is built, in the configuration that builds fastest from cold: each library as
# a few unity translation units, no debug information, no tests. The build folder (default
# build-run, ZUNAR_RUN_BUILD_DIR names another) is kept apart from the test build's.
set -euo pipefail
cd "$(dirname "$0")"
tools/install_deps.sh
BUILD_DIR="${ZUNAR_RUN_BUILD_DIR:-build-run}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DZUNAR_TESTS=OFF -DZUNAR_UNITY=ON -DZUNAR_DEBUG_INFO=OFF >/dev/null
cmake --build "$BUILD_DIR" --target zunar
exec "$BUILD_DIR/bin/zunar" "$@"
