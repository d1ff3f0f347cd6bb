// JSON text from arbitrary bytes: the reader must answer OK, ERR_PARSE_ERROR or ERR_OUT_OF_MEMORY
// (nesting) and never read outside the text. What it reads, written again in either float mode
// and with or without an indent, must read back as a value of the same shape.
#include "core/io/json.h"
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

namespace {

// Same types and sizes all the way down; numbers may differ in their last bits (the reader is not
// correctly rounded), texts must be equal.
bool same_shape(const Variant &p_a, const Variant &p_b) {
	if (p_a.get_type() != p_b.get_type()) {
		return false;
	}
	switch (p_a.get_type()) {
		case Variant::STRING:
		case Variant::BOOL:
			return p_a == p_b;
		case Variant::ARRAY: {
			const Array a = p_a;
			const Array b = p_b;
			if (a.size() != b.size()) {
				return false;
			}
			for (int i = 0; i < a.size(); i++) {
				if (!same_shape(a[i], b[i])) {
					return false;
				}
			}
			return true;
		}
		case Variant::DICTIONARY: {
			const Dictionary a = p_a;
			const Dictionary b = p_b;
			if (a.size() != b.size()) {
				return false;
			}
			for (Dictionary::ConstIterator it = a.first_element(); it; ++it) {
				const Variant *other = b.getptr(it.key());
				if (!other || !same_shape(it.value(), *other)) {
					return false;
				}
			}
			return true;
		}
		default:
			return true;
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	print_line_enabled = false;
	print_error_enabled = false;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const String text = fuzz_text(data, size);
	Variant value = "untouched";
	String message;
	int line = -1;
	const Error err = JSON::_parse_text(text, value, message, line);
	FUZZ_ASSERT(line >= 0);
	if (err != OK) {
		FUZZ_ASSERT(err == ERR_PARSE_ERROR || err == ERR_OUT_OF_MEMORY);
		FUZZ_ASSERT(!message.is_empty());
		// A failed read leaves the value alone, except after trailing content.
		FUZZ_ASSERT(value.get_type() == Variant::NIL || String(value) == "untouched");
		return 0;
	}
	for (int mode = 0; mode < 4; mode++) {
		const String written = JSON::stringify(value, mode & 1 ? "\t" : "", true, mode & 2);
		Variant again;
		String again_message;
		int again_line = 0;
		FUZZ_ASSERT(JSON::_parse_text(written, again, again_message, again_line) == OK);
		FUZZ_ASSERT(same_shape(value, again));
	}
	return 0;
}
