// Tags and assignments read one after another until the end, as text resources (tags with fields)
// and configuration files (simple tags) are read. The first byte picks the stream (a String or a
// memory file), read-ahead, simple tags and objects; the rest is the text. Every call must make
// progress and the line counter never runs past the line breaks of the input.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	setup_once();
	if (size == 0) {
		return 0;
	}
	const uint8_t mode = data[0];
	const bool simple = mode & 8;
	const bool allow_objects = mode & 4;
	std::vector<uint8_t> bytes(data + 1, data + size);
	size_t line_breaks = 0;
	for (uint8_t b : bytes) {
		line_breaks += b == '\n';
	}

	Ref<FileAccessMemory> memory;
	VariantParser::StreamFile file_stream;
	VariantParser::StreamString string_stream;
	VariantParser::Stream *stream = &string_stream;
	if ((mode & 1) && !bytes.empty()) {
		memory.instantiate();
		memory->open_buffer(bytes.data(), bytes.size());
		file_stream.file = memory;
		stream = &file_stream;
	} else {
		string_stream.text = fuzz_text(data + 1, size - 1);
	}
	stream->buffered = mode & 2;

	int line = 0;
	for (size_t calls = 0;; calls++) {
		FUZZ_ASSERT(calls <= size);
		VariantParser::Tag tag;
		String key;
		Variant value;
		String error_text;
		const Error err = VariantParser::read_tag_or_assignment(stream, line, error_text, tag, key, value, nullptr, simple, allow_objects);
		FUZZ_ASSERT(line >= 0 && size_t(line) <= line_breaks);
		if (err != OK) {
			FUZZ_ASSERT(err == ERR_FILE_EOF || !error_text.is_empty());
			break;
		}
	}
	return 0;
}
