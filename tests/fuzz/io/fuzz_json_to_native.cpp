// The native form from arbitrary JSON text, with objects refused: to_native must never create an
// object or load a script, and what it gives back must come through from_native and to_native
// again with its type.
#include "core/io/json.h"
#include "core/object/object.h"
#include "core/string/print_string.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	print_line_enabled = false;
	print_error_enabled = false;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const String text = fuzz_text(data, size);
	Variant parsed;
	String message;
	int line = 0;
	if (JSON::_parse_text(text, parsed, message, line) != OK) {
		// Plain strings are native forms too.
		parsed = text;
	}
	const uint32_t objects = ObjectDB::get_object_count();
	const Variant value = JSON::to_native(parsed, false);
	FUZZ_ASSERT(ObjectDB::get_object_count() == objects);
	FUZZ_ASSERT(value.get_type() != Variant::OBJECT);
	if (value.get_type() == Variant::NIL) {
		return 0;
	}
	const Variant native = JSON::from_native(value, false);
	const String written = JSON::stringify(native, "", false, true);
	Variant reread;
	FUZZ_ASSERT(JSON::_parse_text(written, reread, message, line) == OK);
	const Variant back = JSON::to_native(reread, false);
	FUZZ_ASSERT(back.get_type() == value.get_type());
	FUZZ_ASSERT(ObjectDB::get_object_count() == objects);
	return 0;
}
