// Splits input text with every structured-text parser of the text server (the first byte picks
// the list separator). The ranges must lie within the text, except the list's last separator
// range, which lies one past its end.
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "servers/text/text_server_dummy.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>

namespace {

TextServerDummy *text_server = nullptr;

void teardown() {
	memdelete(text_server);
	Variant::unregister_builtin_tables();
}

bool setup() {
	fuzz_setup_engine();
	print_line_enabled = false;
	print_error_enabled = false;
	Variant::register_builtin_tables();
	text_server = memnew(TextServerDummy);
	std::atexit(teardown);
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	if (size == 0) {
		return 0;
	}
	const String text = fuzz_text(data + 1, size - 1);
	const int64_t length = text.length();
	Array args;
	args.push_back(String::chr(char32_t(data[0] % 64 + ' ')));
	for (int kind = 0; kind <= TextServer::STRUCTURED_TEXT_CUSTOM + 1; kind++) {
		const TypedArray<Vector3i> ranges = text_server->parse_structured_text(TextServer::StructuredTextParser(kind), args, text);
		for (int i = 0; i < ranges.size(); i++) {
			const Vector3i r = ranges[i];
			const int64_t limit = kind == TextServer::STRUCTURED_TEXT_LIST ? length + 1 : length;
			FUZZ_ASSERT(r.x >= 0 && r.x <= r.y && r.y <= limit);
		}
	}
	return 0;
}
