// Plural-rules text from arbitrary bytes: parsing either refuses it (null) or gives rules with at
// least one form, and evaluating any count gives an index without unbounded recursion. Texts whose
// evaluation may ask for any amount of memory (string formatting and sizing methods) are parsed but
// not evaluated.
#include "core/string/plural_rules.h"
#include "core/string/print_string.h"
#include "core/variant/variant.h"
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
	PluralRules *rules = PluralRules::parse(text);
	if (!rules) {
		return 0;
	}
	FUZZ_ASSERT(rules->get_nplurals() >= 1);
	bool evaluate = true;
	for (const char *sized : { "\"", "'", "repeat", "pad", "resize", "reserve", "range" }) {
		if (text.find(sized) >= 0) {
			evaluate = false;
		}
	}
	if (evaluate) {
		for (int n : { 0, 1, 2, 5, 11, 100, 1000001, -3 }) {
			rules->evaluate(n);
		}
	}
	memdelete(rules);
	return 0;
}
