#!/usr/bin/env python3
"""Writes one large fragment shader twice: in the engine's shading language (shader.zs, a spatial
shader) and as the equivalent GLSL 4.50 fragment shader (shader.frag) for glslangValidator, plus
an empty GLSL shader (empty.frag) whose check measures the validator's start-up. Both texts hold
the same structs, uniforms, constants and functions with the same bodies; only the entry differs
(fragment() writing ALBEDO against main() writing an output). Used by bench_shader_language.

Usage: gen_shader_language_bench.py OUTPUT_DIR FUNCTION_COUNT
"""

import os
import random
import sys


def function_text(index, rng):
    """One function: loops, branches, a switch, constructors, swizzles, calls of built-ins and of
    the previous function, arrays and a struct value."""
    previous = f"fn_{index - 1}(q.zxy, k * 0.5)" if index > 0 else "k"
    a, b, c = (round(rng.uniform(0.1, 4.0), 3) for _ in range(3))
    lines = [
        f"float fn_{index}(vec3 p, float k) {{",
        f"\tvec3 q = p * k + vec3({a}, {b}, {c});",
        "\tfloat acc = 0.0;",
        "\tfor (int j = 0; j < 4; j++) {",
        "\t\tacc += sin(q.x * float(j)) * cos(q.y) + dot(q, vec3(1.0, 0.5, 0.25));",
        f"\t\tif (acc > {b * 4.0}) {{",
        "\t\t\tacc -= 1.0;",
        "\t\t} else {",
        "\t\t\tacc *= 0.5;",
        "\t\t}",
        "\t}",
        "\tmat3 m = mat3(vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), normalize(q + vec3(0.001)));",
        "\tq = m * q;",
        f"\tLight l = Light(q.xyz, k + {a}, float[2](1.0, {c}));",
        f"\tfloat weights[3] = float[3]({a}, {b}, {c});",
        "\tint mode = int(abs(k)) % 3;",
        "\tswitch (mode) {",
        "\t\tcase 0:",
        "\t\t\tacc += l.energy * weights[0];",
        "\t\t\tbreak;",
        "\t\tcase 1:",
        "\t\t\tacc -= l.radius[1] * weights[1];",
        "\t\t\tbreak;",
        "\t\tdefault:",
        "\t\t\tacc *= clamp(weights[2], 0.0, 1.0);",
        "\t\t\tbreak;",
        "\t}",
        "\tvec4 t = texture(tex_%d, q.xy * 0.5 + vec2(0.5)) * tint_%d;" % (index % 8, index % 8),
        "\tacc += t.r * t.a - mix(t.g, t.b, 0.5) + max(abs(q.x), 0.0) + pow(abs(q.y), 2.0);",
        "\tbool far = length(q) > 10.0 && acc < 100.0;",
        "\tacc = far ? acc * 0.5 : acc + smoothstep(0.0, 1.0, fract(acc));",
        f"\treturn acc + length(q.xy) + {previous};",
        "}",
        "",
    ]
    return lines


def write(output_dir, function_count):
    rng = random.Random(20261218)
    common = [
        "struct Light {",
        "\tvec3 position;",
        "\tfloat energy;",
        "\tfloat radius[2];",
        "};",
        "",
    ]
    uniforms = []
    for i in range(8):
        uniforms.append(f"uniform sampler2D tex_{i};")
        uniforms.append(f"uniform vec4 tint_{i};")
    uniforms.append("uniform float strength;")
    uniforms.append("const float SCALE = 2.0;")
    uniforms.append("")
    body = []
    for i in range(function_count):
        body.extend(function_text(i, rng))

    last = f"fn_{function_count - 1}(vec3(UV_IN, 1.0), strength * SCALE)"
    ours = ["shader_type spatial;", ""] + common + uniforms + [
        line.replace("UV_IN", "UV") for line in body
    ] + [
        "void fragment() {",
        "\tfloat v = " + last.replace("UV_IN", "UV") + ";",
        "\tALBEDO = vec3(v, v * 0.5, v * 0.25);",
        "}",
        "",
    ]
    glsl = ["#version 450", "", "layout(location = 0) in vec2 UV;", "layout(location = 0) out vec4 frag_color;", ""] + common + uniforms + body + [
        "void main() {",
        "\tfloat v = " + last.replace("UV_IN", "UV") + ";",
        "\tvec3 ALBEDO = vec3(v, v * 0.5, v * 0.25);",
        "\tfrag_color = vec4(ALBEDO, 1.0);",
        "}",
        "",
    ]
    os.makedirs(output_dir, exist_ok=True)
    with open(os.path.join(output_dir, "shader.zs"), "w") as f:
        f.write("\n".join(ours))
    with open(os.path.join(output_dir, "shader.frag"), "w") as f:
        f.write("\n".join(glsl))
    with open(os.path.join(output_dir, "empty.frag"), "w") as f:
        f.write("#version 450\nvoid main() {}\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    write(sys.argv[1], int(sys.argv[2]))
