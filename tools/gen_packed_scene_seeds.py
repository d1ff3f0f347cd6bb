#!/usr/bin/env python3
"""Writes the seed corpus of the packed-scene dictionary fuzz target.

Each seed is one value in the engine's binary value encoding (written by debugger_wire.encode):
a scene dictionary with the keys "names", "variants", "node_count", "nodes", "conn_count",
"conns", "version" and optionally "node_ids" and "base_scene". A node record in "nodes" is
parent, owner, type, name word (name index in the low 18 bits, index + 1 above them), instance,
property count, (name, value) pairs, group count, group name indices. A connection record in
"conns" is from, to, signal, method, flags, bind count, bind value indices and, from version 3,
the unbind count. The seeds cover every version, the largest stored child index, cut records,
indices out of range, negative counts and a base scene that is no scene.
Usage: tools/gen_packed_scene_seeds.py tests/fuzz/corpus/packed_scene_bundle
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debugger_wire import PackedInt32, PackedStrings, encode  # noqa: E402


def node(parent, owner, type_idx, name, index=-1, instance=-1, props=(), groups=()):
    word = name | ((index + 1) << 18 if 0 <= index < 0x3FFF else 0)
    word = word - (1 << 32) if word >= 1 << 31 else word  # stored as a signed 32-bit word
    out = [parent, owner, type_idx, word, instance, len(props)]
    for n, v in props:
        out += [n, v]
    return out + [len(groups)] + list(groups)


def conn(src, dst, signal, method, flags=2, binds=(), unbinds=0, version=3):
    out = [src, dst, signal, method, flags, len(binds)] + list(binds)
    return out + ([unbinds] if version >= 3 else [])


def scene(names, variants, nodes, conns=(), version=3, node_count=None, conn_count=None, extra=None):
    flat_nodes = [w for n in nodes for w in n]
    flat_conns = [w for c in conns for w in c]
    d = {
        "names": PackedStrings(names),
        "variants": list(variants),
        "node_count": len(nodes) if node_count is None else node_count,
        "nodes": PackedInt32(flat_nodes),
        "conn_count": len(conns) if conn_count is None else conn_count,
        "conns": PackedInt32(flat_conns),
        "version": version,
    }
    d.update(extra or {})
    return d


NAMES = ["Root", "Node", "A", "B", "editor_description", "g", "renamed", "queue_free"]
ROOT = node(-1, -1, 1, 0)


def seeds():
    yield "lone_node", scene(["Root", "Node"], [], [ROOT])
    yield "children_groups_properties", scene(NAMES, ["note"], [
        ROOT,
        node(0, 0, 1, 2, props=[(4, 0)], groups=[5]),
        node(1, 0, 1, 3, index=0),
    ], extra={"node_ids": PackedInt32([11, 12, 13])})
    for version in (1, 2, 3):
        yield "connection_v%d" % version, scene(NAMES, [4], [ROOT, node(0, 0, 1, 2)], [
            conn(1, 0, 6, 7, binds=[0], unbinds=1 if version >= 3 else 0, version=version)
        ], version=version)
    yield "index_16382", scene(NAMES, [], [ROOT, node(0, 0, 1, 2, index=16382)])
    yield "index_16383", scene(NAMES, [], [ROOT, node(0, 0, 1, 2, index=16383)])
    full = scene(NAMES, [], [ROOT, node(0, 0, 1, 2)])
    cut = dict(full)
    cut["nodes"] = PackedInt32(list(full["nodes"])[:-3])
    yield "cut_node_record", cut
    yield "cut_connection_record", scene(NAMES, [], [ROOT, node(0, 0, 1, 2)], [[1, 0, 6]], conn_count=1)
    yield "bad_type_index", scene(NAMES, [], [ROOT, node(0, 0, 99, 2)])
    yield "bad_name_index", scene(NAMES, [], [ROOT, node(0, 0, 1, 99)])
    yield "bad_parent_index", scene(NAMES, [], [ROOT, node(5, 0, 1, 2)])
    yield "bad_signal_index", scene(NAMES, [], [ROOT, node(0, 0, 1, 2)], [conn(1, 0, 60, 7)])
    yield "bad_bind_index", scene(NAMES, [], [ROOT, node(0, 0, 1, 2)], [conn(1, 0, 6, 7, binds=[9])])
    yield "negative_counts", scene(NAMES, [], [ROOT], node_count=-1, conn_count=-2)
    yield "negative_property_count", scene(NAMES, [], [[-1, -1, 1, 0, -1, -5, 0]])
    yield "base_scene_not_a_scene", scene(NAMES, ["text"], [node(-1, -1, 0x7FFFFFFF, 0)], extra={"base_scene": 0})
    yield "instance_not_a_scene", scene(NAMES, [3], [ROOT, node(0, 0, 0x7FFFFFFF, 2, instance=0)])
    yield "placeholder_instance", scene(NAMES, ["res://later.zscn"], [ROOT, node(0, 0, 0x7FFFFFFF, 2, instance=0x40000000)])
    yield "version_too_new", scene(NAMES, [], [ROOT], version=4)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for name, value in seeds():
        with open(os.path.join(out_dir, name + ".bin"), "wb") as f:
            f.write(encode(value))


if __name__ == "__main__":
    main()
