// Fuzzes the scan behind the QZScript loader's classes-used query: the input is a script's text,
// every identifier of which is looked up by a language that answers each with a class, a
// property or a method named after the identifier. Every lookup must see the text with exactly
// one cursor mark added, and only classes the class database knows may be reported.
#include "modules/qzscript/qzscript_resource_format.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/script_language_test_support.h"

namespace {

// Answers every symbol, the kind chosen by its length; checks the marked text it is given.
class ClassesUsedFuzzLanguage : public StubScriptLanguage {
	ZCLASS(ClassesUsedFuzzLanguage, StubScriptLanguage);

public:
	int expected_length = 0;
	int expected_marks = 0;

	Error lookup_code(const String &p_code, const String &p_symbol, const String &, Object *, LookupResult &r_result) override {
		FUZZ_ASSERT(p_code.length() == expected_length);
		FUZZ_ASSERT(p_code.count(String::chr(0xFFFF)) == expected_marks);
		static const LookupResultType kinds[] = { LOOKUP_RESULT_CLASS, LOOKUP_RESULT_CLASS_PROPERTY, LOOKUP_RESULT_CLASS_METHOD, LOOKUP_RESULT_CLASS_CONSTANT };
		if (p_symbol.length() % 5 == 4) {
			return ERR_UNAVAILABLE;
		}
		r_result.type = kinds[p_symbol.length() % 4];
		r_result.class_name = p_symbol;
		r_result.class_member = p_symbol;
		return OK;
	}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const String source = fuzz_text(data, size);
	ClassesUsedFuzzLanguage *language = memnew(ClassesUsedFuzzLanguage);
	language->expected_length = source.length() + 1;
	language->expected_marks = source.count(String::chr(0xFFFF)) + 1;
	HashSet<StringName> classes;
	ResourceFormatLoaderQZScript::collect_classes_used(source, "res://fuzzed.qz", language, &classes);
	for (const StringName &name : classes) {
		FUZZ_ASSERT(ClassDB::class_exists(name));
	}
	memdelete(language);
	return 0;
}
