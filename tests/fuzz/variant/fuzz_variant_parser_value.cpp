// One value read from the text value form. The first byte picks the stream (a String, or the
// bytes of a memory file), read-ahead on or off, and whether objects are allowed; the rest is the
// text. A failed read must leave the output untouched; a value read must write out (both writer
// modes) to text that reads back and writes out the same again.
#include "core/io/file_access_memory.h"
#include "core/object/class_db.h"
#include "core/object/ref_counted.h"
#include "core/variant/variant.h"
#include "core/variant/variant_parser.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <vector>

namespace {

void setup_once() {
	static bool ready = false;
	if (!ready) {
		fuzz_setup_engine();
		Variant::register_builtin_tables();
		ClassDB::register_class<Object>();
		ClassDB::register_class<RefCounted>();
		ready = true;
	}
}

// Reads one value from p_text (as a String, or as the UTF-8 bytes of a memory file).
Error read_one(const String &p_text, const std::vector<uint8_t> &p_bytes, bool p_file, bool p_buffered, bool p_allow_objects, Variant &r_value) {
	String error_text;
	int line = 0;
	if (p_file) {
		std::vector<uint8_t> bytes = p_bytes;
		Ref<FileAccessMemory> memory;
		memory.instantiate();
		memory->open_buffer(bytes.data(), bytes.size());
		VariantParser::StreamFile stream;
		stream.buffered = p_buffered;
		stream.file = memory;
		return VariantParser::read_variant(&stream, r_value, error_text, line, nullptr, p_allow_objects);
	}
	VariantParser::StreamString stream;
	stream.buffered = p_buffered;
	stream.text = p_text;
	return VariantParser::read_variant(&stream, r_value, error_text, line, nullptr, p_allow_objects);
}

std::vector<uint8_t> utf8_bytes(const String &p_text) {
	const CharString utf8 = p_text.utf8();
	return std::vector<uint8_t>(utf8.get_data(), utf8.get_data() + utf8.length());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	setup_once();
	if (size == 0) {
		return 0;
	}
	const uint8_t mode = data[0];
	const bool file = (mode & 1) && size > 1; // A memory file needs bytes to hold.
	const bool buffered = mode & 2;
	const bool allow_objects = mode & 4;
	const std::vector<uint8_t> bytes(data + 1, data + size);
	const String text = fuzz_text(data + 1, size - 1);

	Variant value = "sentinel";
	const Error err = read_one(text, bytes, file, buffered, allow_objects, value);
	if (err != OK) {
		FUZZ_ASSERT(value.get_type() == Variant::STRING && String(value) == "sentinel");
		return 0;
	}

	for (bool compatible : { false, true }) {
		String first;
		VariantWriter::write_to_string(value, first, nullptr, nullptr, compatible);
		Variant again;
		const Error err_again = read_one(first, utf8_bytes(first), file, buffered, allow_objects, again);
		FUZZ_ASSERT(err_again == OK);
		FUZZ_ASSERT(again.get_type() == value.get_type() || value.get_type() == Variant::OBJECT);
		if (!allow_objects) {
			String second;
			VariantWriter::write_to_string(again, second, nullptr, nullptr, compatible);
			FUZZ_ASSERT(second == first);
		}
	}
	return 0;
}
