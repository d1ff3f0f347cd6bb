#!/usr/bin/env bash
# Front-end row of the script-VM results: the work of reading and compiling each program of the VM
# benchmark set without running it, QZScript (qzrun --compile-only, typed and untyped files)
# against luac5.4 -p (parse and compile, no run) and CPython's py_compile (to a throw-away file).
# Counted in executed instructions under callgrind, which repeat exactly (compile times are a few
# milliseconds, below the noise of wall time on a shared machine); each tool's count on its empty
# program is subtracted.
#
# Usage: bench/vm_frontend.sh PATH/TO/qzrun [PROGRAMS_DIR]
set -euo pipefail

qzrun="$1"
programs="${2:-../shared/perf/vm/programs}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Copies, so that nothing is written beside the shared programs.
cp -r "$programs"/. "$work"/

icount() { # command... -> instructions executed
	valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,
}
qz() { icount "$qzrun" --compile-only "$1"; }
lua() { icount luac5.4 -p "$1"; }
py() { icount /usr/bin/python3 -c 'import py_compile,sys; py_compile.compile(sys.argv[1], cfile=sys.argv[2], doraise=True)' "$1" "$work/out.pyc"; }

qz_empty=$(qz "$work/empty/empty.qz")
lua_empty=$(lua "$work/empty/empty.lua")
py_empty=$(py "$work/empty/empty.py")
echo "| program | qz typed | qz untyped | luac5.4 -p | py_compile | qz typed / luac5.4 -p |"
echo "|---|--:|--:|--:|--:|--:|"
printf '| empty (subtracted below), 10^6 | %.1f | %.1f | %.1f | %.1f | |\n' "$(bc -l <<<"$qz_empty/1000000")" "$(bc -l <<<"$qz_empty/1000000")" "$(bc -l <<<"$lua_empty/1000000")" "$(bc -l <<<"$py_empty/1000000")"
for name in fib loop_int nbody binary_trees word_freq method_calls lambdas; do
	t=$(($(qz "$work/$name/$name.typed.qz") - qz_empty))
	u=$(($(qz "$work/$name/$name.untyped.qz") - qz_empty))
	l=$(($(lua "$work/$name/$name.lua") - lua_empty))
	p=$(($(py "$work/$name/$name.py") - py_empty))
	printf '| %s, 10^6 | %.2f | %.2f | %.2f | %.2f | %.1f |\n' "$name" "$(bc -l <<<"$t/1000000")" "$(bc -l <<<"$u/1000000")" "$(bc -l <<<"$l/1000000")" "$(bc -l <<<"$p/1000000")" "$(bc -l <<<"$t/$l")"
done
