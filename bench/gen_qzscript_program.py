#!/usr/bin/env python3
"""Writes one generated program in three languages, QZScript (program.qz), Lua (program.lua) and
Python (program.py), for the script front-end benchmarks: the same functions, loops, branches,
arithmetic, strings and calls in each, from a fixed seed, about 10^5 lines per form.

Usage: python3 bench/gen_qzscript_program.py OUTPUT_DIR [FUNCTIONS]
"""
import os
import random
import sys

SEED = 20261217


class Writer:
    def __init__(self):
        self.qz, self.lua, self.py = [], [], []

    def line(self, depth, qz, lua, py):
        if qz is not None:
            self.qz.append("\t" * depth + qz)
        if lua is not None:
            self.lua.append("  " * depth + lua)
        if py is not None:
            self.py.append("    " * depth + py)


def expression(rng, names, depth=0):
    """An arithmetic expression over the names in scope, the same text in all three forms."""
    if depth > 2 or rng.random() < 0.3:
        if rng.random() < 0.6 and names:
            return rng.choice(names)
        if rng.random() < 0.5:
            return str(rng.randint(0, 1000))
        return "%d.%d" % (rng.randint(0, 99), rng.randint(0, 99))
    op = rng.choice(["+", "-", "*"])
    return "(%s %s %s)" % (expression(rng, names, depth + 1), op, expression(rng, names, depth + 1))


def condition(rng, names):
    op = rng.choice(["<", ">", "<=", ">=", "=="])
    return "%s %s %s" % (expression(rng, names, 2), op, expression(rng, names, 2))


def block(w, rng, depth, names, budget):
    """Statements of one block; returns the lines used."""
    used = 0
    local = list(names)
    while used < budget:
        kind = rng.random()
        if kind < 0.4 or depth > 4:
            name = "v%d" % len(local)
            e = expression(rng, local)
            w.line(depth, "var %s = %s" % (name, e), "local %s = %s" % (name, e), "%s = %s" % (name, e))
            local.append(name)
            used += 1
        elif kind < 0.55:
            target = rng.choice(local)
            e = expression(rng, local)
            w.line(depth, "%s += %s" % (target, e), "%s = %s + %s" % (target, target, e), "%s += %s" % (target, e))
            used += 1
        elif kind < 0.7:
            c = condition(rng, local)
            w.line(depth, "if %s:" % c, "if %s then" % c, "if %s:" % c)
            used += 1 + block(w, rng, depth + 1, local, rng.randint(1, 4))
            w.line(depth, "else:", "else", "else:")
            used += 1 + block(w, rng, depth + 1, local, rng.randint(1, 3))
            w.line(depth, None, "end", None)
        elif kind < 0.82:
            n = rng.randint(2, 50)
            w.line(depth, "for i%d in range(%d):" % (depth, n), "for i%d = 0, %d - 1 do" % (depth, n), "for i%d in range(%d):" % (depth, n))
            used += 1 + block(w, rng, depth + 1, local + ["i%d" % depth], rng.randint(1, 4))
            w.line(depth, None, "end", None)
        elif kind < 0.9:
            text = "".join(rng.choice("abcdefghij klmnop") for _ in range(rng.randint(3, 20)))
            w.line(depth, 'print("%s", %s)' % (text, rng.choice(local)), 'print("%s", %s)' % (text, rng.choice(local)), 'print("%s", %s)' % (text, rng.choice(local)))
            used += 1
        else:
            c = condition(rng, local)
            w.line(depth, "while %s:" % c, "while %s do" % c, "while %s:" % c)
            w.line(depth + 1, "break", "break", "break")
            w.line(depth, None, "end", None)
            used += 2
    return used


def generate(functions):
    rng = random.Random(SEED)
    w = Writer()
    for f in range(functions):
        params = ["a", "b", "c"][: rng.randint(1, 3)]
        args = ", ".join(params)
        w.line(0, "func f%d(%s):" % (f, args), "function f%d(%s)" % (f, args), "def f%d(%s):" % (f, args))
        block(w, rng, 1, params, rng.randint(10, 40))
        ret = expression(rng, params)
        w.line(1, "return %s" % ret, "return %s" % ret, "return %s" % ret)
        w.line(0, None, "end", None)
        w.line(0, "", "", "")
    return w


def main():
    out = sys.argv[1]
    functions = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    os.makedirs(out, exist_ok=True)
    w = generate(functions)
    for name, lines in (("program.qz", w.qz), ("program.lua", w.lua), ("program.py", w.py)):
        with open(os.path.join(out, name), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
