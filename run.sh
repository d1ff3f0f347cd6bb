#!/usr/bin/env bash
# Builds the engine and runs it on the demo project in examples/.
set -euo pipefail
cd "$(dirname "$0")"
tools/install_deps.sh
BUILD_DIR="${ZUNAR_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target zunar
exec "$BUILD_DIR/bin/zunar" "$@"
