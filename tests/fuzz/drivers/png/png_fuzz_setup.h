// The one-time set-up of the PNG fuzz targets: names, the main-thread mark and the Image class
// with its bases, so that images can be made and freed.
#pragma once

#include "core/io/image.h"
#include "tests/fuzz/fuzz_support.h"

inline void png_fuzz_setup() {
	fuzz_setup_engine();
	if (!ClassDB::class_exists("Object")) {
		ClassDB::register_class<Object>();
	}
	if (!ClassDB::class_exists("RefCounted")) {
		ClassDB::register_class<RefCounted>();
	}
	if (!ClassDB::class_exists("Resource")) {
		ClassDB::register_class<Resource>();
	}
	ClassDB::register_class<Image>();
}
