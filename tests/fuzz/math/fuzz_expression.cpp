// Expression text from arbitrary bytes, parsed with two input names and executed with inputs, no
// base object and const calls only: parsing answers OK or ERR_INVALID_PARAMETER with a message,
// nesting stays bounded, and execution either gives a value or reports a failure with a message.
// Texts that can ask for any amount of memory by a number they contain (format padding with "%",
// "repeat", the padding and resizing methods) are parsed but not executed: evaluation does what
// the text asks, and gigabytes are what such a text may ask for.
#include "core/math/expression.h"
#include "core/object/class_db.h"
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

namespace {

Expression *expression = nullptr;

void free_expression() {
	memdelete(expression);
	expression = nullptr;
}

} // namespace

// The expression object (and the class records its first object makes) exists before the first
// input, so nothing an input allocates is taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	print_line_enabled = false;
	print_error_enabled = false;
	expression = memnew(Expression);
	std::atexit(free_expression);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Vector<String> names;
	names.push_back("x");
	names.push_back("y");
	const String text = fuzz_text(data, size);
	const Error err = expression->parse(text, names);
	if (err != OK) {
		FUZZ_ASSERT(err == ERR_INVALID_PARAMETER);
		FUZZ_ASSERT(!expression->get_error_text().is_empty());
		return 0;
	}
	for (const char *sized : { "%", "repeat", "pad", "resize", "reserve" }) {
		if (text.find(sized) >= 0) {
			return 0;
		}
	}
	Array inputs;
	inputs.push_back(3);
	inputs.push_back("text");
	expression->execute(inputs, nullptr, false, true);
	if (expression->has_execute_failed()) {
		FUZZ_ASSERT(!expression->get_error_text().is_empty());
	}
	return 0;
}
