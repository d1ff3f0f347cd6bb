#!/usr/bin/env bash
# Writes the PE fixtures of the Windows pack-section tests (tests/data/windows/): a tiny Windows
# program given a "pck" section with objcopy, the same with a section named "pckx" instead, and
# the raw-data file offsets objdump reports for them (the expected values of the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data/windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int entry(void) { return 0; }\n' > "$work/tiny.c"
x86_64-w64-mingw32-gcc -nostdlib -e entry -s -O2 -o "$work/tiny.exe" "$work/tiny.c"
printf 'PACK-BYTES-OF-THE-FIXTURE' > "$work/pack.bin"
x86_64-w64-mingw32-objcopy --add-section pck="$work/pack.bin" --set-section-flags pck=contents,alloc,load,readonly,data --change-section-address pck=0x140010000 "$work/tiny.exe" "$out/pe_with_pck.exe"
x86_64-w64-mingw32-objcopy --add-section pckx="$work/pack.bin" --set-section-flags pckx=contents,alloc,load,readonly,data --change-section-address pckx=0x140010000 "$work/tiny.exe" "$out/pe_with_pckx.exe"
# objdump -h: "Idx Name Size VMA LMA File off Algn"; the file offset of the named section.
x86_64-w64-mingw32-objdump -h "$out/pe_with_pck.exe" | awk '$2 == "pck" { print $6 }' | xargs -I{} printf '%d\n' 0x{} > "$out/pe_with_pck.offset"
