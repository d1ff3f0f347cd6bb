// Fuzzes the compiler: the input is parsed as a script, analysed and, when both succeed,
// compiled; every function the compiler finishes (lambdas included) must pass the byte-code
// verifier. A script either compiles or gets one error with a line; nothing runs. The compiled
// script is cleared afterwards, which frees everything it made (the leak checker sees the rest).
#include "core/core_constants.h"
#include "core/io/resource.h"
#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_analyzer.h"
#include "modules/qzscript/qzscript_byte_code_verifier.h"
#include "modules/qzscript/qzscript_byte_codegen.h"
#include "modules/qzscript/qzscript_compiler.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_parser.h"
#include "modules/qzscript/qzscript_utility_functions.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz_compile {
class Node : public Object {
	ZCLASS(Node, Object);
};
} // namespace fuzz_compile

namespace {

QZScriptLanguage *compile_fuzz_language = nullptr;

void release_compile_environment() {
	if (compile_fuzz_language) {
		memdelete(compile_fuzz_language);
		compile_fuzz_language = nullptr;
	}
	QZScriptUtilityFunctions::unregister_functions();
	QZScriptParser::release_static_tables();
	unregister_global_constants();
	Variant::unregister_builtin_tables();
}

void verify_compiled_tree(QZScript *p_script) {
	auto check = [](QZScriptFunction *p_function, auto &self) -> void {
		FUZZ_ASSERT(QZScriptByteCodeVerifier::verify(p_function, nullptr));
		for (QZScriptFunction *lambda : p_function->lambdas) {
			self(lambda, self);
		}
	};
	for (const KeyValue<StringName, QZScriptFunction *> &entry : p_script->member_functions) {
		check(entry.value, check);
	}
	for (QZScriptFunction *special : { p_script->implicit_initializer, p_script->implicit_ready, p_script->static_initializer }) {
		if (special) {
			check(special, check);
		}
	}
	for (const KeyValue<StringName, Ref<QZScript>> &entry : p_script->subclasses) {
		verify_compiled_tree(entry.value.ptr());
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
	ClassDB::register_class<fuzz_compile::Node>();
	ClassDB::register_class<QZScript>();
	ClassDB::register_internal_class<QZScriptNativeClass>();
	QZScriptUtilityFunctions::register_functions();
	QZScriptByteCodeGenerator::set_script_utility_lookup(&QZScriptUtilityFunctions::get_function);
	compile_fuzz_language = memnew(QZScriptLanguage);
	// Runs before the engine's own clean-up, which was registered first.
	std::atexit(release_compile_environment);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (compile_fuzz_language == nullptr) {
		LLVMFuzzerInitialize(nullptr, nullptr);
	}
	const String source = fuzz_text(data, size);
	QZScriptParser parser;
	if (parser.parse(source, "res://fuzz.qz", false) != OK) {
		return 0;
	}
	QZScriptAnalyzer analyzer(&parser);
	if (analyzer.analyze() != OK) {
		return 0;
	}
	Ref<QZScript> script;
	script.instantiate();
	script->source_path = "res://fuzz.qz";
	QZScriptCompiler compiler;
	const Error err = compiler.compile(&parser, script.ptr());
	if (err == OK) {
		FUZZ_ASSERT(compiler.get_error_message().is_empty());
		FUZZ_ASSERT(script->valid);
		verify_compiled_tree(script.ptr());
	} else {
		FUZZ_ASSERT(!compiler.get_error_message().is_empty());
		FUZZ_ASSERT(compiler.get_error_line() >= 0);
	}
	script->clear();
	return 0;
}
