#!/usr/bin/env python3
"""Expected results of String methods called by name, computed with Python's standard library
where its rules and the engine's agree: str.find/rfind/count/split/rsplit, hashlib, codecs,
urllib.parse and xml.sax.saxutils. Writes tests/data/string/string_method_oracle.tsv, read by
tests/core/variant/test_variant_call_string_oracle.cpp.

Where the rules differ, the inputs are kept inside the common ground: non-empty needles and
delimiters, start positions from 0, case folding on texts whose letters map one to one, upper-case
percent escapes, and only the five named XML entities.

Line format (tab separated): method, base text, arguments..., "=>", result. Texts are written as
hexadecimal code points separated by '.', the empty text as '-'; typed fields are 's:' text,
'i:' integer, 'b:' 0 or 1, 'y:' bytes in hex, 'a:' texts separated by ','.
"""

import codecs
import hashlib
import os
import random
import urllib.parse
import xml.sax.saxutils

OUT = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "string", "string_method_oracle.tsv")


def text(s):
    return ".".join("%x" % ord(c) for c in s) if s else "-"


def s(v):
    return "s:" + text(v)


def i(v):
    return "i:%d" % v


def b(v):
    return "b:%d" % int(v)


def y(v):
    return "y:" + (v.hex() if v else "-")


def a(v):
    return "a:" + ",".join(text(x) for x in v) if v else "a:"


rows = []


def row(method, base, args, result):
    rows.append("\t".join([method, text(base)] + args + ["=>", result]))


rng = random.Random(22)


def random_text(alphabet, low, high):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(low, high)))


# Texts whose upper and lower case map one to one (ASCII and Latin-1 letters, Greek, Cyrillic).
CASE_ALPHABET = "abAB,;. éÉxyzΩωДд"
SEARCH_ALPHABET = "ab,;. é€😀"

# ---- Searches. Needles are cut from the base or drawn from the alphabet.
for _ in range(300):
    base = random_text(SEARCH_ALPHABET, 0, 14)
    if base and rng.random() < 0.6:
        start = rng.randint(0, len(base) - 1)
        needle = base[start:start + rng.randint(1, 3)]
    else:
        needle = random_text(SEARCH_ALPHABET, 1, 2)
    row("find", base, [s(needle)], i(base.find(needle)))
    frm = rng.randint(0, len(base) + 2)
    row("find", base, [s(needle), i(frm)], i(base.find(needle, frm)))
    row("contains", base, [s(needle)], b(needle in base))
    row("rfind", base, [s(needle)], i(base.rfind(needle)))
    if len(base) >= len(needle):
        frm = rng.randint(0, len(base) - len(needle))
        row("rfind", base, [s(needle), i(frm)], i(base.rfind(needle, 0, frm + len(needle))))
    row("count", base, [s(needle)], i(base.count(needle)))
    frm = rng.randint(0, len(base))
    row("count", base, [s(needle), i(frm)], i(base.count(needle, frm)))
    if base:
        to = rng.randint(1, len(base))
        frm = rng.randint(0, to)
        row("count", base, [s(needle), i(frm), i(to)], i(base.count(needle, frm, to)))
    row("begins_with", base, [s(needle)], b(base.startswith(needle)))
    row("ends_with", base, [s(needle)], b(base.endswith(needle)))

for _ in range(150):
    base = random_text(CASE_ALPHABET, 0, 12)
    needle = random_text(CASE_ALPHABET, 1, 2)
    lower_base, lower_needle = base.lower(), needle.lower()
    row("findn", base, [s(needle)], i(lower_base.find(lower_needle)))
    row("containsn", base, [s(needle)], b(lower_needle in lower_base))
    row("rfindn", base, [s(needle)], i(lower_base.rfind(lower_needle)))
    row("countn", base, [s(needle)], i(lower_base.count(lower_needle)))
    row("to_lower", base, [], s(base.lower()))
    row("to_upper", base, [], s(base.upper()))

# ---- Splitting at non-empty delimiters.
for _ in range(200):
    base = random_text("ab,;é😀", 0, 12)
    delim = rng.choice([",", ";", ",;", "a", "😀"])
    maxsplit = rng.choice([0, 0, 1, 2, 3])
    py_max = maxsplit if maxsplit > 0 else -1
    row("split", base, [s(delim)], a(base.split(delim)))
    row("split", base, [s(delim), b(True), i(maxsplit)], a(base.split(delim, py_max)))
    row("split", base, [s(delim), b(False)], a([f for f in base.split(delim) if f]))
    row("rsplit", base, [s(delim), b(True), i(maxsplit)], a(base.rsplit(delim, py_max)))
    row("rsplit", base, [s(delim), b(False)], a([f for f in base.rsplit(delim) if f]))
    row("get_slice_count", base, [s(delim)], i(len(base.split(delim)) if base else 0))

# ---- Digests and encodings of scalar values (no surrogates).
DIGEST_TEXTS = ["", "a", "abc", "The quick brown fox jumps over the lazy dog", "é€😀", "x" * 200,
                "\t\n line", "日本語のテキスト"]
for _ in range(30):
    DIGEST_TEXTS.append(random_text("az09 é€😀\u0100\U0010FFFF", 0, 40))
for t in DIGEST_TEXTS:
    data = t.encode("utf-8")
    row("md5_text", t, [], s(hashlib.md5(data).hexdigest()))
    row("sha1_text", t, [], s(hashlib.sha1(data).hexdigest()))
    row("sha256_text", t, [], s(hashlib.sha256(data).hexdigest()))
    row("md5_buffer", t, [], y(hashlib.md5(data).digest()))
    row("sha1_buffer", t, [], y(hashlib.sha1(data).digest()))
    row("sha256_buffer", t, [], y(hashlib.sha256(data).digest()))
    row("to_utf8_buffer", t, [], y(codecs.encode(t, "utf-8")))
    row("to_utf16_buffer", t, [], y(codecs.encode(t, "utf-16-le")))
    row("to_wchar_buffer", t, [], y(codecs.encode(t, "utf-16-le")))
    row("to_utf32_buffer", t, [], y(codecs.encode(t, "utf-32-le")))
    if all(ord(c) < 128 for c in t):
        row("to_ascii_buffer", t, [], y(t.encode("ascii")))

# ---- URI: encoding keeps letters, digits and "-._~"; decoding with upper-case escapes only.
URI_ALPHABET = "aZ09 -._~/+%?&=é€😀:@#"
for _ in range(120):
    t = random_text(URI_ALPHABET, 0, 12)
    row("uri_encode", t, [], s(urllib.parse.quote(t, safe="~")))
    encoded = urllib.parse.quote(t, safe="~")
    row("uri_decode", encoded, [], s(urllib.parse.unquote(encoded)))
    plus = encoded.replace("%20", "+")
    row("uri_decode", plus, [], s(urllib.parse.unquote_plus(plus)))
    row("uri_file_decode", plus, [], s(urllib.parse.unquote(plus)))

# ---- XML: escaping, and unescaping the five named entities.
XML_ALPHABET = "ab<>&'\" é;#"
QUOTES = {"'": "&apos;", '"': "&quot;"}
UNQUOTES = {"&apos;": "'", "&quot;": '"'}
for _ in range(120):
    t = random_text(XML_ALPHABET, 0, 12)
    row("xml_escape", t, [], s(xml.sax.saxutils.escape(t)))
    row("xml_escape", t, [b(True)], s(xml.sax.saxutils.escape(t, QUOTES)))
    escaped = xml.sax.saxutils.escape(t, QUOTES)
    row("xml_unescape", escaped, [], s(xml.sax.saxutils.unescape(escaped, UNQUOTES)))

with open(OUT, "w", encoding="utf-8") as f:
    f.write("# Generated by tools/gen_string_method_oracle.py: method, base, arguments, =>, result.\n")
    for r in rows:
        f.write(r + "\n")
print("%d rows" % len(rows))
