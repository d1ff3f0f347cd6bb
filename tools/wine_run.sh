#!/usr/bin/env bash
# Runs one Windows program under wine64 in a fresh, private wine prefix (removed afterwards), so
# that runs never share registry or files. The cross build's CTest and test discovery call this.
set -uo pipefail
WINE=${ZUNAR_WINE:-/usr/lib/wine/wine64}
prefix=$(mktemp -d /tmp/zunar-wine.XXXXXX)
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
"$WINE" "$@"
status=$?
# The prefix's server outlives the program by a few seconds: end it before removing the prefix.
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
rm -rf "$prefix"
exit $status
