#!/usr/bin/python3
"""Writes tests/servers/rendering/viewport_3d_buffer_cases.inc: for rendering methods, requested
3D scaling modes and scales, viewport sizes, upscaling availability, TAA, MSAA, user mipmap bias
and the device's MetalFX support, the effective configuration a viewport hands its 3D render
buffers (scaling mode, internal size, jitter phase count, mipmap bias, TAA, MSAA). Sizes and
jitter are computed with numpy float32 arithmetic, the bias with float64 then rounded to float32,
following the fallback rules of the viewport's render-buffer set-up step by step.
The viewport tests read the rows back and compare them with RendererViewport."""
import os
import random
import numpy as np

F = np.float32
OUT = os.path.join(os.path.dirname(__file__), "..", "tests", "servers", "rendering", "viewport_3d_buffer_cases.inc")

BILINEAR, FSR, FSR2, MFX_SPATIAL, MFX_TEMPORAL, NEAREST = range(6)
OFF = 255
NONE, TEMPORAL, SPATIAL = 0, 1, 2


def mode_type(mode):
    if mode in (BILINEAR, FSR, MFX_SPATIAL, NEAREST):
        return SPATIAL
    if mode in (FSR2, MFX_TEMPORAL):
        return TEMPORAL
    return NONE


def configure(c):
    w, h = c["w"], c["h"]
    mode = c["mode"]
    scale = F(min(max(F(c["scale"]), F(0.1)), F(2.0)))
    typ = mode_type(mode)
    msaa = c["msaa"]
    method = c["method"]
    upscaling = c["upscaling"]

    def settle():
        nonlocal mode, scale, typ, msaa
        if F(0.9999) <= scale <= F(1.0001) and (typ == SPATIAL or not upscaling):
            mode, scale = OFF, F(1.0)
            return
        if mode not in (BILINEAR, NEAREST) and method == "gl_compatibility":
            mode, typ = BILINEAR, SPATIAL
            return
        if mode in (FSR, FSR2, MFX_TEMPORAL) and method == "mobile":
            mode, typ = BILINEAR, SPATIAL
            return
        if mode == MFX_TEMPORAL and not c["mfx_temporal"]:
            mode = MFX_SPATIAL if c["mfx_spatial"] else FSR2
            typ = mode_type(mode)
        if mode == MFX_SPATIAL and not c["mfx_spatial"]:
            mode = FSR
        if mode == MFX_TEMPORAL:
            lo, hi = c["min"] / 1e6, c["max"] / 1e6
            if float(scale) < lo or float(scale) > hi:
                mode = FSR2
            elif msaa != 0:
                msaa = 0
        if mode == BILINEAR:
            return
        if scale >= F(1.0001):
            mode, typ = BILINEAR, SPATIAL
        elif mode == NEAREST:
            return
        if not upscaling:
            mode, typ = BILINEAR, SPATIAL

    settle()
    taa = c["taa"]
    if taa and typ == TEMPORAL:
        taa = False
    if mode in (BILINEAR, NEAREST):
        iw = int(np.clip(F(w) * scale, F(1.0), F(16384.0)))
        ih = int(np.clip(F(h) * scale, F(1.0), F(16384.0)))
    elif mode in (FSR, FSR2, MFX_SPATIAL, MFX_TEMPORAL):
        iw = int(max(F(w) * scale, F(1.0)))
        ih = int(max(F(h) * scale, F(1.0)))
    elif mode == OFF:
        iw, ih = w, h
    else:
        mode, scale = OFF, F(1.0)
        iw, ih = w, h
    if typ == TEMPORAL:
        ratio = F(w) / F(iw)
        jitter = int((F(8.0) * ratio) * ratio)
    else:
        jitter = 16 if taa else 0
    bias = F(np.log2(np.float64(min(scale, F(1.0)))) + np.float64(F(c["bias"])))
    return dict(mode=mode, iw=iw, ih=ih, jitter=jitter, bias=bias, taa=taa, msaa=msaa)


def case(method="forward_plus", mode=BILINEAR, scale=1.0, w=1920, h=1080, upscaling=True, taa=False,
         msaa=0, bias=0.0, mfx_spatial=False, mfx_temporal=False, lo=0, hi=0):
    return dict(method=method, mode=mode, scale=float(F(scale)), w=w, h=h, upscaling=upscaling, taa=taa,
                msaa=msaa, bias=float(F(bias)), mfx_spatial=mfx_spatial, mfx_temporal=mfx_temporal,
                min=lo, max=hi)


def cases():
    out = [
        # The documented edge cases.
        case(mode=BILINEAR, scale=0.5),
        case(mode=BILINEAR, scale=0.5, taa=True, bias=0.25),
        case(mode=BILINEAR, scale=1.5, w=12000, h=100),
        case(mode=BILINEAR, scale=0.1, w=5, h=5),
        case(mode=FSR, scale=1.0),
        case(mode=FSR2, scale=1.0, taa=True),
        case(mode=FSR2, scale=0.5),
        case(mode=FSR, scale=1.5),
        case(mode=MFX_TEMPORAL, scale=0.5),
        case(mode=MFX_TEMPORAL, scale=0.5, mfx_spatial=True),
        case(mode=MFX_TEMPORAL, scale=0.3, msaa=2, mfx_spatial=True, mfx_temporal=True, lo=500000, hi=1000000),
        case(mode=MFX_TEMPORAL, scale=0.75, msaa=2, mfx_spatial=True, mfx_temporal=True, lo=500000, hi=1000000),
        case(mode=NEAREST, scale=0.5, upscaling=False),
        case(mode=7, scale=0.5),
        case(mode=7, scale=0.5, upscaling=False),
        case(mode=FSR2, scale=1.0, upscaling=False, taa=True),
        case(method="gl_compatibility", mode=FSR, scale=0.5),
        case(method="mobile", mode=FSR2, scale=0.5, taa=True),
        case(method="mobile", mode=MFX_SPATIAL, scale=0.5, mfx_spatial=True),
    ]
    rng = random.Random(35122)
    methods = ["forward_plus", "forward_plus", "mobile", "gl_compatibility"]
    for _ in range(160):
        lo = rng.choice([0, 250000, 500000])
        out.append(case(method=rng.choice(methods), mode=rng.choice([0, 1, 2, 3, 4, 5, 5, 2, 9]),
                        scale=rng.choice([rng.uniform(0.1, 2.0), 1.0, 0.99995, 1.0002, 0.1, 2.0, 0.33, 0.77]),
                        w=rng.choice([1, 3, 7, 640, 1280, 1919, 3840, 9000, 16000]),
                        h=rng.choice([1, 2, 5, 480, 721, 1080, 2160, 10001]),
                        upscaling=rng.random() < 0.7, taa=rng.random() < 0.5, msaa=rng.choice([0, 0, 1, 3]),
                        bias=rng.choice([0.0, -0.5, 0.37, 1.0]), mfx_spatial=rng.random() < 0.5,
                        mfx_temporal=rng.random() < 0.4, lo=lo, hi=rng.choice([lo, 1000000, 2000000])))
    return out


def fmt(x):
    text = "%.9g" % float(x)
    if not any(ch in text for ch in ".e"):
        text += ".0"
    return text + "f"


def main():
    rows = []
    for c in cases():
        e = configure(c)
        rows.append("{ \"%s\", %d, %s, %d, %d, %s, %s, %d, %s, %s, %s, %d, %d, %d, %d, %d, %d, %s, %s, %d }," % (
            c["method"], c["mode"], fmt(c["scale"]), c["w"], c["h"], str(c["upscaling"]).lower(),
            str(c["taa"]).lower(), c["msaa"], fmt(c["bias"]), str(c["mfx_spatial"]).lower(),
            str(c["mfx_temporal"]).lower(), c["min"], c["max"],
            e["mode"], e["iw"], e["ih"], e["jitter"], fmt(e["bias"]), str(e["taa"]).lower(), e["msaa"]))
    with open(OUT, "w") as f:
        f.write("// Generated by tools/gen_viewport_3d_buffer_cases.py; do not edit.\n")
        f.write("// method, mode, scale, width, height, upscaling available, TAA, MSAA, user bias, MetalFX spatial,\n")
        f.write("// MetalFX temporal, temporal min and max scale (x 1,000,000) -> effective mode, internal width and\n")
        f.write("// height, jitter phases, mipmap bias, TAA, MSAA.\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
