#!/usr/bin/env python3
"""Writes servers/rendering/shader_language_builtins.inc: the shading language's built-in
function table (constructors, then functions, in the language's fixed order), the out-argument
and constant-argument tables and the fragment-only function names. With --glsl DIR it also
writes one GLSL 4.50 fragment shader per row that calls the row and assigns the result, for
glslangValidator to check (samplerExternalOES rows in ESSL with their extension); --check runs
that check (package glslang-tools). GLSL 4.50 converts int to uint and float implicitly, so the
check cannot tell those return types apart: bitCount, findLSB and findMSB of uint values return
int in GLSL while the language gives them their argument's type."""
import os
import sys

gF = ["float", "vec2", "vec3", "vec4"]
gI = ["int", "ivec2", "ivec3", "ivec4"]
gU = ["uint", "uvec2", "uvec3", "uvec4"]
gB = ["bool", "bvec2", "bvec3", "bvec4"]
vF, vI, vU, vB = gF[1:], gI[1:], gU[1:], gB[1:]
mN = ["mat2", "mat3", "mat4"]

rows = []  # (name, return, [(type, name)], tag_array, high_end, constructor)


def row(name, ret, args, high_end=False, array=False, constructor=False):
    rows.append((name, ret, args, array, high_end, constructor))


def ctor(name, *types):
    row(name, name, [(t, "") for t in types], constructor=True)


def family_rows(name, ret_family, arg_families, arg_names, high_end=False):
    count = next(len(f) for f in [ret_family] + list(arg_families) if isinstance(f, list))
    for i in range(count):
        ret = ret_family[i] if isinstance(ret_family, list) else ret_family
        args = []
        for fam, arg_name in zip(arg_families, arg_names):
            args.append((fam[i] if isinstance(fam, list) else fam, arg_name))
        row(name, ret, args, high_end)


def sampler_result(s):
    return "ivec4" if s.startswith("isampler") else "uvec4" if s.startswith("usampler") else "vec4"


# Constructors: vectors from components.
for scalar, prefix in (("bool", "bvec"), ("float", "vec"), ("int", "ivec"), ("uint", "uvec")):
    p, q = prefix + "2", prefix + "3"
    s = scalar
    ctor(p, s)
    ctor(p, s, s)
    ctor(q, s)
    ctor(q, s, s, s)
    ctor(q, p, s)
    ctor(q, s, p)
    v4 = prefix + "4"
    for args in ((s,), (s, s, s, s), (s, p, s), (p, s, s), (s, s, p), (s, q), (q, s), (p, p)):
        ctor(v4, *args)
ctor("mat2", "vec2", "vec2")
ctor("mat3", "vec3", "vec3", "vec3")
ctor("mat4", "vec4", "vec4", "vec4", "vec4")
for m in mN:
    ctor(m, "float")
for target in ("int", "float", "uint", "bool"):
    for source in ("bool", "int", "uint", "float"):
        ctor(target, source)
for n in (2, 3, 4):
    for target in ("ivec", "vec", "uvec", "bvec"):
        for source in ("bvec", "ivec", "uvec", "vec"):
            ctor(target + str(n), source + str(n))
for target, source in (("mat2", "mat3"), ("mat2", "mat4"), ("mat3", "mat2"), ("mat3", "mat4"), ("mat4", "mat2"), ("mat4", "mat3")):
    ctor(target, source)
assert len(rows) == 132, len(rows)

family_rows("radians", gF, [gF], ["degrees"])
family_rows("degrees", gF, [gF], ["radians"])
for f in ("sin", "cos", "tan"):
    family_rows(f, gF, [gF], ["angle"])
family_rows("asin", gF, [gF], ["x"])
family_rows("acos", gF, [gF], ["x"])
family_rows("atan", gF, [gF], ["y_over_x"])
family_rows("atan", gF, [gF, gF], ["y", "x"])
for f in ("sinh", "cosh", "tanh", "asinh", "acosh", "atanh"):
    family_rows(f, gF, [gF], ["x"])
family_rows("pow", gF, [gF, gF], ["x", "y"])
for f in ("exp", "log", "exp2", "log2", "sqrt", "inversesqrt"):
    family_rows(f, gF, [gF], ["x"])
for f in ("abs", "sign"):
    family_rows(f, gF, [gF], ["x"])
    family_rows(f, gI, [gI], ["x"])
for f in ("floor", "trunc", "round", "roundEven", "ceil", "fract"):
    family_rows(f, gF, [gF], ["x"])
row("mod", "float", [("float", "x"), ("float", "y")])
for v in vF:
    row("mod", v, [(v, "x"), (v, "y")])
    row("mod", v, [(v, "x"), ("float", "y")])
family_rows("modf", gF, [gF, gF], ["x", "i"])
for f in ("min", "max"):
    for fam in (gF, gI, gU):
        s = fam[0]
        row(f, s, [(s, "a"), (s, "b")])
        for v in fam[1:]:
            row(f, v, [(v, "a"), (v, "b")])
            row(f, v, [(v, "a"), (s, "b")])
for fam in (gF, gI, gU):
    family_rows("clamp", fam, [fam, fam, fam], ["x", "minVal", "maxVal"])
    family_rows("clamp", fam[1:], [fam[1:], fam[0], fam[0]], ["x", "minVal", "maxVal"])
row("mix", "float", [("float", "a"), ("float", "b"), ("float", "value")])
for v, b in zip(vF, vB):
    row("mix", v, [(v, "a"), (v, "b"), ("float", "value")])
    row("mix", v, [(v, "a"), (v, "b"), (b, "value")])
    row("mix", v, [(v, "a"), (v, "b"), (v, "value")])
family_rows("step", gF, [gF, gF], ["edge", "x"])
family_rows("step", vF, ["float", vF], ["edge", "x"])
family_rows("smoothstep", gF, [gF, gF, gF], ["edge0", "edge1", "value"])
family_rows("smoothstep", vF, ["float", "float", vF], ["edge0", "edge1", "value"])
family_rows("isnan", gB, [gF], ["x"])
family_rows("isinf", gB, [gF], ["x"])
family_rows("floatBitsToInt", gI, [gF], ["x"])
family_rows("floatBitsToUint", gU, [gF], ["x"])
family_rows("intBitsToFloat", gF, [gI], ["x"])
family_rows("uintBitsToFloat", gF, [gU], ["x"])
family_rows("length", "float", [gF], ["x"])
family_rows("distance", "float", [gF, gF], ["a", "b"])
family_rows("dot", "float", [gF, gF], ["a", "b"])
row("cross", "vec3", [("vec3", "a"), ("vec3", "b")])
family_rows("normalize", gF, [gF], ["v"])
family_rows("reflect", vF, [vF, vF], ["I", "N"])
family_rows("refract", vF, [vF, vF, "float"], ["I", "N", "eta"])
family_rows("faceforward", vF, [vF, vF, vF], ["N", "I", "Nref"])
family_rows("matrixCompMult", mN, [mN, mN], ["a", "b"])
family_rows("outerProduct", mN, [vF, vF], ["c", "r"])
family_rows("transpose", mN, [mN], ["m"])
family_rows("determinant", "float", [mN], ["m"])
family_rows("inverse", mN, [mN], ["m"])
family_rows("lessThan", vB, [vF, vF], ["a", "b"])
family_rows("lessThan", vB, [vI, vI], ["a", "b"])
for u, b in (("uvec3", "bvec3"), ("uvec4", "bvec4"), ("uvec2", "bvec2")):
    row("lessThan", b, [(u, "a"), (u, "b")])
for f in ("greaterThan", "lessThanEqual", "greaterThanEqual"):
    for fam in (vF, vI, vU):
        family_rows(f, vB, [fam, fam], ["a", "b"])
for f in ("equal", "notEqual"):
    for fam in (vF, vI, vU, vB):
        family_rows(f, vB, [fam, fam], ["a", "b"])
family_rows("any", "bool", [vB], ["x"])
family_rows("all", "bool", [vB], ["x"])
family_rows("not", vB, [vB], ["x"])
for s, r in (("sampler2D", "ivec2"), ("isampler2D", "ivec2"), ("usampler2D", "ivec2"), ("sampler2DArray", "ivec3"), ("isampler2DArray", "ivec3"),
             ("usampler2DArray", "ivec3"), ("sampler3D", "ivec3"), ("isampler3D", "ivec3"), ("usampler3D", "ivec3"), ("samplerCube", "ivec2"),
             ("samplerCubeArray", "ivec3")):
    row("textureSize", r, [(s, "sampler"), ("int", "lod")])
for s, c in (("sampler2D", "vec2"), ("usampler2D", "vec2"), ("isampler2D", "vec2"), ("sampler2DArray", "vec3"), ("usampler2DArray", "vec3"),
             ("isampler2DArray", "vec3"), ("sampler3D", "vec3"), ("usampler3D", "vec3"), ("isampler3D", "vec3"), ("samplerCube", "vec3"),
             ("samplerCubeArray", "vec4"), ("samplerExternalOES", "vec2")):
    row("texture", sampler_result(s), [(s, "sampler"), (c, "coords")])
    row("texture", sampler_result(s), [(s, "sampler"), (c, "coords"), ("float", "bias")])
S2 = ["sampler2D", "isampler2D", "usampler2D"]
S2A = ["sampler2DArray", "isampler2DArray", "usampler2DArray"]
S3 = ["sampler3D", "isampler3D", "usampler3D"]
for s in S2:
    for args in (("vec3",), ("vec4",), ("vec3", "float"), ("vec4", "float")):
        row("textureProj", sampler_result(s), [(s, "sampler"), (args[0], "coords")] + ([("float", "bias")] if len(args) > 1 else []))
for s in S3:
    row("textureProj", sampler_result(s), [(s, "sampler"), ("vec4", "coords")])
    row("textureProj", sampler_result(s), [(s, "sampler"), ("vec4", "coords"), ("float", "bias")])
for s, c in [(x, "vec2") for x in S2] + [(x, "vec3") for x in S2A] + [(x, "vec3") for x in S3] + [("samplerCube", "vec3"), ("samplerCubeArray", "vec4")]:
    row("textureLod", sampler_result(s), [(s, "sampler"), (c, "coords"), ("float", "lod")])
for s, c in [(x, "ivec2") for x in S2] + [(x, "ivec3") for x in S2A] + [(x, "ivec3") for x in S3]:
    row("texelFetch", sampler_result(s), [(s, "sampler"), (c, "coords"), ("int", "lod")])
for s in S2:
    row("textureProjLod", sampler_result(s), [(s, "sampler"), ("vec3", "coords"), ("float", "lod")])
    row("textureProjLod", sampler_result(s), [(s, "sampler"), ("vec4", "coords"), ("float", "lod")])
for s in S3:
    row("textureProjLod", sampler_result(s), [(s, "sampler"), ("vec4", "coords"), ("float", "lod")])
for s, c, d in [(x, "vec2", "vec2") for x in S2] + [(x, "vec3", "vec2") for x in S2A] + [(x, "vec3", "vec3") for x in S3] + [("samplerCube", "vec3", "vec3"), ("samplerCubeArray", "vec4", "vec3")]:
    row("textureGrad", sampler_result(s), [(s, "sampler"), (c, "coords"), (d, "dPdx"), (d, "dPdy")])
for s in S2:
    row("textureProjGrad", sampler_result(s), [(s, "sampler"), ("vec3", "coords"), ("vec2", "dPdx"), ("vec2", "dPdy")])
    row("textureProjGrad", sampler_result(s), [(s, "sampler"), ("vec4", "coords"), ("vec2", "dPdx"), ("vec2", "dPdy")])
for s in S3:
    row("textureProjGrad", sampler_result(s), [(s, "sampler"), ("vec4", "coords"), ("vec3", "dPdx"), ("vec3", "dPdy")])
for group, c in ((S2, "vec2"), (S2A, "vec3")):
    for s in group:
        row("textureGather", sampler_result(s), [(s, "sampler"), (c, "coords")], True)
    for s in group:
        row("textureGather", sampler_result(s), [(s, "sampler"), (c, "coords"), ("int", "comp")], True)
row("textureGather", "vec4", [("samplerCube", "sampler"), ("vec3", "coords")], True)
row("textureGather", "vec4", [("samplerCube", "sampler"), ("vec3", "coords"), ("int", "comp")], True)
for s, c in [(x, "vec2") for x in S2] + [(x, "vec2") for x in S2A] + [(x, "vec3") for x in S3] + [("samplerCube", "vec3")]:
    row("textureQueryLod", "vec2", [(s, "sampler"), (c, "coords")], True)
for s in S2 + S2A + S3 + ["samplerCube"]:
    row("textureQueryLevels", "int", [(s, "sampler")], True)
for base in ("dFdx", "dFdy", "fwidth"):
    family_rows(base, gF, [gF], ["p"])
    family_rows(base + "Coarse", gF, [gF], ["p"], True)
    family_rows(base + "Fine", gF, [gF], ["p"], True)
row("length", "int", [], array=True)
family_rows("fma", gF, [gF, gF, gF], ["a", "b", "c"], True)
for name, ret, arg in (("packHalf2x16", "uint", "vec2"), ("packUnorm2x16", "uint", "vec2"), ("packSnorm2x16", "uint", "vec2"), ("packUnorm4x8", "uint", "vec4"),
                       ("packSnorm4x8", "uint", "vec4"), ("unpackHalf2x16", "vec2", "uint"), ("unpackUnorm2x16", "vec2", "uint"), ("unpackSnorm2x16", "vec2", "uint"),
                       ("unpackUnorm4x8", "vec4", "uint"), ("unpackSnorm4x8", "vec4", "uint")):
    row(name, ret, [(arg, "v")])
family_rows("bitfieldExtract", gI, [gI, "int", "int"], ["value", "offset", "bits"], True)
family_rows("bitfieldExtract", gU, [gU, "int", "int"], ["value", "offset", "bits"], True)
family_rows("bitfieldInsert", gI, [gI, gI, "int", "int"], ["base", "insert", "offset", "bits"], True)
family_rows("bitfieldInsert", gU, [gU, gU, "int", "int"], ["base", "insert", "offset", "bits"], True)
for f in ("bitfieldReverse", "bitCount", "findLSB", "findMSB"):
    family_rows(f, gI, [gI], ["value"], True)
    family_rows(f, gU, [gU], ["value"], True)
family_rows("umulExtended", "void", [gU, gU, gU, gU], ["x", "y", "msb", "lsb"], True)
family_rows("imulExtended", "void", [gI, gI, gI, gI], ["x", "y", "msb", "lsb"], True)
family_rows("uaddCarry", gU, [gU, gU, gU], ["x", "y", "carry"], True)
family_rows("usubBorrow", gU, [gU, gU, gU], ["x", "y", "borrow"], True)
family_rows("ldexp", gF, [gF, gI], ["x", "exp"], True)
family_rows("frexp", gF, [gF, gI], ["x", "exp"], True)
assert len(rows) == 751, len(rows)

TYPE_ENUM = {"void": "TYPE_VOID", "samplerExternalOES": "TYPE_SAMPLEREXT"}


def enum(t):
    return TYPE_ENUM.get(t, "TYPE_" + t.upper())


def write_table(path):
    out = ["// The shading language's built-in functions, generated by tools/gen_shader_builtin_table.py: the",
           "// type constructors, then the functions, in the language's fixed order (calls are matched",
           "// against the rows in this order). Included once, by shader_language_builtins.cpp.", "",
           "const ShaderLanguage::BuiltinFunctionDef ShaderLanguage::builtin_function_defs[ShaderLanguage::BUILTIN_FUNCTION_COUNT + 1] = {"]
    for name, ret, args, array, high_end, constructor in rows:
        types = [enum(t) for t, _ in args] + ["TYPE_VOID"] * (5 - len(args))
        names = ['"%s"' % n for _, n in args] if not constructor else ['""']
        if not args:
            names = ['""']
        out.append('\t{ "%s", %s, { %s }, { %s }, %s, %s },' % (name, enum(ret), ", ".join(types), ", ".join(names),
                                                             "CALL_TAG_ARRAY" if array else "CALL_TAG_GLOBAL", "true" if high_end else "false"))
    out.append('\t{ nullptr, TYPE_VOID, { TYPE_VOID, TYPE_VOID, TYPE_VOID, TYPE_VOID, TYPE_VOID }, { "" }, CALL_TAG_GLOBAL, false },')
    out.append("};")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def write_glsl(directory):
    os.makedirs(directory, exist_ok=True)
    for index, (name, ret, args, array, high_end, constructor) in enumerate(rows):
        if array:
            continue
        external = any(t == "samplerExternalOES" for t, _ in args)
        lines = ["#version 320 es", "#extension GL_OES_EGL_image_external_essl3 : require", "precision highp float;", "precision highp int;",
                 "precision highp sampler2DArray;"] if external else ["#version 450"]
        call_args = []
        for i, (t, _) in enumerate(args):
            if t.startswith(("sampler", "isampler", "usampler")):
                lines.append("layout(binding = %d) uniform %s%s a%d;" % (i, "highp " if external else "", t, i))
            call_args.append("a%d" % i)
        if not external:
            lines.append("layout(location = 0) out vec4 frag_color;")
        else:
            lines.append("layout(location = 0) out highp vec4 frag_color;")
        lines.append("void main() {")
        for i, (t, _) in enumerate(args):
            if not t.startswith(("sampler", "isampler", "usampler")):
                # textureGather's component must be a constant expression.
                qualifier = "const " if name == "textureGather" and i == 2 else ""
                lines.append("\t%s%s a%d = %s(1);" % (qualifier, t, i, t))
        call = "%s(%s)" % (name, ", ".join(call_args))
        lines.append("\t%s;" % call if ret == "void" else "\t%s r = %s;" % (ret, call))
        lines.append("\tfrag_color = vec4(0.0);")
        lines.append("}")
        with open(os.path.join(directory, "row_%03d.frag" % index), "w") as f:
            f.write("\n".join(lines) + "\n")


def check_with_glslang():
    """Compiles every row's shader with glslangValidator; returns the number of failures."""
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as directory:
        write_glsl(directory)
        failures = 0
        files = sorted(os.listdir(directory))
        for name in files:
            result = subprocess.run(["glslangValidator", "-S", "frag", os.path.join(directory, name)], capture_output=True, text=True)
            if result.returncode != 0:
                failures += 1
                print(name, result.stdout.strip().splitlines()[:2])
        print("%d rows compiled, %d failed" % (len(files), failures))
        return failures


def main():
    root = os.path.join(os.path.dirname(__file__), "..")
    write_table(os.path.join(root, "servers", "rendering", "shader_language_builtins.inc"))
    if len(sys.argv) > 2 and sys.argv[1] == "--glsl":
        write_glsl(sys.argv[2])
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        sys.exit(1 if check_with_glslang() else 0)


if __name__ == "__main__":
    main()
