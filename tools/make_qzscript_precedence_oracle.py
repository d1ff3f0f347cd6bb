#!/usr/bin/env python3
"""Writes tests/data/qzscript/precedence_oracle.txt: random expressions over the operators that
QZScript shares with Python (arithmetic without "**" chains, bitwise, shifts, single comparisons,
and/or/not, conditionals, calls, subscripts, attributes), each followed by its tree as Python's
ast module reads it, printed fully parenthesised. The QZScript parser must build the same trees.
Run from the repository root: python3 tools/make_qzscript_precedence_oracle.py
"""
import ast
import random

SEED = 20261217
COUNT = 400

BINARY = ["+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^"]
COMPARE = ["<", "<=", ">", ">=", "==", "!="]
NAMES = ["a", "b", "c", "d", "e"]

OP_TEXT = {
    ast.Add: "+", ast.Sub: "-", ast.Mult: "*", ast.Div: "/", ast.Mod: "%", ast.Pow: "**",
    ast.LShift: "<<", ast.RShift: ">>", ast.BitAnd: "&", ast.BitOr: "|", ast.BitXor: "^",
    ast.Lt: "<", ast.LtE: "<=", ast.Gt: ">", ast.GtE: ">=", ast.Eq: "==", ast.NotEq: "!=",
    ast.And: "and", ast.Or: "or", ast.Not: "not", ast.USub: "-", ast.UAdd: "+", ast.Invert: "~",
}


def expression(rng, depth):
    """Source text written without extra parentheses, so precedence decides the tree."""
    if depth <= 0 or rng.random() < 0.25:
        r = rng.random()
        if r < 0.7:
            return rng.choice(NAMES)
        return str(rng.randint(0, 99))
    kind = rng.random()
    if kind < 0.45:
        return "%s %s %s" % (expression(rng, depth - 1), rng.choice(BINARY), expression(rng, depth - 1))
    if kind < 0.55:
        return "%s %s %s" % (expression(rng, depth - 1), rng.choice(["and", "or"]), expression(rng, depth - 1))
    if kind < 0.62:
        # One comparison, its operands free of further comparisons.
        return "%s %s %s" % (arithmetic(rng, depth - 1), rng.choice(COMPARE), arithmetic(rng, depth - 1))
    if kind < 0.70:
        return "%s%s" % (rng.choice(["-", "+", "~", "not "]), expression(rng, depth - 1))
    if kind < 0.76:
        return "%s if %s else %s" % (expression(rng, depth - 1), expression(rng, depth - 1), expression(rng, depth - 1))
    if kind < 0.84:
        args = ", ".join(expression(rng, depth - 1) for _ in range(rng.randint(0, 2)))
        return "%s(%s)" % (rng.choice(NAMES), args)
    if kind < 0.92:
        return "%s[%s]" % (rng.choice(NAMES), expression(rng, depth - 1))
    return "%s.%s" % (rng.choice(NAMES), rng.choice(NAMES))


def arithmetic(rng, depth):
    if depth <= 0 or rng.random() < 0.4:
        return rng.choice(NAMES)
    return "%s %s %s" % (arithmetic(rng, depth - 1), rng.choice(BINARY), arithmetic(rng, depth - 1))


def show(node):
    if isinstance(node, ast.Name):
        return node.id
    if isinstance(node, ast.Constant):
        return repr(node.value)
    if isinstance(node, ast.BinOp):
        return "(%s %s %s)" % (show(node.left), OP_TEXT[type(node.op)], show(node.right))
    if isinstance(node, ast.BoolOp):
        text = show(node.values[0])
        for value in node.values[1:]:
            text = "(%s %s %s)" % (text, OP_TEXT[type(node.op)], show(value))
        return text
    if isinstance(node, ast.Compare):
        assert len(node.ops) == 1
        return "(%s %s %s)" % (show(node.left), OP_TEXT[type(node.ops[0])], show(node.comparators[0]))
    if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.USub, ast.UAdd)) and isinstance(node.operand, ast.Constant):
        # A sign written directly before a number (never after an operand in these texts) is
        # part of the number literal in QZScript.
        return repr(-node.operand.value if isinstance(node.op, ast.USub) else node.operand.value)
    if isinstance(node, ast.UnaryOp):
        return "(%s %s)" % (OP_TEXT[type(node.op)], show(node.operand))
    if isinstance(node, ast.IfExp):
        return "(%s if %s else %s)" % (show(node.body), show(node.test), show(node.orelse))
    if isinstance(node, ast.Call):
        return "%s(%s)" % (show(node.func), ", ".join(show(a) for a in node.args))
    if isinstance(node, ast.Subscript):
        return "%s[%s]" % (show(node.value), show(node.slice))
    if isinstance(node, ast.Attribute):
        return "%s.%s" % (show(node.value), node.attr)
    raise ValueError(ast.dump(node))


def main():
    rng = random.Random(SEED)
    lines = []
    while len(lines) < 2 * COUNT:
        text = expression(rng, 4)
        try:
            # Python refuses "not" as the operand of a tighter operator and reads a comparison
            # next to another as a chain; such texts are left out (the tests' tables cover them).
            shown = show(ast.parse(text, mode="eval").body)
        except (SyntaxError, AssertionError):
            continue
        lines.append(text)
        lines.append(shown)
    with open("tests/data/qzscript/precedence_oracle.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
