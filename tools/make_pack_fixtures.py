#!/usr/bin/env python3
"""Writes the resource-pack fixtures of tests/data/packs from the published pack layout.

Every pack holds known files so the tests can compare bytes. Encrypted parts use AES-256-CFB
through `openssl enc` with the all-zero key the default build decrypts with. Run from the
repository root: python3 tools/make_pack_fixtures.py
"""
import hashlib
import os
import struct
import subprocess

OUT = os.path.join("tests", "data", "packs")
MAGIC = b"QZPC"
KEY_HEX = "00" * 32
FILES = [("a/b.txt", b"hello from a/b\n"), ("root.txt", b"root file"), ("c/d/e.bin", bytes(range(256)) * 3)]


def aes_stream(plain, iv=bytes(range(16))):
    """The encrypted-file layout without its magic: MD5, length, IV, ciphertext (zero padded)."""
    padded = plain + b"\0" * ((16 - len(plain) % 16) % 16)
    cipher = subprocess.run(["openssl", "enc", "-aes-256-cfb", "-K", KEY_HEX, "-iv", iv.hex(), "-nopad"],
                            input=padded, stdout=subprocess.PIPE, check=True).stdout
    return hashlib.md5(plain).digest() + struct.pack("<Q", len(plain)) + iv + cipher


def entry(path, offset, size, md5, flags, pad=True):
    p = path.encode()
    if pad:
        p += b"\0" * ((4 - len(p) % 4) % 4)
    return struct.pack("<I", len(p)) + p + struct.pack("<QQ", offset, size) + md5 + struct.pack("<I", flags)


def pack(version=4, flags=2, files=FILES, enc_entries=False, enc_dir=False, salt=None, major=4, minor=7,
         patch=2, prefix=b"", extra_entries=(), count=None):
    """A whole pack; prefix bytes come before it in the file (for offsets and version 2 bases)."""
    if enc_dir:
        flags |= 1
    data = b""
    records = []
    header_size = 104 if version >= 3 else 96
    base_rel = header_size
    for path, content in files:
        stored = aes_stream(content) if enc_entries else content
        records.append((path, len(data), len(content), hashlib.md5(content).digest(), 1 if enc_entries else 0))
        data += stored
    directory = b"".join(entry(*r) for r in records) + b"".join(extra_entries)
    n = len(records) + len(extra_entries) if count is None else count
    if enc_dir:
        directory = aes_stream(directory)
    if version >= 3:
        dir_rel = base_rel + len(data)
        reserved = (salt.ljust(32, b"\0") + b"\0" * 32) if salt is not None else b"\0" * 64
        head = MAGIC + struct.pack("<IIIIIQQ", version, major, minor, patch, flags, base_rel, dir_rel) + reserved
        return prefix + head + data + struct.pack("<I", n) + directory
    # Version 2: the directory follows the header, then the data; a file base without flag 2 is
    # absolute in the file.
    dir_bytes = struct.pack("<I", n) + directory
    base = header_size + len(dir_bytes)
    if not flags & 2:
        base += len(prefix)
    head = MAGIC + struct.pack("<IIIIIQ", version, major, minor, patch, flags, base) + b"\0" * 64
    return prefix + head + dir_bytes + data


def write(name, content):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(content)


def main():
    os.makedirs(OUT, exist_ok=True)
    write("v4.pck", pack())
    write("v3.pck", pack(version=3, flags=0))
    write("v2_absolute.pck", pack(version=2, flags=0, prefix=b"PREFIX--"))
    write("v2_relative.pck", pack(version=2, flags=2, prefix=b"PREFIX--"))
    write("engine_4_7_99.pck", pack(patch=99))
    write("engine_3_9.pck", pack(major=3, minor=9))
    write("engine_4_8.pck", pack(minor=8, patch=0))
    write("engine_5_0.pck", pack(major=5, minor=0, patch=0))
    write("version_5.pck", pack(version=5))
    write("version_1.pck", pack(version=1))
    write("enc_entries.pck", pack(enc_entries=True))
    write("enc_dir.pck", pack(enc_dir=True))
    write("empty.pck", pack(files=[]))
    # Paths stored with and without fill, with "res://", and a removal followed by a re-add.
    # "res://ab.png" stored with length 12 and no fill, and with length 16 and four zero bytes.
    head = MAGIC + struct.pack("<IIIIIQQ", 4, 4, 7, 2, 2, 104, 106) + b"\0" * 64
    md5 = hashlib.md5(b"XY").digest()
    write("path_unfilled.pck", head + b"XY" + struct.pack("<I", 1) + entry("res://ab.png", 0, 2, md5, 0, pad=False))
    filled = struct.pack("<I", 16) + b"res://ab.png" + b"\0" * 4 + struct.pack("<QQ", 0, 2) + md5 + struct.pack("<I", 0)
    write("path_filled.pck", head + b"XY" + struct.pack("<I", 1) + filled)
    write("removal.pck", pack(files=[("x.txt", b"first")],
                              extra_entries=[entry("x.txt", 0, 0, b"\0" * 16, 2), entry("x.txt", 0, 5, hashlib.md5(b"first").digest(), 0)]))
    write("removal_only.pck", pack(files=[], extra_entries=[entry("root.txt", 0, 0, b"\0" * 16, 2)]))
    # Sparse packs: the data of each entry is a file of the resource root.
    write("sparse.pck", pack(flags=2 | 4, files=[("s/plain.txt", b"sparse plain")]))
    write("sparse_salted.pck", pack(flags=2 | 4, enc_dir=True, salt=b"0123456789abcdef0123456789abcdef", files=[("s/salted.txt", b"sparse salted")]))
    write("v3_sparse_encdir.pck", pack(version=3, flags=2 | 4, enc_dir=True, salt=b"ignored-salt", files=[("s/plain.txt", b"sparse plain")]))
    # Unsafe entry paths are refused, the safe neighbour stays.
    write("unsafe_paths.pck", pack(files=[("../escape.txt", b"bad"), ("/abs.txt", b"bad"), ("", b"bad"), ("ok.txt", b"ok"), ("a/../../up.txt", b"bad")]))
    # Damaged packs: nothing may register.
    good = pack()
    write("bad_magic.pck", b"QZPX" + good[4:])
    write("truncated_header.pck", good[:30])
    write("truncated_directory.pck", good[:-20])
    write("huge_count.pck", pack(count=0xFFFFFFFF))
    write("count_past_end.pck", pack(count=len(FILES) + 1))
    write("bad_data_offset.pck", pack(files=[("ok.txt", b"ok")], extra_entries=[entry("far.txt", 1 << 40, 10, b"\0" * 16, 0)]))
    write("huge_path_length.pck", pack(files=[], extra_entries=[struct.pack("<I", 0xFFFFFFF0) + b"abcd"], count=1))
    write("dir_offset_past_end.pck", MAGIC + struct.pack("<IIIIIQQ", 4, 4, 7, 2, 2, 104, 1 << 50) + b"\0" * 64)
    # A pack appended to another file behind the 12-byte trailer, and one after a prefix whose
    # offset the caller names.
    exe = b"\x7fELF-not-really-an-executable" * 10
    write("appended.bin", exe + good + struct.pack("<Q", len(good)) + MAGIC)
    write("appended_bad_length.bin", exe + good + struct.pack("<Q", 1 << 60) + MAGIC)
    write("offset.bin", b"0123456789" + good)
    write_delta_fixtures()


def zstd_patch(old, new, *flags):
    """A delta patch: "QZDL", version 1 and the frame of `zstd --patch-from` (old as prefix)."""
    tmp = os.path.join(OUT, "tmp")
    os.makedirs(tmp, exist_ok=True)
    with open(os.path.join(tmp, "old"), "wb") as f:
        f.write(old)
    with open(os.path.join(tmp, "new"), "wb") as f:
        f.write(new)
    subprocess.run(["zstd", "-q", "-f", *flags, "--patch-from=" + os.path.join(tmp, "old"), os.path.join(tmp, "new"),
                    "-o", os.path.join(tmp, "patch")], check=True)
    with open(os.path.join(tmp, "patch"), "rb") as f:
        frame = f.read()
    for name in ("old", "new", "patch"):
        os.remove(os.path.join(tmp, name))
    os.rmdir(tmp)
    return b"QZDL\x01" + frame


DELTA_V1 = b"The first version of the text, " * 40
DELTA_V2 = DELTA_V1.replace(b"first", b"second") + b"with an appended tail"
DELTA_V3 = DELTA_V2[100:] + b"third"


def write_delta_fixtures():
    """A base pack holding d.txt and patch packs over it; the expected results go beside them."""
    write("delta_base.pck", pack(files=[("d.txt", DELTA_V1)]))
    p12 = zstd_patch(DELTA_V1, DELTA_V2)
    p23 = zstd_patch(DELTA_V2, DELTA_V3)
    write("delta_v1_v2.qzdl", p12)
    write("delta_v2_v3.qzdl", p23)
    write("delta_v1.txt", DELTA_V1)
    write("delta_v2.txt", DELTA_V2)
    write("delta_v3.txt", DELTA_V3)
    write("delta_no_size.qzdl", zstd_patch(DELTA_V1, DELTA_V2, "--no-content-size"))

    def delta_pack(patches):
        data = b"".join(patches)
        entries = []
        offset = 0
        for patch in patches:
            entries.append(entry("d.txt", offset, len(patch), hashlib.md5(patch).digest(), 4))
            offset += len(patch)
        head = MAGIC + struct.pack("<IIIIIQQ", 4, 4, 7, 2, 2, 104, 104 + len(data)) + b"\0" * 64
        return head + data + struct.pack("<I", len(entries)) + b"".join(entries)

    write("delta_patch_one.pck", delta_pack([p12]))
    write("delta_patch_two.pck", delta_pack([p12, p23]))
    write("delta_patch_bad_second.pck", delta_pack([p12, b"QZDL\x02" + p23[5:]]))
    write("delta_only_new_name.pck", delta_pack([p12]).replace(b"d.txt", b"n.txt"))


if __name__ == "__main__":
    main()
