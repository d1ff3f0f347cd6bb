#!/usr/bin/env python3
"""Writes the binary token stream fixtures of the QZScript stream reader tests into
tests/data/qzscript/ and the seed corpus of its fuzz target into
tests/fuzz/corpus/qzscript_tokenizer_buffer/, with Python's struct module for the layout and the zstd program for the
compressed payloads; constants go through the independent value encoder of
tools/variant_encoder.py. Run from the repository root: python3 tools/make_qzscript_stream_fixtures.py
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import variant_encoder  # noqa: E402

OUT = os.path.join("tests", "data", "qzscript")
CORPUS = os.path.join("tests", "fuzz", "corpus", "qzscript_tokenizer_buffer")
MASK = 0xB6  # QZScriptTokenizerBuffer::IDENTIFIER_MASK

# Token kinds used below.
TK_ANNOTATION, TK_IDENTIFIER, TK_LITERAL, TK_EQUAL, TK_IF, TK_PASS, TK_VAR = 1, 2, 3, 28, 40, 47, 70
TK_BRACKET_OPEN, TK_BRACKET_CLOSE, TK_COMMA, TK_COLON, TK_CONST_NAN = 73, 74, 79, 84, 94


def identifier(text):
    out = struct.pack("<I", len(text))
    for ch in text:
        out += bytes(b ^ MASK for b in struct.pack("<I", ord(ch)))
    return out


def short_record(kind, line):
    return struct.pack("<BI", kind, line)


def long_record(kind, index, line):
    return struct.pack("<II", kind | 0x80 | (index << 8), line)


def constant(value):
    """A constant in the engine's binary value encoding (tools/variant_encoder.py). Python None,
    int, float and str stand for nil, int, float and String; a tuple is an encoder value."""
    if value is None:
        return variant_encoder.encode(("nil",))
    if isinstance(value, bool):
        return variant_encoder.encode(("bool", value))
    if isinstance(value, int):
        return variant_encoder.encode(("int", value))
    if isinstance(value, float):
        return variant_encoder.encode(("float", value))
    if isinstance(value, str):
        return variant_encoder.encode(("string", value))
    return variant_encoder.encode(value)


def content(identifiers, lines, columns, records, constants=()):
    out = struct.pack("<IIII", len(identifiers), len(constants), len(lines), len(records))
    out += b"".join(identifier(t) for t in identifiers)
    out += b"".join(constant(v) for v in constants)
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
    # "x = [-7, 2.5, 0.1, "text", &"name", ^"a/b:c", null, 5000000000]" on line 1: constants of
    # several types, among them a float that needs 64 bits and one that does not.
    literals = [-7, 2.5, 0.1, "text", ("string_name", "name"), ("node_path", ["a", "b"], ["c"], False), None, 5000000000]
    records = [long_record(TK_IDENTIFIER, 0, 1), short_record(TK_EQUAL, 1), short_record(TK_BRACKET_OPEN, 1)]
    for i in range(len(literals)):
        if i:
            records.append(short_record(TK_COMMA, 1))
        records.append(long_record(TK_LITERAL, i, 1))
    records.append(short_record(TK_BRACKET_CLOSE, 1))
    constants_body = content(["x"], [(0, 1)], [(0, 1)], records, literals)
    files["constants_plain.qzc"] = header(0) + constants_body
    files["constants_zstd.qzc"] = header(len(constants_body)) + zstd_file(constants_body)
    # A stream whose only constant is an object sent in full: refused.
    full_object = variant_encoder.u32(24) + variant_encoder.enc_string("RefCounted") + variant_encoder.u32(0)
    files["constant_full_object.qzc"] = header(0) + struct.pack("<IIII", 0, 1, 0, 0) + full_object
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)

    # Fuzz seeds: the plain and compressed streams above, the one-line "pass" stream, and a
    # stream with an annotation, constants and brackets over two lines.
    os.makedirs(CORPUS, exist_ok=True)
    pass_body = content([], [(0, 1)], [(0, 1)], [short_record(TK_PASS, 1)])
    with_constants = content(
        ["@export", "x"], [(0, 1), (7, 2)], [(0, 1), (7, 5)],
        [long_record(TK_ANNOTATION, 0, 1), short_record(TK_VAR, 1), long_record(TK_IDENTIFIER, 1, 1), short_record(TK_EQUAL, 1),
         short_record(TK_BRACKET_OPEN, 1), long_record(TK_LITERAL, 0, 1), short_record(TK_COMMA, 1),
         long_record(TK_LITERAL, 1, 2), short_record(TK_COMMA, 2), long_record(TK_LITERAL, 2, 2), short_record(TK_CONST_NAN, 2),
         short_record(TK_BRACKET_CLOSE, 2)],
        [-7, "text", None])
    seeds = {
        "if_pass_plain": header(0) + body,
        "if_pass_zstd": header(len(body)) + packed,
        "pass": header(0) + pass_body,
        "constants": header(0) + with_constants,
        "constants_many_types": header(0) + constants_body,
        "empty_content": header(0) + struct.pack("<IIII", 0, 0, 0, 0),
    }
    for name, data in seeds.items():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
