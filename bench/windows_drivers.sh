#!/usr/bin/env bash
# The Windows drivers under wine: bench_windows_drivers (FileAccessWindows against _wfsopen with
# fwrite and fread, NetSocketWinSock against WinSock send and recv over TCP loopback), then the
# demo's start-to-exit (examples/courier, headless) under wine against the Linux build, with
# hyperfine. One wine prefix, made before measuring, serves every run.
# Google Benchmark is cross-built once from its Debian source package into the mingw prefix.
#   bench/windows_drivers.sh [Windows build folder] [Linux build folder]
# The Windows build is Release (tools/build_windows.sh); the Linux folder should be a Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
WINDOWS_BUILD=${1:-build-windows}
LINUX_BUILD=${2:-build}
PREFIX=${ZUNAR_MINGW_DEPS:-$HOME/.cache/zunar-mingw-deps}
JOBS=${ZUNAR_JOBS:-$(nproc)}

if [ ! -f "$PREFIX/lib/libbenchmark.a" ]; then
  mkdir -p "$PREFIX/.src"
  if ! ls -d "$PREFIX/.src"/benchmark-*/ >/dev/null 2>&1; then
    (cd "$PREFIX/.src" && apt-get source -qq benchmark >/dev/null 2>&1)
  fi
  src=$(ls -d "$PREFIX/.src"/benchmark-*/ | head -1)
  src=${src%/}
  # Without its git history the library takes its version from here (as Debian's build does).
  src_version=${src##*/benchmark-}
  cmake -S "$src" -B "$src/build-mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR= -DZUNAR_MINGW_DEPS="$PREFIX" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF -DGIT_VERSION="${src_version}" \
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  ninja -C "$src/build-mingw" -j"$JOBS" install >/dev/null
fi

ZUNAR_WINDOWS_CMAKE_ARGS="-DZUNAR_WINDOWS_BENCH=ON ${ZUNAR_WINDOWS_CMAKE_ARGS:-}" \
  tools/build_windows.sh "$WINDOWS_BUILD" zunar bench_windows_drivers

export WINEPREFIX=$(mktemp -d /tmp/zunar-bench-wine.XXXXXX) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
scratch=$(mktemp -d)
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX" "$scratch"' EXIT
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1
/usr/lib/wine/wineserver -p >/dev/null 2>&1 &
/usr/lib/wine/wine64 --version

DISPLAY= /usr/lib/wine/wine64 "$WINDOWS_BUILD/bench/bench_windows_drivers.exe" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${@:3}"

# The demo beside each executable, user data in the scratch folder; it ends itself (exit code 3).
mkdir -p "$scratch/linux" "$scratch/windows"
cp -r examples/courier/. "$scratch/linux/"
cp -r examples/courier/. "$scratch/windows/"
cp "$LINUX_BUILD/bin/zunar" "$scratch/linux/zunar"
cp "$WINDOWS_BUILD/bin/zunar.exe" "$scratch/windows/zunar.exe"
export XDG_DATA_HOME=$scratch/data
# Only a run that plays the demo through is measured: both print its transcript and end with its
# exit code first.
for exe in "$scratch/linux/zunar" "/usr/lib/wine/wine64 $scratch/windows/zunar.exe"; do
  status=0
  DISPLAY= $exe --headless --fixed-fps 30 >"$scratch/raw" 2>/dev/null || status=$?
  tr -d '\r' <"$scratch/raw" >"$scratch/out"
  if [ "$status" != "$(cat examples/courier/expected_exit_code)" ] || ! cmp -s "$scratch/out" examples/courier/expected_output.txt; then
    echo "$exe does not play the demo through (exit code $status)" >&2
    exit 1
  fi
done
DISPLAY= hyperfine --warmup 2 --runs 15 -N -i --export-markdown "$scratch/demo.md" \
  "$scratch/linux/zunar --headless --fixed-fps 30" \
  "/usr/lib/wine/wine64 $scratch/windows/zunar.exe --headless --fixed-fps 30"
cat "$scratch/demo.md"
