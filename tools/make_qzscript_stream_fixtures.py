#!/usr/bin/env python3
"""Writes the binary token stream fixtures of the QZScript stream reader tests into
tests/data/qzscript/ and the seed corpus of its fuzz target into
tests/fuzz/corpus/qzscript_tokenizer_buffer/, with Python's struct module for the layout and the zstd program for the
compressed payloads. Run from the repository root: python3 tools/make_qzscript_stream_fixtures.py
"""
import os
import struct
import subprocess
import tempfile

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
    """The stand-in value form the tests and the fuzz target decode: 0 nil, 2 int, 4 string."""
    if value is None:
        return struct.pack("<I", 0)
    if isinstance(value, int):
        return struct.pack("<Iq", 2, value)
    data = value.encode("utf-8")
    return struct.pack("<II", 4, len(data)) + data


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
        "empty_content": header(0) + struct.pack("<IIII", 0, 0, 0, 0),
    }
    for name, data in seeds.items():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
