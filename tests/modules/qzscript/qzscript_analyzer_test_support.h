// Helpers for the analyzer tests: parse and analyse a script, list its errors as "line:column
// message", and print the typed tree (every expression with its type, type source and folded
// value) so that golden files can be compared.
#pragma once

#include "core/core_constants.h"
#include "modules/qzscript/qzscript_analyzer.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_parser.h"
#include "modules/qzscript/qzscript_utility_functions.h"

#include "tests/modules/qzscript/qzscript_class_stand_ins.h"
#include "tests/modules/qzscript/qzscript_test_support.h"
#include "tests/modules/qzscript/qzscript_tree_printer.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qzscript_test {

// The engine classes the scripts extend and the language's built-in functions, once per program.
// The value tables (operators, methods, constructors, utility functions) and the global constants
// are registered when
// missing and released at exit, as the engine does at start-up and shutdown.
inline void prepare_analyzer_environment() {
	register_class_stand_ins();
	if (!Variant::has_utility_function("print") || !Variant::has_builtin_method(Variant::STRING, "length")) {
		Variant::register_builtin_tables();
		static bool release_registered = false;
		if (!release_registered) {
			release_registered = true;
			atexit([]() { Variant::unregister_builtin_tables(); });
		}
	}
	if (CoreConstants::get_global_constant_count() == 0) {
		register_global_constants();
		static bool release_registered = false;
		if (!release_registered) {
			release_registered = true;
			atexit([]() { unregister_global_constants(); });
		}
	}
	if (!QZScriptUtilityFunctions::function_exists("range")) {
		QZScriptUtilityFunctions::register_functions();
		static bool release_registered = false;
		if (!release_registered) {
			release_registered = true;
			atexit([]() { QZScriptUtilityFunctions::unregister_functions(); });
		}
	}
}

struct Analysis {
	std::unique_ptr<QZScriptParser> parser;
	Error parse_error = OK;
	Error err = OK;
	// "line:column message", in the order reported.
	std::vector<std::string> errors;
};

inline std::vector<std::string> analysis_errors(const QZScriptParser &p_parser) {
	std::vector<std::string> result;
	for (const QZScriptParser::ParserError &error : p_parser.get_errors()) {
		result.push_back(std::to_string(error.start_line) + ":" + std::to_string(error.start_column) + " " + utf8(error.message));
	}
	return result;
}

inline Analysis analyze_text(const std::string &p_source, const char *p_path = "res://script.qz") {
	prepare_analyzer_environment();
	// The language's globals (PI, TAU...) are read through its singleton.
	QZScriptLanguage *language = QZScriptLanguage::get_singleton() ? nullptr : memnew(QZScriptLanguage);
	struct LanguageRelease {
		QZScriptLanguage *language;
		~LanguageRelease() {
			if (language) {
				memdelete(language);
			}
		}
	} release{ language };
	Analysis result;
	result.parser = std::make_unique<QZScriptParser>();
	result.parse_error = result.parser->parse(String::parse_utf8(p_source.c_str()), p_path, false);
	if (result.parse_error != OK) {
		result.errors = analysis_errors(*result.parser);
		result.err = result.parse_error;
		return result;
	}
	QZScriptAnalyzer analyzer(result.parser.get());
	result.err = analyzer.analyze();
	result.errors = analysis_errors(*result.parser);
	return result;
}

} // namespace qzscript_test

namespace qzscript_test {

// "line:column" of the n-th occurrence (from 1) of p_marker in p_source: where the node that
// starts with that text begins. Lines and columns count from 1, a tab is one column.
inline std::string position_of(const std::string &p_source, const std::string &p_marker, int p_occurrence = 1) {
	size_t at = std::string::npos;
	size_t from = 0;
	for (int i = 0; i < p_occurrence; i++) {
		at = p_source.find(p_marker, from);
		if (at == std::string::npos) {
			return "<marker not found: " + p_marker + ">";
		}
		from = at + 1;
	}
	int line = 1;
	size_t line_start = 0;
	for (size_t i = 0; i < at; i++) {
		if (p_source[i] == '\n') {
			line++;
			line_start = i + 1;
		}
	}
	return std::to_string(line) + ":" + std::to_string(at - line_start + 1);
}

// One expected error: the message at the node that starts with the marker's occurrence.
struct ExpectedError {
	std::string marker;
	int occurrence;
	std::string message;
};

struct ErrorCase {
	std::string source;
	std::vector<ExpectedError> errors;
};

inline void check_error_cases(const std::vector<ErrorCase> &p_cases) {
	for (const ErrorCase &c : p_cases) {
		std::vector<std::string> expected;
		for (const ExpectedError &e : c.errors) {
			expected.push_back(position_of(c.source, e.marker, e.occurrence) + " " + e.message);
		}
		const Analysis analysis = analyze_text(c.source);
		EXPECT_EQ(analysis.parse_error, OK) << c.source;
		EXPECT_EQ(analysis.errors, expected) << c.source;
		EXPECT_EQ(analysis.err, expected.empty() ? OK : ERR_PARSE_ERROR) << c.source;
	}
}

} // namespace qzscript_test
