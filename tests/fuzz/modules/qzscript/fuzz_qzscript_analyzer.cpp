// Fuzzes the analyzer: the input (after a first control byte) is parsed as a script and the tree
// analysed, with stand-in "Node" (an object class) and "Resource" classes for scripts to extend.
// With bit 0 of the control byte the tree is analysed even when the parse recorded errors (an
// editor analyses incomplete scripts). Every analysis must end, record its errors at lines and
// columns of at least 1, report OK only without errors, and give the same answer when repeated;
// the nodes the analyzer adds are freed with the parser (the leak checker sees any left behind).
#include "core/core_constants.h"
#include "core/io/resource.h"
#include "modules/qzscript/qzscript_analyzer.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_parser.h"
#include "modules/qzscript/qzscript_utility_functions.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz_analyzer {
class Node : public Object {
	ZCLASS(Node, Object);
};
} // namespace fuzz_analyzer

namespace {

QZScriptLanguage *fuzz_language = nullptr;

void release_analyzer_environment() {
	if (fuzz_language) {
		memdelete(fuzz_language);
		fuzz_language = nullptr;
	}
	QZScriptUtilityFunctions::unregister_functions();
	QZScriptParser::release_static_tables();
	unregister_global_constants();
	Variant::unregister_builtin_tables();
}

void check_errors(const QZScriptParser &p_parser) {
	for (const QZScriptParser::ParserError &error : p_parser.get_errors()) {
		FUZZ_ASSERT(error.start_line >= 1 && error.start_column >= 1);
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	register_global_constants();
	if (!ClassDB::class_exists("Object")) {
		ClassDB::register_class<Object>();
	}
	if (!ClassDB::class_exists("RefCounted")) {
		ClassDB::register_class<RefCounted>();
	}
	if (!ClassDB::class_exists("Resource")) {
		ClassDB::register_class<Resource>();
	}
	ClassDB::register_class<fuzz_analyzer::Node>();
	QZScriptUtilityFunctions::register_functions();
	fuzz_language = memnew(QZScriptLanguage);
	// Runs before the engine's own clean-up, which was registered first.
	std::atexit(release_analyzer_environment);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (fuzz_language == nullptr) {
		LLVMFuzzerInitialize(nullptr, nullptr);
	}
	const uint8_t control = size > 0 ? data[0] : 0;
	const String source = size > 0 ? fuzz_text(data + 1, size - 1) : String();

	QZScriptParser parser;
	const Error parsed = parser.parse(source, "res://fuzz.qz", false);
	if (parsed != OK && !(control & 0x01)) {
		return 0;
	}
	FUZZ_ASSERT(parser.get_tree() != nullptr);
	QZScriptAnalyzer analyzer(&parser);
	const Error first = analyzer.analyze();
	check_errors(parser);
	if (first == OK) {
		FUZZ_ASSERT(parser.get_errors().is_empty());
	}
	// Everything is resolved once: a second analysis finds the work done and reports nothing new.
	const int first_errors = parser.get_errors().size();
	const Error second = analyzer.analyze();
	check_errors(parser);
	FUZZ_ASSERT(parser.get_errors().size() <= first_errors);
	if (first == OK) {
		FUZZ_ASSERT(second == OK);
	}
	return 0;
}
