#!/usr/bin/env bash
# The Windows leg, opt-in: cross-builds the engine and the Windows checks (tools/build_windows.sh)
# and runs them under wine through CTest. The start-up options are compared with a Linux build's
# zunar when one exists (ZUNAR_LINUX_BUILD, default ./build; built here when missing).
#   tools/test_windows.sh [Windows build folder, default build-windows]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-windows}
LINUX_BUILD=$(realpath -m "${ZUNAR_LINUX_BUILD:-build}")
if [ ! -x "$LINUX_BUILD/bin/zunar" ]; then
  cmake -S . -B "$LINUX_BUILD" -G Ninja -DZUNAR_DEBUG_INFO=OFF >/dev/null
  ninja -C "$LINUX_BUILD" -j"${ZUNAR_JOBS:-$(nproc)}" zunar
fi
ZUNAR_WINDOWS_CMAKE_ARGS="-DZUNAR_WINDOWS_CHECKS=ON -DZUNAR_LINUX_BUILD=$LINUX_BUILD ${ZUNAR_WINDOWS_CMAKE_ARGS:-}" \
  tools/build_windows.sh "$BUILD" zunar wine_checks driver_checks
# Without a display: no check opens a window, and a refused start-up would otherwise wait in its
# message box for a click.
DISPLAY= ctest --test-dir "$BUILD/platform/windows" -j"${ZUNAR_JOBS:-$(nproc)}" --output-on-failure
# The drivers' own checks (files, directories, pipes, sockets, WASAPI on ALSA's null device, MIDI).
DISPLAY= ctest --test-dir "$BUILD/tests/drivers/windows/wine" --output-on-failure
