#!/usr/bin/env python3
"""Writes one generated program in three languages, QZScript (program.qz), Lua (program.lua) and
Python (program.py), for the script front-end benchmarks: the same functions, loops, branches,
arithmetic, strings and calls in each, from a fixed seed, about 10^5 lines per form.

With the mode "full", every fifth function becomes an inner class instead: annotated member
variables, and methods with lambdas and match statements (Lua: tables of functions, anonymous
functions and if/elseif chains; Python: classes, lambdas and match). Annotations have no
counterpart in the peers; they are metadata the others do not write.

Usage: python3 bench/gen_qzscript_program.py OUTPUT_DIR [FUNCTIONS] [plain|full]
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


ANNOTATED_FIELDS = [
    ("@export", "int", "7"),
    ("@export_range(0, 100, 0.5)", "float", "1.5"),
    ("@export_enum(\"Low\", \"High\")", "int", "0"),
    ("@export_file(\"*.png\")", "String", '"icon.png"'),
    ("@export_flags(\"Fire\", \"Water\", \"Earth:8\")", "int", "1"),
    ("@onready", "int", "3"),
    ("@export_storage", "int", "2"),
]


def method(w, rng, cls, index):
    """One method with a lambda and a match over its argument."""
    name = "m%d" % index
    w.line(1, '@rpc("any_peer", "call_local")' if rng.random() < 0.3 else None, None, None)
    w.line(1, "func %s(a):" % name, "function %s.%s(a)" % (cls, name), "def %s(self, a):" % name)
    e = expression(rng, ["a", "p"])
    w.line(2, "var f = func(p): return %s" % e, "local f = function(p) return %s end" % e, "f = lambda p: %s" % e)
    w.line(2, '@warning_ignore("unused_variable")', None, None)
    w.line(2, "var g = a * 2", "local g = a * 2", "g = a * 2")
    w.line(2, "match a:", None, "match a:")
    values = rng.sample(range(0, 20), 4)
    w.line(3, "%d:" % values[0], "if a == %d then" % values[0], "case %d:" % values[0])
    w.line(4, "return f.call(g)", "return f(g)", "return f(g)")
    w.line(3, "%d, %d:" % (values[1], values[2]), "elseif a == %d or a == %d then" % (values[1], values[2]), "case %d | %d:" % (values[1], values[2]))
    e = expression(rng, ["a", "g"])
    w.line(4, "return %s" % e, "return %s" % e, "return %s" % e)
    w.line(3, "%d when g > %d:" % (values[3], rng.randint(0, 50)), "elseif a == %d then" % values[3], "case %d if g > 1:" % values[3])
    w.line(4, "return g", "return g", "return g")
    w.line(3, "_:", "else", "case _:")
    w.line(4, "return f.call(a)", "return f(a)", "return f(a)")
    w.line(2, None, "end", None)
    w.line(0, None, "end", None)


def klass(w, rng, index):
    """An inner class: annotated member variables and two methods."""
    cls = "C%d" % index
    w.line(0, "class %s:" % cls, "%s = {}" % cls, "class %s:" % cls)
    for field in range(rng.randint(2, 5)):
        annotation, type_name, value = rng.choice(ANNOTATED_FIELDS)
        w.line(1, "%s var x%d: %s = %s" % (annotation, field, type_name, value), "%s.x%d = %s" % (cls, field, value), "x%d: %s = %s" % (field, {"String": "str"}.get(type_name, type_name), value))
    for m in range(2):
        method(w, rng, cls, m)
    w.line(0, "", "", "")


def generate(functions, full=False):
    rng = random.Random(SEED)
    w = Writer()
    for f in range(functions):
        if full and f % 5 == 4:
            klass(w, rng, f)
            continue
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
    full = len(sys.argv) > 3 and sys.argv[3] == "full"
    os.makedirs(out, exist_ok=True)
    w = generate(functions, full)
    for name, lines in (("program.qz", w.qz), ("program.lua", w.lua), ("program.py", w.py)):
        with open(os.path.join(out, name), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
