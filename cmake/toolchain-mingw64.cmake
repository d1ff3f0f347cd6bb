# Cross-build for 64-bit Windows with Debian's mingw-w64 compilers (POSIX thread model, so that
# std::thread and std::mutex work), every program linked statically so that it runs under wine
# without copying compiler run-time DLLs. Test programs run through tools/wine_run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")

# The libraries cross-built by tools/build_windows.sh live in a prefix outside the clone.
if(NOT ZUNAR_MINGW_DEPS)
  if(DEFINED ENV{ZUNAR_MINGW_DEPS})
    set(ZUNAR_MINGW_DEPS $ENV{ZUNAR_MINGW_DEPS})
  else()
    set(ZUNAR_MINGW_DEPS $ENV{HOME}/.cache/zunar-mingw-deps)
  endif()
endif()
set(ZUNAR_MINGW_DEPS ${ZUNAR_MINGW_DEPS} CACHE PATH "Prefix of the cross-built libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${ZUNAR_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Everything is linked statically: find_library must never settle on a DLL import library.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_LIBRARY_RELEASE /usr/${_mingw}/lib/libz.a CACHE FILEPATH "Debian's static zlib for mingw-w64")

# Plain library names (`zstd`, `mbedcrypto`) and their headers resolve in the prefix. The static
# PCRE2 archive: its header must not declare the functions as DLL imports. M_PI and friends: the
# strict C++ mode hides them in the mingw-w64 headers unless asked for.
set(_flags "-isystem ${ZUNAR_MINGW_DEPS}/include -DPCRE2_STATIC -D_USE_MATH_DEFINES")
set(CMAKE_C_FLAGS_INIT "${_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -L${ZUNAR_MINGW_DEPS}/lib")

# try_run, test discovery and CTest start the .exe files under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine_run.sh)
