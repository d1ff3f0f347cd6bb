#!/usr/bin/env python3
"""Writes the binary token stream fixtures of the QZScript stream reader tests into
tests/data/qzscript/, with Python's struct module for the layout and the zstd program for the
compressed payloads. Run from the repository root: python3 tools/make_qzscript_stream_fixtures.py
"""
import os
import struct
import subprocess
import tempfile

OUT = os.path.join("tests", "data", "qzscript")
MASK = 0xB6  # QZScriptTokenizerBuffer::IDENTIFIER_MASK

# Token kinds used below.
TK_IDENTIFIER, TK_IF, TK_PASS, TK_COLON = 2, 40, 47, 84


def identifier(text):
    out = struct.pack("<I", len(text))
    for ch in text:
        out += bytes(b ^ MASK for b in struct.pack("<I", ord(ch)))
    return out


def short_record(kind, line):
    return struct.pack("<BI", kind, line)


def long_record(kind, index, line):
    return struct.pack("<II", kind | 0x80 | (index << 8), line)


def content(identifiers, lines, columns, records):
    out = struct.pack("<IIII", len(identifiers), 0, len(lines), len(records))
    out += b"".join(identifier(t) for t in identifiers)
    out += b"".join(struct.pack("<II", i, l) for i, l in lines)
    out += b"".join(struct.pack("<II", i, c) for i, c in columns)
    out += b"".join(records)
    return out


def header(size):
    return b"QZSC" + struct.pack("<II", 101, size)


def zstd(data):
    """Compressed from standard input: the frame does not declare its content size."""
    return subprocess.run(["zstd", "-19", "-q", "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout


def zstd_file(data):
    """Compressed from a file: the frame declares its content size."""
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
    try:
        return subprocess.run(["zstd", "-19", "-q", "-c", f.name], stdout=subprocess.PIPE, check=True).stdout
    finally:
        os.unlink(f.name)


def main():
    os.makedirs(OUT, exist_ok=True)
    # "if a:" on line 1 and "pass" indented by 4 on line 2.
    body = content(["a"], [(0, 1), (3, 2)], [(0, 1), (3, 5)],
                   [short_record(TK_IF, 1), long_record(TK_IDENTIFIER, 0, 1), short_record(TK_COLON, 1), short_record(TK_PASS, 2)])
    packed = zstd_file(body)
    streamed = zstd(body)
    files = {
        "if_pass_plain.qzc": header(0) + body,
        "if_pass_zstd.qzc": header(len(body)) + packed,
        "if_pass_zstd_size_plus_one.qzc": header(len(body) + 1) + packed,
        "if_pass_zstd_size_minus_one.qzc": header(len(body) - 1) + packed,
        "if_pass_zstd_streamed.qzc": header(len(body)) + streamed,
        "if_pass_zstd_streamed_size_plus_one.qzc": header(len(body) + 1) + streamed,
    }
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
