#!/usr/bin/env bash
# The Windows leg (.ci/run runs it after ./test.sh): cross-builds the engine and the Windows checks (tools/build_windows.sh)
# and runs them under wine through CTest. The start-up options are compared with a Linux build's
# zunar when one exists (ZUNAR_LINUX_BUILD, default ./build; brought up to date here).
#   tools/test_windows.sh [Windows build folder, default build-windows]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-windows}
LINUX_BUILD=$(realpath -m "${ZUNAR_LINUX_BUILD:-build}")
# The Linux zunar is brought up to date first (a no-op after ./test.sh), so that a stale one never
# stands in for the current code.
if [ ! -f "$LINUX_BUILD/build.ninja" ]; then
  cmake -S . -B "$LINUX_BUILD" -G Ninja -DZUNAR_DEBUG_INFO=OFF >/dev/null
fi
ninja -C "$LINUX_BUILD" -j"${ZUNAR_JOBS:-$(nproc)}" zunar >/dev/null
ZUNAR_WINDOWS_CMAKE_ARGS="-DZUNAR_WINDOWS_CHECKS=ON -DZUNAR_LINUX_BUILD=$LINUX_BUILD ${ZUNAR_WINDOWS_CMAKE_ARGS:-}" \
  tools/build_windows.sh "$BUILD" zunar wine_checks driver_checks wasapi_checks joypad_sdl_checks
# Without a display: no check opens a window, and a refused start-up would otherwise wait in its
# message box for a click.
DISPLAY= ctest --test-dir "$BUILD/platform/windows" -j"${ZUNAR_JOBS:-$(nproc)}" --output-on-failure
# The drivers' own checks (files, directories, pipes, sockets, WASAPI on ALSA's null device, MIDI),
# and the WASAPI thread over stand-in endpoints with a tone through wine into ALSA's file plugin.
DISPLAY= ctest --test-dir "$BUILD/tests/drivers/windows/wine" --output-on-failure
# The SDL joypad driver's tests on SDL's virtual joysticks.
DISPLAY= ctest --test-dir "$BUILD/tests/drivers/sdl/wine" --output-on-failure
