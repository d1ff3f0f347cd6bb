#!/usr/bin/env bash
# Builds everything and runs every test (CTest + GoogleTest). Non-zero exit on any failure.
# Extra CMake options can be passed through ZUNAR_CMAKE_ARGS, the build folder through ZUNAR_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")"
tools/install_deps.sh
BUILD_DIR="${ZUNAR_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DZUNAR_TESTS=ON ${ZUNAR_CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
