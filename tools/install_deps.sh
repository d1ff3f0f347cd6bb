#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# The one list of system dependencies: add new packages here and nowhere else.
# Quiet when everything is already present; needs root (or sudo) otherwise.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config git python3
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libabsl-dev libdouble-conversion-dev
  # outside references for the math checks and benchmarks (header-only)
  libeigen3-dev libglm-dev libpcg-cpp-dev
  # outside reference for the convex hull fixtures (qconvex; only the generator needs it)
  qhull-bin
  # outside reference for the polygon-clipping checks
  libgeos-dev
  # cairo's recording surface: the peer of the canvas-cull recording benchmark (benchmarks only)
  libcairo2-dev
  # Box2D 2.4: outside reference of the 2D physics narrow-phase checks and peer of the pile benchmark
  libbox2d-dev
  # libraries the engine calls
  libmbedtls-dev libpolyclipping-dev libminizip-dev libpcre2-dev libasound2-dev
  # PNG reading and writing (the PNG driver; libpng's simplified API) and pngcheck, the outside
  # checker of the files it writes
  libpng-dev pngcheck
  # libspng: the PNG peer of the PNG driver benchmark (benchmarks only; stb_image is the other)
  libspng-dev
  # system fonts on Linux
  libfontconfig-dev
  # outside reference for the path-finding cost checks
  libboost-graph-dev
  # compression codecs the engine calls
  zlib1g-dev libzstd-dev libbrotli-dev
  # libFuzzer targets (clang with its sanitizer and fuzzer runtimes)
  clang libclang-rt-14-dev
  # readelf: the test extension's exported-symbol check
  binutils
  # the scripting peer of the built-in call benchmark
  liblua5.4-dev
  # generators of expected-value tables (test-time references only)
  python3-numpy
  # glslangValidator: outside check of the shading language's built-in table (tools/gen_shader_builtin_table.py --check)
  glslang-tools
  # mcpp: outside reference of the shader preprocessor's macro and condition checks (tests and benchmark)
  mcpp
  # scipy.spatial: reference Delaunay triangulations and hulls (tools/gen_geometry_tables.py)
  python3-scipy
  # stb_image, stb_image_write and stb_image_resize: references of the image tests and benchmark
  libstb-dev
  # Pillow: reference resampling for the Image resize tables (tools/gen_image_tables.py)
  python3-pil
  # the scripting peer of the script tokenizer benchmark (luac5.4 -p)
  lua5.4
  # LOVE 11.4: the game-loop peer of the main-loop iteration benchmark (benchmarks only)
  love
  # meshoptimizer 0.18: the quantisation and octahedral-filter peer of the mesh surface benchmark
  libmeshoptimizer-dev
  # the fast-LZ peer of the compression benchmark (benchmarks only)
  liblz4-dev
  # the zip-reading peer of the pack benchmark (benchmarks only)
  libzip-dev
  # outside codec programs: fixtures of the compression tests, and decoders the tests call
  zstd brotli gzip openssl
  # SDL 2: the joypad driver's library (game controllers, rumble, lights), the outside reference
  # of its tests (virtual joysticks) and the peer of the controller-mapping parser benchmark
  libsdl2-dev
  # libsndfile: the outside WAV decoder of the WAV stream tests and the peer of its benchmark;
  # SoX writes the tests' WAV files (tools/gen_audio_wav_sox_fixtures.sh)
  libsndfile1-dev sox
  # reference XML reader of the pull-parser checks and benchmark
  libxml2-dev
  # JSON and MessagePack peers of the serialization benchmark (benchmarks only)
  nlohmann-json3-dev rapidjson-dev libsimdjson-dev libmsgpack-cxx-dev
  # language, script and country names of the locale tables (only their generator reads them)
  iso-codes
  # msgfmt: compiles the message-catalogue fixtures (tools/make_translation_mo_fixtures.sh) and the
  # translation benchmark's catalogue
  gettext
  # public CA roots the built-in certificate bundle is generated from at build time
  ca-certificates
  # OpenSSL's library: the peer of the crypto benchmark (benchmarks only)
  libssl-dev
  # libcurl: the peer of the HTTP download benchmark (benchmarks only)
  libcurl4-openssl-dev
  # the locale sources localedef builds fr_FR from: the glibc peer of the translation benchmark
  locales
  # slot-map, lock-free-queue and concurrent-queue peers of the RID owner and command queue
  # benchmarks, and oneTBB's parallel_for beside the worker pool (benchmarks only)
  libplf-colony-dev libconcurrentqueue-dev libtbb-dev
  # Bullet's dynamic bounding-volume tree: the peer of the scene culler benchmark (benchmarks only)
  libbullet-dev
  # peers and tools of the script-VM benchmark programs (bench/vm_programs.results.md): LuaJIT
  # (interpreter and JIT columns), hyperfine (the runner's timing) and valgrind (--icount)
  luajit hyperfine valgrind
  # The Windows leg (tools/build_windows.sh, tools/test_windows.sh): the mingw-w64 cross compilers
  # (POSIX threads), their headers and binutils, Debian's zlib for mingw, dpkg-dev for apt-get source
  # (the other libraries are cross-built from their Debian source packages), wine64 to run the
  # programs (without recommends: no 32-bit wine) and Xvfb for the checks that open windows
  mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev wine64 wine xvfb
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
