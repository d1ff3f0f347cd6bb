#!/usr/bin/env bash
# Cross-builds the engine for 64-bit Windows (mingw-w64, linked statically; run under wine).
# First the libraries the engine links are built from their Debian source packages into a prefix
# outside the clone (default ~/.cache/zunar-mingw-deps; a library already in it is reused, so a
# prefix from before a library was added only builds the new one; zlib comes from Debian's
# libz-mingw-w64-dev), then the engine is configured with cmake/toolchain-mingw64.cmake.
#   tools/build_windows.sh [build folder, default build-windows] [ninja targets...]
# Environment: ZUNAR_MINGW_DEPS (the prefix), ZUNAR_JOBS (parallel jobs, default all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-build-windows}
shift || true
PREFIX=${ZUNAR_MINGW_DEPS:-$HOME/.cache/zunar-mingw-deps}
JOBS=${ZUNAR_JOBS:-$(nproc)}
TOOLCHAIN=$ROOT/cmake/toolchain-mingw64.cmake
HOST=x86_64-w64-mingw32
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

# Debian source packages of the libraries, each with the library file it leaves in the prefix
# (present: the package is not built again).
SOURCES=(mbedtls:libmbedtls.a pcre2:libpcre2-8.a libzstd:libzstd.a brotli:libbrotlidec.a
  minizip:libminizip.a libpng1.6:libpng.a libpolyclipping:libpolyclipping.a libsdl2:libSDL2.a)

deps_cmake() { # source folder, extra cmake arguments...
  local src=$1; shift
  cmake -S "$src" -B "$src/build-mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_CROSSCOMPILING_EMULATOR= -DZUNAR_MINGW_DEPS="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
  ninja -C "$src/build-mingw" -j"$JOBS" install >/dev/null
}

build_one() { # Debian source package name, unpacked folder
  local pkg=$1 src=$2
  case $pkg in
    mbedtls) deps_cmake "$src" -DENABLE_TESTING=OFF -DENABLE_PROGRAMS=OFF -DUSE_SHARED_MBEDTLS_LIBRARY=OFF ;;
    pcre2) deps_cmake "$src" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_32=ON -DPCRE2_BUILD_TESTS=OFF \
             -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_STATIC_PIC=OFF ;;
    libzstd) deps_cmake "$src/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF ;;
    brotli)
      deps_cmake "$src" -DBROTLI_DISABLE_TESTS=ON
      # Brotli 1.0 names its static libraries *-static: give them the names the engine links.
      for l in common dec enc; do
        [ -f "$PREFIX/lib/libbrotli$l-static.a" ] && cp "$PREFIX/lib/libbrotli$l-static.a" "$PREFIX/lib/libbrotli$l.a"
      done
      # The static decoder needs the common tables: one archive holds both.
      (cd "$(mktemp -d)" && "$HOST-ar" x "$PREFIX/lib/libbrotlicommon.a" && "$HOST-ar" rs "$PREFIX/lib/libbrotlidec.a" ./*.obj >/dev/null)
      ;;
    minizip) # zlib's contrib/minizip, as Debian's libminizip-dev packages it
      local m=$src/contrib/minizip o=$src/build-mingw
      mkdir -p "$o" "$PREFIX/include/minizip" "$PREFIX/lib"
      for f in ioapi unzip zip; do
        ccache "$HOST-gcc-posix" -O2 -c "$m/$f.c" -o "$o/$f.o" -I"$m"
      done
      "$HOST-ar" rcs "$PREFIX/lib/libminizip.a" "$o"/*.o
      cp "$m"/{ioapi,unzip,zip}.h "$PREFIX/include/minizip/"
      ;;
    libpng1.6) deps_cmake "$src" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF ;;
    libpolyclipping) # Clipper 1: one source file
      mkdir -p "$PREFIX/include/polyclipping" "$src/build-mingw"
      ccache "$HOST-g++-posix" -O2 -c "$src/cpp/clipper.cpp" -o "$src/build-mingw/clipper.o"
      "$HOST-ar" rcs "$PREFIX/lib/libpolyclipping.a" "$src/build-mingw/clipper.o"
      cp "$src/cpp/clipper.hpp" "$PREFIX/include/polyclipping/"
      ;;
    libsdl2) # only what game controllers need: joysticks, gamepads, HIDAPI devices and rumble
      # With video off SDL has no helper window, which DirectInput devices need: XInput, raw
      # input, HIDAPI and virtual devices remain. Its own libc checks keep the configure step the
      # longer half of this build. SDL's dynamic API stays off: linked statically, SDL must not
      # hand itself over to another SDL library named in the environment, and with video off its
      # jump table names video functions that are not built.
      sed -i 's/^#define SDL_DYNAMIC_API 1$/#define SDL_DYNAMIC_API 0/' "$src/src/dynapi/SDL_dynapi.h"
      deps_cmake "$src" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
        -DSDL2_DISABLE_UNINSTALL=ON -DSDL_CCACHE=OFF -DSDL_JOYSTICK=ON -DSDL_HAPTIC=ON -DSDL_HIDAPI=ON \
        -DSDL_AUDIO=OFF -DSDL_VIDEO=OFF -DSDL_RENDER=OFF -DSDL_POWER=OFF -DSDL_FILESYSTEM=OFF \
        -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_SENSOR=OFF -DSDL_DIRECTX=OFF -DSDL_WASAPI=OFF \
        -DSDL_RENDER_D3D=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF \
        -DSDL_DUMMYVIDEO=OFF -DSDL_OFFSCREEN=OFF -DSDL_DISKAUDIO=OFF -DSDL_DUMMYAUDIO=OFF
      ;;
  esac
}

build_deps() {
  local missing=() entry
  for entry in "${SOURCES[@]}"; do
    [ -f "$PREFIX/lib/${entry#*:}" ] || missing+=("${entry%%:*}")
  done
  if [ ${#missing[@]} -eq 0 ]; then return; fi
  # apt-get source needs a deb-src entry: add one for the configured Debian suites if none exists.
  if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO tee /etc/apt/sources.list.d/zunar-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    $SUDO apt-get update -qq
  fi
  local work=$PREFIX/.src
  mkdir -p "$work" "$PREFIX/lib" "$PREFIX/include"
  for pkg in "${missing[@]}"; do
    local srcpkg=$pkg
    [ "$pkg" = minizip ] && srcpkg=zlib
    if ! ls -d "$work/$srcpkg"-*/ >/dev/null 2>&1; then
      (cd "$work" && apt-get source -qq "$srcpkg" >/dev/null 2>&1)
    fi
    local dir
    dir=$(ls -d "$work/$srcpkg"-*/ | head -1)
    echo "Cross-building $pkg from ${dir#"$work/"}"
    build_one "$pkg" "${dir%/}"
  done
}

build_deps
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZUNAR_MINGW_DEPS="$PREFIX" \
  -DZUNAR_DEBUG_INFO=OFF -DZUNAR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release ${ZUNAR_WINDOWS_CMAKE_ARGS:-} >/dev/null
ninja -C "$BUILD" -j"$JOBS" "$@"
