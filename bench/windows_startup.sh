#!/usr/bin/env bash
# Start-to-exit of `zunar --version`: the Windows build under wine against the Linux build, and
# against wine's own start-up of a trivial program (`cmd /c exit`), with hyperfine. One wine
# prefix, made once before measuring, serves every run (its creation is not measured).
#   bench/windows_startup.sh [Windows build folder] [Linux build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
WINDOWS_BUILD=${1:-build-windows}
LINUX_BUILD=${2:-build}
export WINEPREFIX=$(mktemp -d /tmp/zunar-bench-wine.XXXXXX) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1
# Keep the wine server running between runs, as it does for a user's session.
/usr/lib/wine/wineserver -p >/dev/null 2>&1 &
hyperfine --warmup 3 --runs 20 -N --export-markdown /dev/stdout \
  "$LINUX_BUILD/bin/zunar --version" \
  "/usr/lib/wine/wine64 $WINDOWS_BUILD/bin/zunar.exe --version" \
  "/usr/lib/wine/wine64 cmd /c exit"
