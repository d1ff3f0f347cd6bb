#!/usr/bin/env python3
"""Writes the zip-archive fixtures of tests/data/zip with Python's zipfile, and beside each
archive its entry listing as `unzip -Z1` prints it (the reference the mount is checked against).
Run from the repository root: python3 tools/make_zip_fixtures.py
"""
import os
import subprocess
import zipfile

OUT = os.path.join("tests", "data", "zip")
TEXT = b"".join(b"line %04d of a deflated entry\n" % i for i in range(400))


def archive(name, entries, **kwargs):
    path = os.path.join(OUT, name)
    with zipfile.ZipFile(path, "w", **kwargs) as z:
        for entry_name, data, method in entries:
            info = zipfile.ZipInfo(entry_name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            if entry_name.endswith("/"):
                info.external_attr = 0o40755 << 16
            z.writestr(info, data, compress_type=method)
    listing = subprocess.run(["unzip", "-Z1", path], stdout=subprocess.PIPE, check=False).stdout
    with open(path + ".list", "wb") as f:
        f.write(listing)


def main():
    os.makedirs(OUT, exist_ok=True)
    archive("mixed.zip", [
        ("dir/", b"", zipfile.ZIP_STORED),
        ("dir/x.txt", TEXT, zipfile.ZIP_DEFLATED),
        ("stored.bin", bytes(range(256)) * 8, zipfile.ZIP_STORED),
        ("empty.txt", b"", zipfile.ZIP_DEFLATED),
        ("Readme.TXT", b"read me", zipfile.ZIP_DEFLATED),
        ("bz.txt", TEXT[:1000], zipfile.ZIP_BZIP2),
    ])
    archive("second.ZIP", [("dir/x.txt", b"from the second archive", zipfile.ZIP_DEFLATED)])
    archive("zip64.pcz", [("big/z.txt", TEXT, zipfile.ZIP_DEFLATED)], allowZip64=True)
    # Force the zip64 records even for a small archive.
    path = os.path.join(OUT, "forced64.zip")
    with zipfile.ZipFile(path, "w") as z:
        with z.open(zipfile.ZipInfo("f64.txt", date_time=(2020, 1, 1, 0, 0, 0)), "w", force_zip64=True) as f:
            f.write(b"zip64 entry")
    archive("unsafe.zip", [
        ("../escape.txt", b"bad", zipfile.ZIP_STORED),
        ("/abs.txt", b"bad", zipfile.ZIP_STORED),
        ("a/../../up.txt", b"bad", zipfile.ZIP_STORED),
        ("safe.txt", b"safe", zipfile.ZIP_STORED),
    ])
    # A project in an archive: its settings file and one resource.
    archive("project.zip", [
        ("project.zunar", b"config_version=5\n\n[application]\n\nconfig/name=\"Zipped\"\n", zipfile.ZIP_DEFLATED),
        ("data.txt", b"zip data", zipfile.ZIP_DEFLATED),
    ])
    with open(os.path.join(OUT, "not_a_zip.zip"), "wb") as f:
        f.write(b"PK\x03\x04 this is not really an archive")
    good = open(os.path.join(OUT, "mixed.zip"), "rb").read()
    with open(os.path.join(OUT, "truncated.zip"), "wb") as f:
        f.write(good[: len(good) - 30])


if __name__ == "__main__":
    main()
