#!/usr/bin/env python3
# Writes tests/data/string/optimized_translation_tables.inc: compiled catalogue tables (slot table,
# buckets, text bytes) built here from a list of messages, with the expected look-ups. The tables
# follow the compiled catalogue's layout: a source text's slot is its first hash modulo the slot
# count; a slot holds the word position of its bucket in the bucket table or 0xFFFFFFFF; a bucket is
# [count, seed, then per element: second hash, text offset, stored size, plain size]; the seed is
# chosen so that the bucket's second hashes differ; a text is stored compressed with the fixed
# codebook when that is shorter, else as it is.
#
#   python3 tools/gen_optimized_translation_fixture.py > tests/data/string/optimized_translation_tables.inc

PRIME = 0x01000193

# Code b decodes to entry b; 254 announces one literal byte and 255 a run of up to 256.
CODEBOOK = [
    " ", "the", "e", "t", "a", "of", "o", "and", "i", "n", "s", "e ", "r", " th", " t", "in", "he", "th",
    "h", "he ", "to", "\r\n", "l", "s ", "d", " a", "an", "er", "c", " o", "d ", "on", " of", "re", "of ",
    "t ", ", ", "is", "u", "at", "   ", "n ", "or", "which", "f", "m", "as", "it", "that", "\n", "was",
    "en", "  ", " w", "es", " an", " i", "\r", "f ", "g", "p", "nd", " s", "nd ", "ed ", "w", "ed",
    "http://", "for", "te", "ing", "y ", "The", " c", "ti", "r ", "his", "st", " in", "ar", "nt", ",",
    " to", "y", "ng", " h", "with", "le", "al", "to ", "b", "ou", "be", "were", " b", "se", "o ", "ent",
    "ha", "ng ", "their", "\"", "hi", "from", " f", "in ", "de", "ion", "me", "v", ".", "ve", "all", "re ",
    "ri", "ro", "is ", "co", "f t", "are", "ea", ". ", "her", " m", "er ", " p", "es ", "by", "they", "di",
    "ra", "ic", "not", "s, ", "d t", "at ", "ce", "la", "h ", "ne", "as ", "tio", "on ", "n t", "io", "we",
    " a ", "om", ", a", "s o", "ur", "li", "ll", "ch", "had", "this", "e t", "g ", "e\r\n", " wh", "ere",
    " co", "e o", "a ", "us", " d", "ss", "\n\r\n", "\r\n\r", "=\"", " be", " e", "s a", "ma", "one",
    "t t", "or ", "but", "el", "so", "l ", "e s", "s,", "no", "ter", " wa", "iv", "ho", "e a", " r", "hat",
    "s t", "ns", "ch ", "wh", "tr", "ut", "/", "have", "ly ", "ta", " ha", " on", "tha", "-", " l", "ati",
    "en ", "pe", " re", "there", "ass", "si", " fo", "wa", "ec", "our", "who", "its", "z", "fo", "rs", ">",
    "ot", "un", "<", "im", "th ", "nc", "ate", "><", "ver", "ad", " we", "ly", "ee", " n", "id", " cl",
    "ac", "il", "</", "rt", " wi", "div", "e, ", " it", "whi", " ma", "ge", "x", "e c", "men", ".com",
]

MESSAGES = [
    ("Hello", "Hallo"),
    ("The house", "the house and the garden"),
    ("Open the file", "Öffne die Datei"),
    ("Quit", "Beenden"),
    ("Save as...", "Speichern unter..."),
    ("Settings", "Einstellungen für this and that, with the other one"),
    ("Volume", "Lautstärke"),
    ("Cancel", "Abbrechen"),
    ("Are you sure?", "Bist du sicher?"),
    ("Loading", "Laden..."),
    ("Chinese", "中文"),
    ("Empty", ""),
    ("http", "http://example.com/index.html"),
    ("x", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
          "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"),
    ("Größe", "Size in bytes"),
]
MISSING = ["Nope", "hello", "", "The  house"]


def fnv(seed, data):
    d = PRIME if seed == 0 else seed
    for b in data:
        d = ((d * PRIME) & 0xFFFFFFFF) ^ b
    return d


def compress(data):
    out = bytearray()
    literals = bytearray()

    def flush():
        nonlocal literals
        while literals:
            run = literals[:256]
            literals = literals[256:]
            if len(run) == 1:
                out.extend([254, run[0]])
            else:
                out.extend([255, len(run) - 1])
                out.extend(run)

    i = 0
    while i < len(data):
        best = -1
        best_len = 0
        for code, entry in enumerate(CODEBOOK):
            e = entry.encode("latin-1")
            if len(e) > best_len and data.startswith(e, i):
                best, best_len = code, len(e)
        if best >= 0:
            flush()
            out.append(best)
            i += best_len
        else:
            literals.append(data[i])
            i += 1
    flush()
    return bytes(out)


def decompress(data):
    out = bytearray()
    i = 0
    while i < len(data):
        if data[i] == 254:
            out.append(data[i + 1])
            i += 2
        elif data[i] == 255:
            n = data[i + 1] + 1
            out.extend(data[i + 2:i + 2 + n])
            i += n + 2
        else:
            out.extend(CODEBOOK[data[i]].encode("latin-1"))
            i += 1
    return bytes(out)


def build(messages, slots):
    buckets = [[] for _ in range(slots)]
    for source, text in messages:
        s = source.encode("utf-8")
        buckets[fnv(0, s) % slots].append((s, text.encode("utf-8")))
    hash_table = []
    bucket_table = []
    strings = bytearray()
    for bucket in buckets:
        if not bucket:
            hash_table.append(0xFFFFFFFF)
            continue
        seed = 1
        while len({fnv(seed, s) for s, _ in bucket}) != len(bucket):
            seed += 1
        hash_table.append(len(bucket_table))
        bucket_table.extend([len(bucket), seed])
        for s, text in bucket:
            packed = compress(text)
            assert decompress(packed) == text
            stored = packed if len(packed) < len(text) else text
            bucket_table.extend([fnv(seed, s), len(strings), len(stored), len(text)])
            strings.extend(stored)
    return hash_table, bucket_table, bytes(strings)


def signed(words):
    return [w - (1 << 32) if w >= (1 << 31) else w for w in words]


def c_bytes(text):
    return '"' + "".join("\\x%02x" % b for b in text.encode("utf-8")) + '"'


def main():
    hash_table, bucket_table, strings = build(MESSAGES, 2 * len(MESSAGES) + 1)
    # The fixture must hold both compressed texts and texts stored as they are.
    sizes = [(bucket_table[i + 2], bucket_table[i + 3]) for h in hash_table if h != 0xFFFFFFFF
             for i in range(h + 2, h + 2 + 4 * bucket_table[h], 4)]
    assert any(a != b for a, b in sizes) and any(a == b for a, b in sizes)
    w = print
    w("// Generated by tools/gen_optimized_translation_fixture.py; do not edit.")
    w("static const int32_t optimized_hash_table[] = { %s };" % ", ".join(map(str, signed(hash_table))))
    w("static const int32_t optimized_bucket_table[] = { %s };" % ", ".join(map(str, signed(bucket_table))))
    w("static const uint8_t optimized_strings[] = { %s };" % ", ".join(map(str, strings)))
    w("// Source text, expected translation (UTF-8).")
    w("static const char *const optimized_messages[][2] = {")
    for source, text in MESSAGES:
        w("\t{ %s, %s }," % (c_bytes(source), c_bytes(text)))
    w("};")
    w("static const char *const optimized_missing[] = { %s };" % ", ".join(c_bytes(m) for m in MISSING))


if __name__ == "__main__":
    main()
