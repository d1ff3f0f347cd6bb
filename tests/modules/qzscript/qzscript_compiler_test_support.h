// Helpers for the compiler, script and instance tests: compile a script from text (parse,
// analyse, compile), instantiate it on a new engine object, call its functions, and capture what
// it prints. A compiled script is cleared when its holder goes, which breaks the reference cycles
// its constants may make, so the leak check sees every object freed.
#pragma once

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_analyzer.h"
#include "modules/qzscript/qzscript_byte_code_verifier.h"
#include "modules/qzscript/qzscript_byte_codegen.h"
#include "modules/qzscript/qzscript_utility_functions.h"
#include "modules/qzscript/qzscript_compiler.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_parser.h"

#include "core/errors/error_macros.h"
#include "core/string/print_string.h"
#include "tests/modules/qzscript/qzscript_analyzer_test_support.h"
#include "tests/modules/qzscript/qzscript_stream_writer.h"
#include "tests/object_test_support.h"

#include <string>
#include <vector>

namespace qzscript_compiler_test {

inline std::string utf8_text(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

inline Array features_array_of(std::initializer_list<Variant> p_values) {
	Array result;
	for (const Variant &value : p_values) {
		result.push_back(value);
	}
	return result;
}

// Every function of the tree must pass the verifier.
inline void verify_tree(QZScript *p_script, std::vector<std::string> &r_problems) {
	auto check = [&](QZScriptFunction *p_function, auto &self) -> void {
		Vector<String> problems;
		if (!QZScriptByteCodeVerifier::verify(p_function, &problems)) {
			for (const String &problem : problems) {
				r_problems.push_back(utf8_text(String(p_function->name) + ": " + problem));
			}
		}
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
		verify_tree(entry.value.ptr(), r_problems);
	}
}

// A compiled script, cleared (cycles broken) when the holder goes.
struct CompiledScript {
	Ref<QZScript> script;
	Error err = OK;
	// The first error: "line:column message" (parser, analyzer or compiler).
	std::string error;
	std::unique_ptr<QZScriptParser> parser;

	CompiledScript() = default;
	CompiledScript(CompiledScript &&) = default;
	~CompiledScript() {
		if (script.is_valid()) {
			script->clear();
		}
	}
};

// Parses, analyses and compiles p_source into p_into (a new script when null).
// With p_from_stream the text goes through the binary token stream writer and the stream reader
// instead of the text tokenizer.
inline CompiledScript compile_source(const std::string &p_source, Ref<QZScript> p_into = Ref<QZScript>(), bool p_keep_state = false, const char *p_path = "res://compiled.qz", bool p_from_stream = false) {
	qzscript_test::prepare_analyzer_environment();
	CompiledScript result;
	result.script = p_into.is_valid() ? p_into : Ref<QZScript>(memnew(QZScript));
	result.script->source_path = p_path;
	result.parser = std::make_unique<QZScriptParser>();
	if (p_from_stream) {
		QZScriptStreamServices services = QZScriptTokenizerBuffer::get_stream_services();
		const QZScriptStreamServices before = services;
		services.decode_value = qzscript_test::decode_test_constant;
		QZScriptTokenizerBuffer::set_stream_services(services);
		result.err = result.parser->parse_binary(qzscript_test::to_vector(qzscript_test::write_stream(String::parse_utf8(p_source.c_str()))), p_path);
		QZScriptTokenizerBuffer::set_stream_services(before);
	} else {
		result.err = result.parser->parse(String::parse_utf8(p_source.c_str()), p_path, false);
	}
	if (result.err == OK) {
		QZScriptAnalyzer analyzer(result.parser.get());
		result.err = analyzer.analyze();
	}
	if (result.err != OK) {
		const QZScriptParser::ParserError &first = result.parser->get_errors().front()->get();
		result.error = std::to_string(first.start_line) + ":" + std::to_string(first.start_column) + " " + utf8_text(first.message);
		return result;
	}
	QZScriptCompiler compiler;
	result.err = compiler.compile(result.parser.get(), result.script.ptr(), p_keep_state);
	if (result.err != OK) {
		result.error = std::to_string(compiler.get_error_line()) + ":" + std::to_string(compiler.get_error_column()) + " " + utf8_text(compiler.get_error_message());
		return result;
	}
	// What a reload does next when the script may run code.
	EXPECT_EQ(result.script->run_static_initializers(), OK);
	std::vector<std::string> problems;
	verify_tree(result.script.ptr(), problems);
	std::string all;
	for (const std::string &problem : problems) {
		all += problem + "\n";
	}
	EXPECT_TRUE(problems.empty()) << all;
	return result;
}

// A new object of the script's engine base carrying an instance (what script.new() returns).
inline Variant instantiate(const Ref<QZScript> &p_script, const std::vector<Variant> &p_args = {}) {
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	Callable::CallError error;
	return p_script->_new(pointers.empty() ? nullptr : pointers.data(), int(p_args.size()), error);
}

inline Variant call_method(const Variant &p_object, const char *p_method, const std::vector<Variant> &p_args = {}, Callable::CallError *r_error = nullptr) {
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	Callable::CallError error;
	Object *object = p_object.get_validated_object();
	Variant result;
	if (object) {
		result = object->callp(StringName(p_method), pointers.empty() ? nullptr : pointers.data(), int(p_args.size()), error);
	} else {
		error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
	}
	if (r_error) {
		*r_error = error;
	}
	return result;
}

// Collects the printed lines while it lives.
class PrintCapture {
	PrintHandlerRecord record;
	bool was_ready = false;

	static void on_print(void *p_userdata, const String &p_string, bool p_error, bool) {
		if (!p_error) {
			static_cast<PrintCapture *>(p_userdata)->lines.push_back(utf8_text(p_string));
		}
	}

public:
	std::vector<std::string> lines;

	PrintCapture() {
		record.callback = &on_print;
		record.userdata = this;
		add_print_handler(&record);
		// Handlers see prints only once printing is ready, as after start-up.
		was_ready = printing_ready.exchange(true);
	}
	~PrintCapture() {
		printing_ready.store(was_ready);
		remove_print_handler(&record);
	}
};

// The language for the whole suite, and a leak check for every test.
class QZScriptCompilerTestBase : public ObjectLeakCheckTest {
protected:
	static inline QZScriptLanguage *language = nullptr;

	static void SetUpTestSuite() {
		qzscript_test::prepare_analyzer_environment();
		qzscript_test::register_class_stand_ins();
		if (!ClassDB::class_exists("QZScript")) {
			ClassDB::register_class<QZScript>();
		}
		if (!ClassDB::class_exists("QZScriptNativeClass")) {
			ClassDB::register_internal_class<QZScriptNativeClass>();
		}
		if (!QZScriptLanguage::get_singleton()) {
			language = memnew(QZScriptLanguage);
		}
		QZScriptByteCodeGenerator::set_script_utility_lookup(&QZScriptUtilityFunctions::get_function);
		// The engine classes as language globals, as the language registers them at start-up, so
		// that no test sees them made.
		for (const char *name : { "Object", "RefCounted", "Resource", "Node", "Node2D", "Texture", "QZScript" }) {
			QZScriptCompiler::native_class_of(name);
		}
	}
	static void TearDownTestSuite() {
		if (language) {
			memdelete(language);
			language = nullptr;
		}
	}
};

// Compiles p_source, makes an instance and calls p_method on it; the test fails on any error.
inline Variant run_function(const std::string &p_source, const char *p_method, const std::vector<Variant> &p_args = {}) {
	CompiledScript compiled = compile_source(p_source);
	EXPECT_EQ(compiled.err, OK) << compiled.error << "\n"
								<< p_source;
	if (compiled.err != OK) {
		return Variant();
	}
	Variant object = instantiate(compiled.script);
	Callable::CallError error;
	Variant result = call_method(object, p_method, p_args, &error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
	object = Variant();
	return result;
}

} // namespace qzscript_compiler_test
