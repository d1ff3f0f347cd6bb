#!/usr/bin/env python3
# Writes the "area_pairs" seed of the 2D physics server fuzz target: two bodies and two areas
# overlapping, then the area changes that end and remake their pairs (override switched on, area
# monitor callback set, monitorable switched, shape disabled, space set again, layers changed, a
# body freed), with steps and flushes between. The bytes follow the target's operation reader.
import struct
import sys

out = bytearray()


def u8(v):
    out.extend(struct.pack('<B', v))


def f32(v):
    out.extend(struct.pack('<f', v))


def vec(x, y):
    f32(x)
    f32(y)


def step(n=1):
    u8(7); u8(n - 1)


# Shapes: a rectangle (8, 8) and a circle of radius 6.
u8(0); u8(4)
u8(1); u8(0); u8(0); vec(8, 8)
u8(0); u8(3)
u8(1); u8(1); u8(0); f32(6)
# Two bodies, one of each shape, in space 0.
for shape, x in ((0, 0.0), (1, 5.0)):
    u8(2); u8(0)
    u8(3); u8(shape); u8(shape); f32(0); vec(x, 0); u8(0)
# Two areas over them: the first monitorable, the second not.
u8(14); u8(0); vec(3, 3); u8(0); u8(1)
u8(14); u8(1); vec(-3, 0); u8(0); u8(0)
step(2)


def change(area, kind, *rest):
    # Param 0 (gravity override mode) set to 1.0, the area placed at (2, 2), then the change.
    u8(15); u8(0); u8(area); u8(0); u8(0); f32(1.0); f32(0); vec(2, 2); u8(kind)
    for b in rest:
        u8(b)


change(0, 3 | 8)      # area monitor callback on
step()
change(1, 1 | 8)      # monitorable on
step()
change(0, 2 | 8)      # first shape disabled
step()
change(0, 2)          # and enabled again
change(0, 4, 0)       # space set again
step()
u8(9); u8(0)          # first body freed
step()
change(1, 0, 2, 3)    # layer 2, mask 3
change(1, 5)          # body monitor callback cleared
step(3)
sys.stdout.buffer.write(bytes(out))
