#!/bin/sh
# Compiles the PO test catalogues into the MO fixtures the loader tests read, with GNU msgfmt
# (package gettext): little-endian as usual, and one big-endian copy the loader must refuse.
set -e
dir="$(dirname "$0")/../tests/data/translation_po"
msgfmt --endianness=little -o "$dir/catalogue.mo" "$dir/catalogue.po"
msgfmt --endianness=big -o "$dir/catalogue_big_endian.mo" "$dir/catalogue.po"
