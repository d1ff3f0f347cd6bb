#!/usr/bin/env python3
"""Writes the seed corpora of the scene fuzz targets from the documented formats (the general
value encoding: a 32-bit little-endian header holding the type, then the payload padded to four
bytes; the compact remote-call forms; HTTP/1.1 responses). Run from the repository root."""
import gzip
import os
import struct

ROOT = os.path.join("tests", "fuzz", "corpus")

NIL, BOOL, INT, STRING, ARRAY, PACKED_BYTE_ARRAY, PACKED_STRING_ARRAY = 0, 1, 2, 4, 28, 29, 34


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def string_payload(text):
    raw = text.encode()
    return struct.pack("<I", len(raw)) + padded(raw)


def v_nil():
    return struct.pack("<I", NIL)


def v_int(value):
    return struct.pack("<Ii", INT, value)


def v_string(text):
    return struct.pack("<I", STRING) + string_payload(text)


def v_array(items):
    return struct.pack("<II", ARRAY, len(items)) + b"".join(items)


def v_packed_strings(texts):
    return struct.pack("<II", PACKED_STRING_ARRAY, len(texts)) + b"".join(string_payload(t) for t in texts)


def v_packed_bytes(data):
    return struct.pack("<II", PACKED_BYTE_ARRAY, len(data)) + padded(data)


def compact_int(value):
    for modifier, fmt in enumerate(["<b", "<h", "<i", "<q"]):
        try:
            return bytes([INT | (modifier << 6)]) + struct.pack(fmt, value)
        except struct.error:
            continue
    raise ValueError(value)


def main():
    # Remote-call values: a count byte (bit 3: raw), then the values.
    write("multiplayer_decode", "three_values.bin", bytes([3]) + compact_int(5) + bytes([0x81]) + v_string("hi"))
    write("multiplayer_decode", "wide_ints.bin", bytes([4]) + compact_int(300) + compact_int(70000) + compact_int(2**40) + bytes([0x42, 0xFF, 0xFF]))
    write("multiplayer_decode", "raw_bytes.bin", bytes([1 | 8]) + b"\x01\x02\x03")
    write("multiplayer_decode", "array_of_values.bin", bytes([1]) + v_array([v_int(1), v_string("x"), v_nil()]))
    write("multiplayer_decode", "too_few.bin", bytes([2]) + compact_int(1))
    write("multiplayer_decode", "bad_type.bin", bytes([1, 0x27]))
    write("multiplayer_decode", "cut_int.bin", bytes([1, 0x82, 1, 2, 3]))

    # Saved preloader forms: [names, resources].
    write("resource_preloader_set", "two.bin", v_array([v_packed_strings(["b", "a"]), v_array([v_nil(), v_nil()])]))
    write("resource_preloader_set", "repeated.bin", v_array([v_packed_strings(["x", "x", "y"]), v_array([v_nil(), v_nil(), v_int(3)])]))
    write("resource_preloader_set", "mismatch.bin", v_array([v_packed_strings(["a"]), v_array([])]))
    write("resource_preloader_set", "one_element.bin", v_array([v_packed_strings([])]))
    write("resource_preloader_set", "names_as_array.bin", v_array([v_array([v_string("q"), v_int(1)]), v_array([v_nil(), v_nil()])]))
    write("resource_preloader_set", "not_an_array.bin", v_packed_bytes(b"abc"))

    # HTTP responses: piece size byte, switches (bit 0 gzip, bit 1 limit, bit 2 POST, bits 6-7
    # redirects), limit byte, then the answer of every connection.
    def http(piece, switches, limit, text):
        return bytes([piece, switches, limit]) + text

    body = b"hello world"
    write("http_request_steps", "plain.bin", http(0, 1, 0, b"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n" + body))
    write("http_request_steps", "chunked.bin", http(0, 1, 0, b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"))
    write("http_request_steps", "close.bin", http(1, 1, 0, b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body))
    zipped = gzip.compress(body * 50)
    write("http_request_steps", "gzip.bin", http(0, 1, 0, b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(zipped) + zipped))
    bomb = gzip.compress(bytes(200000))
    write("http_request_steps", "gzip_limit.bin", http(0, 1 | 2, 3, b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(bomb) + bomb))
    write("http_request_steps", "bad_gzip.bin", http(0, 1, 0, b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 8\r\n\r\nnotgzip!"))
    write("http_request_steps", "redirect_loop.bin", http(0, 0x81, 0, b"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"))
    write("http_request_steps", "redirect_bad.bin", http(0, 0x41, 0, b"HTTP/1.1 301 Moved\r\nLocation: httpx://bad\r\nContent-Length: 3\r\n\r\n3xx"))
    write("http_request_steps", "post_303.bin", http(0, 0x45, 0, b"HTTP/1.1 303 See Other\r\nLocation: http://other.invalid:8080/y\r\nContent-Length: 0\r\n\r\n"))
    write("http_request_steps", "huge_length.bin", http(0, 1, 0, b"HTTP/1.1 200 OK\r\nContent-Length: 3221225472\r\n\r\n" + body))
    write("http_request_steps", "empty.bin", http(0, 1, 0, b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"))
    write("http_request_steps", "garbage.bin", http(0, 1, 0, b"\x00\xffnot http at all\r\n\r\n"))


if __name__ == "__main__":
    main()
