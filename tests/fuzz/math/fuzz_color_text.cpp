// Fuzzes the colour readers that take script text: Color.html, Color.html_is_valid and
// Color.from_string, called through the built-in method table as scripts call them.

#include "core/string/string_name.h"
#include "core/variant/variant.h"

#include <cstddef>
#include <cstdint>

namespace {

bool setup() {
	StringName::setup();
	Variant::register_builtin_tables();
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	String text;
	text.append_utf8(reinterpret_cast<const char *>(data), int(size));
	const Variant value = text;
	const Variant fallback = Color(0.25f, 0.5f, 0.75f);
	const Variant *args[2] = { &value, &fallback };
	Variant ret;
	Callable::CallError error;
	Variant::call_static(Variant::COLOR, StringName("html_is_valid"), args, 1, ret, error);
	Variant::call_static(Variant::COLOR, StringName("html"), args, 1, ret, error);
	Variant::call_static(Variant::COLOR, StringName("from_string"), args, 2, ret, error);
	return 0;
}
