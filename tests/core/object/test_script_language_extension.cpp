// ScriptLanguageExtension's enumerations as scripts see them: 28 integer constants in three
// enumerations, with their values (the completion locations are not consecutive).

#include "core/object/class_db.h"
#include "core/object/script_language_extension.h"

#include "tests/core/object/script_extension_test_support.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The registered set is checked in two steps: the count must be 28 (12 lookup results, 4
// locations, 12 completion kinds), and each listed name must be a key of the 28-entry map.
// Together these rule out both missing and extra names.
TEST(ScriptLanguageExtensionEnums, ConstantsAreRegisteredInTheirEnumerations) {
	// Registration has to come first, because the ClassDB queries below read what this call binds.
	ScriptLanguageExtension::initialize_class();
	const StringName cls = ScriptLanguageExtension::get_class_static();

	struct Expected {
		const char *enumeration;
		int64_t value;
	};
	// The map is used for lookup by name, so its alphabetical order has no bearing on registration
	// order. Note the gap in CodeCompletionLocation: 0 is followed by 256, 512 and 1024, so values
	// there cannot be derived from a position.
	const std::map<std::string, Expected> expected = {
		{ "LOOKUP_RESULT_SCRIPT_LOCATION", { "LookupResultType", 0 } },
		{ "LOOKUP_RESULT_CLASS", { "LookupResultType", 1 } },
		{ "LOOKUP_RESULT_CLASS_CONSTANT", { "LookupResultType", 2 } },
		{ "LOOKUP_RESULT_CLASS_PROPERTY", { "LookupResultType", 3 } },
		{ "LOOKUP_RESULT_CLASS_METHOD", { "LookupResultType", 4 } },
		{ "LOOKUP_RESULT_CLASS_SIGNAL", { "LookupResultType", 5 } },
		{ "LOOKUP_RESULT_CLASS_ENUM", { "LookupResultType", 6 } },
		{ "LOOKUP_RESULT_CLASS_TBD_GLOBALSCOPE", { "LookupResultType", 7 } },
		{ "LOOKUP_RESULT_CLASS_ANNOTATION", { "LookupResultType", 8 } },
		{ "LOOKUP_RESULT_LOCAL_CONSTANT", { "LookupResultType", 9 } },
		{ "LOOKUP_RESULT_LOCAL_VARIABLE", { "LookupResultType", 10 } },
		{ "LOOKUP_RESULT_MAX", { "LookupResultType", 11 } },
		{ "LOCATION_LOCAL", { "CodeCompletionLocation", 0 } },
		{ "LOCATION_PARENT_MASK", { "CodeCompletionLocation", 256 } },
		{ "LOCATION_OTHER_USER_CODE", { "CodeCompletionLocation", 512 } },
		{ "LOCATION_OTHER", { "CodeCompletionLocation", 1024 } },
		{ "CODE_COMPLETION_KIND_CLASS", { "CodeCompletionKind", 0 } },
		{ "CODE_COMPLETION_KIND_FUNCTION", { "CodeCompletionKind", 1 } },
		{ "CODE_COMPLETION_KIND_SIGNAL", { "CodeCompletionKind", 2 } },
		{ "CODE_COMPLETION_KIND_VARIABLE", { "CodeCompletionKind", 3 } },
		{ "CODE_COMPLETION_KIND_MEMBER", { "CodeCompletionKind", 4 } },
		{ "CODE_COMPLETION_KIND_ENUM", { "CodeCompletionKind", 5 } },
		{ "CODE_COMPLETION_KIND_CONSTANT", { "CodeCompletionKind", 6 } },
		{ "CODE_COMPLETION_KIND_NODE_PATH", { "CodeCompletionKind", 7 } },
		{ "CODE_COMPLETION_KIND_FILE_PATH", { "CodeCompletionKind", 8 } },
		{ "CODE_COMPLETION_KIND_PLAIN_TEXT", { "CodeCompletionKind", 9 } },
		{ "CODE_COMPLETION_KIND_KEYWORD", { "CodeCompletionKind", 10 } },
		{ "CODE_COMPLETION_KIND_MAX", { "CodeCompletionKind", 11 } },
	};

	// Exactly these constants, in the order of the three tables.
	List<String> constants;
	// The last argument leaves out inherited constants. Without it the constants that the base
	// class registers, such as the SCRIPT_NAME_CASING ones, would enter the list and break the
	// count.
	ClassDB::get_integer_constant_list(cls, &constants, true);
	// A hard assertion, since the next lines dereference the first element of the list.
	ASSERT_EQ(constants.size(), 28);
	auto listed = constants.begin();
	EXPECT_EQ(std_string(*listed), "LOOKUP_RESULT_SCRIPT_LOCATION");
	for (const String &name : constants) {
		SCOPED_TRACE(std_string(name));
		const auto found = expected.find(std_string(name));
		// Must stop the test on an unknown name: found->second is read just below and would go
		// through the end iterator.
		ASSERT_NE(found, expected.end());
		// The flag starts false and is checked separately because three constants are legitimately
		// 0, so a value of 0 alone does not prove that the name was found.
		bool success = false;
		EXPECT_EQ(ClassDB::get_integer_constant(cls, StringName(name), &success), found->second.value);
		EXPECT_TRUE(success);
		EXPECT_EQ(std_string(ClassDB::get_integer_constant_enum(cls, StringName(name), true)), found->second.enumeration);
	}

	List<StringName> enums;
	ClassDB::get_enum_list(cls, &enums, true);
	EXPECT_EQ(enums.size(), 3);
	// The locations 256, 512 and 1024 are single bits, yet their enumeration is registered as a
	// plain one, like the other two.
	for (const char *enumeration : { "LookupResultType", "CodeCompletionLocation", "CodeCompletionKind" }) {
		EXPECT_FALSE(ClassDB::is_enum_bitfield(cls, enumeration)) << enumeration;
	}
}

TEST(ScriptLanguageEnums, NameCasingConstants) {
	ScriptLanguage::initialize_class();
	const StringName cls = ScriptLanguage::get_class_static();
	// The position in this array is the expected value, so the order matters:
	// SCRIPT_NAME_CASING_SNAKE_CASE at index 2 must have the value 2.
	const char *names[] = { "SCRIPT_NAME_CASING_AUTO", "SCRIPT_NAME_CASING_PASCAL_CASE", "SCRIPT_NAME_CASING_SNAKE_CASE", "SCRIPT_NAME_CASING_KEBAB_CASE", "SCRIPT_NAME_CASING_CAMEL_CASE" };
	for (int i = 0; i < 5; i++) {
		bool success = false;
		EXPECT_EQ(ClassDB::get_integer_constant(cls, names[i], &success), i);
		EXPECT_TRUE(success);
		EXPECT_EQ(std_string(ClassDB::get_integer_constant_enum(cls, names[i], true)), "ScriptNameCasing");
	}
}

} // namespace

// ---- The engine-side operations of a language implemented by a script: each calls its
// overridable virtual and converts the answer into the engine's records.

#include "core/object/script_backtrace.h"
#include "core/variant/dictionary.h"

#include "tests/error_capture.h"
#include "tests/script_language_test_support.h"

namespace {

// Gives each test a fresh language whose virtuals are answered by lambdas. A test defines the
// virtuals it needs on script, calls the engine-side method on language, and compares the
// converted records and the captured error messages.
class LanguageExtensionTest : public ObjectLeakCheckTest {
protected:
	ScriptLanguageExtension *language = nullptr;
	// Attached to language in SetUp and from then on owned by it. Tests may define virtuals on it
	// but must not delete it.
	ScriptedInstance *script = nullptr;

	void SetUp() override {
		// The base set-up runs first and the base tear-down last, so that the language and its
		// instance are created and destroyed inside the span the base class watches.
		ObjectLeakCheckTest::SetUp();
		ScriptLanguageExtension::initialize_class();
		language = memnew(ScriptLanguageExtension);
		script = memnew(ScriptedInstance);
		language->set_script_instance(script);
	}
	void TearDown() override {
		// Deleting the language also deletes the script instance attached to it; a separate
		// memdelete of script would free it twice.
		memdelete(language);
		ObjectLeakCheckTest::TearDown();
	}
	// The virtual p_name answers p_value whatever its arguments.
	void answer(const char *p_name, int p_argument_count, const Variant &p_value) {
		// The value is captured by copy because callers pass temporaries that are gone by the time
		// the virtual runs. For dictionaries and arrays the copied Variant still shares its
		// contents with the caller's object.
		script->define(p_name, p_argument_count, [p_value](const Variant **) { return p_value; });
	}
};

// Runs validate over several answers and compares each output as text, together with the messages
// reported along the way. Entries lacking a required key are skipped one by one with a report, and
// do not change the returned validity.
TEST_F(LanguageExtensionTest, ValidateConvertsItsDictionary) {
	struct Case {
		const char *what;
		Dictionary answer;
		bool valid;
		std::vector<std::string> functions;
		std::vector<std::string> errors; // "path:line:column:message"
		std::vector<std::string> warnings; // "start-end code name: message"
		std::vector<int> safe_lines;
		std::vector<std::string> reports;
	};
	const Case cases[] = {
		{ "valid only", dict({ { "valid", true } }), true, {}, {}, {}, {}, {} },
		{ "no valid key", dict({ { "errors", array({ dict({ { "line", 1 }, { "column", 2 }, { "message", "m" } }) }) } }), false, {}, {}, {}, {}, {} },
		{ "functions and safe lines", dict({ { "valid", 1 }, { "functions", array({ "a", "b" }) }, { "safe_lines", array({ 3, 5 }) } }), true, { "a", "b" }, {}, {}, { 3, 5 }, {} },
		{ "errors, one without column and one without path",
				dict({ { "valid", false }, { "errors", array({ dict({ { "line", 1 }, { "message", "skipped" } }), dict({ { "line", 4 }, { "column", 2 }, { "message", "kept" } }), dict({ { "path", "res://a" }, { "line", "7" }, { "column", 1 }, { "message", 3 } }), "not a dictionary" }) } }),
				false, {}, { ":4:2:kept", "res://a:7:1:3" }, {}, {}, { "Condition \"!err.has(\"column\")\" is true. Continuing.", "Condition \"!err.has(\"line\")\" is true. Continuing." } },
		{ "warnings in key order",
				dict({ { "valid", true }, { "warnings", array({ dict({ { "start_line", 1 }, { "end_line", 2 }, { "code", 3 }, { "string_code", "UNUSED" }, { "message", "w" } }), dict({ { "start_line", 1 }, { "end_line", 2 }, { "code", 3 }, { "message", "w" } }) }) } }),
				true, {}, {}, { "1-2 3 UNUSED: w" }, {}, { "Condition \"!warn.has(\"string_code\")\" is true. Continuing." } },
	};
	script->define("_validate", 6, [](const Variant **) { return Variant(); });
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// A local copy for the lambda to capture. It hides the fixture's answer helper, so the
		// virtual is defined directly, which also lets the lambda inspect the arguments it
		// receives.
		const Dictionary answer = c.answer;
		script->define("_validate", 6, [answer](const Variant **p_args) {
			// The four flags say which outputs the caller wants: all of them here.
			EXPECT_TRUE(bool(*p_args[2]) && bool(*p_args[3]) && bool(*p_args[4]) && bool(*p_args[5]));
			return Variant(answer);
		});
		List<String> functions;
		List<ScriptLanguage::ScriptError> errors;
		List<ScriptLanguage::Warning> warnings;
		HashSet<int> safe_lines;
		// Created anew for each case, so that messages from one case cannot count towards the
		// next.
		ErrorCapture capture;
		EXPECT_EQ(language->validate("code", "res://x", &functions, &errors, &warnings, &safe_lines), c.valid);
		std::vector<std::string> got_functions;
		for (const String &f : functions) {
			got_functions.push_back(std_string(f));
		}
		EXPECT_EQ(got_functions, c.functions);
		std::vector<std::string> got_errors;
		for (const ScriptLanguage::ScriptError &e : errors) {
			got_errors.push_back(std_string(e.path) + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ":" + std_string(e.message));
		}
		EXPECT_EQ(got_errors, c.errors);
		std::vector<std::string> got_warnings;
		for (const ScriptLanguage::Warning &w : warnings) {
			got_warnings.push_back(std::to_string(w.start_line) + "-" + std::to_string(w.end_line) + " " + std::to_string(w.code) + " " + std_string(w.string_code) + ": " + std_string(w.message));
		}
		EXPECT_EQ(got_warnings, c.warnings);
		// Equal sizes plus membership of each expected line amount to set equality, without
		// depending on the iteration order of the hash set.
		EXPECT_EQ(size_t(safe_lines.size()), c.safe_lines.size());
		for (int line : c.safe_lines) {
			EXPECT_TRUE(safe_lines.has(line));
		}
		std::vector<std::string> reports;
		for (const CapturedError &e : capture.errors) {
			reports.push_back(e.error);
			// The messages must be attributed to validate itself, not to a helper or to the
			// virtual's call wrapper.
			EXPECT_EQ(e.function, "ScriptLanguageExtension::validate");
		}
		EXPECT_EQ(reports, c.reports);
	}
}

// Builds a completion option with the keys the conversion looks for; tests erase or add keys to
// spoil it. "matches" is added only when given, so option("a") has no such key at all, which is
// accepted. Kind 1 is CODE_COMPLETION_KIND_FUNCTION, and the inserted text is the display text
// plus "()".
Dictionary option(const char *p_display, const Variant &p_matches = Variant()) {
	Dictionary d = dict({ { "kind", 1 }, { "display", p_display }, { "insert_text", String(p_display) + "()" }, { "font_color", Color(1, 0, 0) }, { "icon", Variant() }, { "default_value", 5 }, { "location", 0 } });
	if (p_matches.get_type() != Variant::NIL) {
		d["matches"] = p_matches;
	}
	return d;
}

// The cases pin the order in which complete_code reads the answer: result, then options, then
// force, then call_hint. A missing key returns ERR_UNAVAILABLE at that point, and whatever was
// written before it stays written.
TEST_F(LanguageExtensionTest, CompleteCodeConvertsOptionsAndRefusesBadMatches) {
	struct Case {
		const char *what;
		Dictionary answer;
		Error result;
		std::vector<std::string> displays;
		bool force;
		std::string hint;
		std::vector<std::string> reports;
	};
	Dictionary no_kind = option("nokind");
	no_kind.erase("kind");
	// Without "result" nothing is converted and nothing is reported. In "full", one option is
	// dropped for its missing kind and one because its 3 match numbers cannot form pairs (3 & 1 is
	// 1), leaving "foo". Without "force" the option "x" has already been delivered; without
	// "call_hint" force has already become true. A missing "options" key is not an error.
	const Case cases[] = {
		{ "no result", dict({ { "options", array({ option("a") }) }, { "force", true }, { "call_hint", "h" } }), ERR_UNAVAILABLE, {}, false, "unchanged", {} },
		{ "full", dict({ { "result", 0 }, { "options", array({ option("foo"), no_kind, option("odd", array({ 1, 3, 5 })) }) }, { "force", true }, { "call_hint", 12 } }), OK, { "foo" }, true, "12",
				{ "Condition \"!op.has(\"kind\")\" is true. Continuing.", "Condition \"matches.size() & 1\" is true. Continuing." } },
		{ "no force", dict({ { "result", 0 }, { "options", array({ option("x") }) }, { "call_hint", "h" } }), ERR_UNAVAILABLE, { "x" }, false, "unchanged",
				{ "Condition \"!ret.has(\"force\")\" is true. Returning: ERR_UNAVAILABLE" } },
		{ "no call hint", dict({ { "result", 0 }, { "force", true } }), ERR_UNAVAILABLE, {}, true, "unchanged",
				{ "Condition \"!ret.has(\"call_hint\")\" is true. Returning: ERR_UNAVAILABLE" } },
		{ "result as error", dict({ { "result", int(ERR_PARSE_ERROR) }, { "force", false }, { "call_hint", "" } }), ERR_PARSE_ERROR, {}, false, "", {} },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		answer("_complete_code", 3, c.answer);
		List<ScriptLanguage::CodeCompletionOption> options;
		bool force = false;
		// A recognisable starting value tells a hint that was never written from one set to the
		// empty string, as in the last case.
		String hint = "unchanged";
		ErrorCapture capture;
		EXPECT_EQ(language->complete_code("code", "res://x", nullptr, &options, force, hint), c.result);
		std::vector<std::string> displays;
		for (const ScriptLanguage::CodeCompletionOption &o : options) {
			displays.push_back(std_string(o.display));
		}
		EXPECT_EQ(displays, c.displays);
		EXPECT_EQ(force, c.force);
		EXPECT_EQ(std_string(hint), c.hint);
		std::vector<std::string> reports;
		for (const CapturedError &e : capture.errors) {
			reports.push_back(e.error);
		}
		EXPECT_EQ(reports, c.reports);
	}
}

TEST_F(LanguageExtensionTest, CompletionOptionFieldsAndMatchSegments) {
	// The flat match list is read as pairs of start and length: (0, 2), (1, 9), (-1, 1) and (2,
	// 1). "Foo" has 3 characters, so (1, 9) would end at 10 and is refused, while (2, 1) ends
	// exactly at 3 and is kept.
	answer("_complete_code", 3, dict({ { "result", 0 }, { "force", false }, { "call_hint", "" }, { "options", array({ option("Foo", array({ 0, 2, 1, 9, -1, 1, 2, 1 })) }) } }));
	List<ScriptLanguage::CodeCompletionOption> options;
	bool force = false;
	String hint;
	ErrorCapture capture;
	ASSERT_EQ(language->complete_code("", "", nullptr, &options, force, hint), OK);
	// Needed before front() is dereferenced on the next line.
	ASSERT_EQ(options.size(), 1);
	ScriptLanguage::CodeCompletionOption &o = options.front()->get();
	EXPECT_EQ(o.kind, ScriptLanguage::CODE_COMPLETION_KIND_FUNCTION);
	EXPECT_EQ(o.insert_text, "Foo()");
	EXPECT_EQ(o.font_color, Color(1, 0, 0));
	EXPECT_EQ(o.default_value, Variant(5));
	EXPECT_EQ(o.location, 0);
	// Segments beyond the display text (1, 9) and before it (-1, 1) are reported and ignored.
	ASSERT_EQ(o.matches.size(), 2);
	EXPECT_EQ(o.matches[0].first, 0);
	EXPECT_EQ(o.matches[0].second, 2);
	// The surviving segments keep their order and close up, so the fourth pair of the answer is
	// now at index 1.
	EXPECT_EQ(o.matches[1].first, 2);
	// One message for each refused pair. A bad segment costs only itself: the option and its other
	// segments are still delivered.
	EXPECT_EQ(capture.errors.size(), 2u);
}

// Follows the cached sort key through its states: computed for an empty base, recomputed once
// marked dirty, left stale after a location change, and read while dirty.
TEST(CodeCompletionOption, CharacteristicsAreTheSortKey) {
	ScriptLanguage::CodeCompletionOption o("Foo", ScriptLanguage::CODE_COMPLETION_KIND_FUNCTION, ScriptLanguage::LOCATION_LOCAL);
	// With an empty base there is nothing typed to rank against, so the key shrinks to a single
	// number, the location, here LOCATION_LOCAL, which is 0.
	TypedArray<int> key = o.get_option_characteristics("");
	ASSERT_EQ(key.size(), 1);
	EXPECT_EQ(int(key[0]), 0);

	o.matches.push_back(Pair<int, int>(0, 2));
	// Appending to matches does not invalidate the cached key by itself. Whoever changes the
	// matches must set this flag, or the next call returns the old one-element key.
	o.matches_dirty = true;
	key = o.get_option_characteristics("fo");
	// Typing "fo" against "Foo" differs in case at the first letter and agrees at the second,
	// hence one mismatch.
	const int expected[] = { 1, 0, 1, 0, 0 }; // One segment, at 0, one case mismatch, location, start.
	ASSERT_EQ(key.size(), 5);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(int(key[i]), expected[i]) << i;
	}
	// Not recomputed until the matches change.
	o.location = 512;
	// Index 3 holds the location. It still reads 0 although the field is now 512, because changing
	// the location does not mark the key as dirty.
	EXPECT_EQ(int(o.get_option_characteristics("fo")[3]), 0);
	{
		ErrorCapture capture;
		o.matches_dirty = true;
		// The cached getter takes no base and therefore cannot recompute: it reports the stale
		// state and returns the old key, still with location 0.
		EXPECT_EQ(int(o.get_option_cached_characteristics()[3]), 0);
		EXPECT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Characteristics are not up to date.");
	}
	// The cached read left the dirty flag set, so this call rebuilds the key and finally picks up
	// 512.
	EXPECT_EQ(int(o.get_option_characteristics("fo")[3]), 512);
}

// Covers three outcomes of lookup_code: absent optional keys reset their fields to defaults, an
// error result still fills the fields, and an absent required key returns before class_member is
// touched.
TEST_F(LanguageExtensionTest, LookupCodeFillsEveryFieldWithItsDefault) {
	answer("_lookup_code", 4, dict({ { "result", 0 }, { "type", 1 } }));
	ScriptLanguage::LookupResult r;
	// These leftovers must be overwritten by the call. If absent keys were simply ignored, a
	// reused result would keep "old", true and 9 from an earlier lookup; they become the empty
	// string, false and -1 instead.
	r.class_name = "old";
	r.is_bitfield = true;
	r.location = 9;
	EXPECT_EQ(language->lookup_code("c", "s", "p", nullptr, r), OK);
	EXPECT_EQ(r.type, ScriptLanguage::LOOKUP_RESULT_CLASS);
	EXPECT_EQ(r.class_name, "");
	EXPECT_FALSE(r.is_bitfield);
	EXPECT_TRUE(r.script.is_null());
	EXPECT_EQ(r.location, -1);

	// A result other than OK is passed through and does not stop the conversion. The values also
	// arrive in other types than the fields have: 2.5 becomes the text "2.5", the string "12"
	// becomes location 12, and 1 becomes true.
	answer("_lookup_code", 4, dict({ { "result", int(ERR_CANT_RESOLVE) }, { "type", 4 }, { "class_name", "Node" }, { "class_member", "ready" }, { "is_deprecated", 1 }, { "value", 2.5 }, { "location", "12" }, { "script", language } }));
	EXPECT_EQ(language->lookup_code("c", "s", "p", nullptr, r), ERR_CANT_RESOLVE);
	EXPECT_EQ(r.type, ScriptLanguage::LOOKUP_RESULT_CLASS_METHOD);
	EXPECT_EQ(r.class_member, "ready");
	EXPECT_TRUE(r.is_deprecated);
	EXPECT_EQ(r.value, "2.5");
	EXPECT_EQ(r.location, 12);
	EXPECT_TRUE(r.script.is_null()); // Not a script: no reference.

	struct Case {
		Dictionary answer;
		const char *report;
	};
	// Only "result" and "type" are left out in turn here; each has its own message, and both lead
	// to ERR_UNAVAILABLE.
	const Case cases[] = {
		{ dict({ { "type", 1 } }), "Condition \"!ret.has(\"result\")\" is true. Returning: ERR_UNAVAILABLE" },
		{ dict({ { "result", 0 } }), "Condition \"!ret.has(\"type\")\" is true. Returning: ERR_UNAVAILABLE" },
	};
	for (const Case &c : cases) {
		answer("_lookup_code", 4, c.answer);
		// Set again for each case, to show that the failed call leaves the caller's old content in
		// place, unlike a successful one.
		r.class_member = "kept";
		ErrorCapture capture;
		EXPECT_EQ(language->lookup_code("c", "s", "p", nullptr, r), ERR_UNAVAILABLE);
		EXPECT_EQ(capture.last_error(), c.report);
		EXPECT_EQ(r.class_member, "kept");
	}
}

TEST_F(LanguageExtensionTest, TemplatesSkipEntriesWithoutARequiredKey) {
	Dictionary full = dict({ { "inherit", "Node" }, { "name", "Empty" }, { "description", "d" }, { "content", "extends Node" }, { "id", 3 }, { "origin", 1 } });
	// Dictionaries share their contents when assigned, so duplicate() is needed: erasing "origin"
	// from a plain copy would remove it from full as well.
	Dictionary no_origin = full.duplicate();
	no_origin.erase("origin");
	Dictionary second = full.duplicate();
	second["name"] = "Second";
	answer("_get_built_in_templates", 1, array({ full, no_origin, second }));
	ErrorCapture capture;
	const Vector<ScriptLanguage::ScriptTemplate> templates = language->get_built_in_templates("Node");
	// Of three entries the middle one is dropped, and the result closes up without a gap: "Second"
	// moves from index 2 to index 1.
	ASSERT_EQ(templates.size(), 2);
	EXPECT_EQ(templates[0].inherit, "Node");
	EXPECT_EQ(templates[0].content, "extends Node");
	EXPECT_EQ(templates[0].id, 3);
	EXPECT_EQ(templates[0].origin, 1);
	EXPECT_EQ(templates[1].name, "Second");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!d.has(\"origin\")\" is true. Continuing.");
	EXPECT_EQ(capture.errors[0].function, "ScriptLanguageExtension::get_built_in_templates");
}

TEST_F(LanguageExtensionTest, PublicSymbolsConvert) {
	// The second description is completely empty and is still delivered. Functions and annotations
	// are converted leniently, unlike the constants below, which must have their keys.
	answer("_get_public_functions", 0, array({ dict({ { "name", "lerp" }, { "args", array({ dict({ { "name", "a" }, { "type", int(Variant::FLOAT) } }) }) } }), dict({}) }));
	answer("_get_public_annotations", 0, array({ dict({ { "name", "@export" } }) }));
	List<MethodInfo> functions;
	language->get_public_functions(&functions);
	ASSERT_EQ(functions.size(), 2);
	EXPECT_EQ(functions.front()->get().name, "lerp");
	EXPECT_EQ(functions.front()->get().arguments[0].type, Variant::FLOAT);
	EXPECT_EQ(functions.back()->get().name, ""); // Nothing is rejected: an empty description.
	// An element that is not a dictionary makes the typed conversion refuse the whole answer.
	answer("_get_public_functions", 0, array({ dict({ { "name", "kept" } }), "not a dictionary" }));
	{
		ErrorCapture capture;
		List<MethodInfo> none;
		language->get_public_functions(&none);
		// The first element was well formed, yet "kept" does not arrive either: the refusal
		// concerns the array as a whole, not the offending element.
		EXPECT_EQ(none.size(), 0);
		EXPECT_FALSE(capture.errors.empty());
	}
	List<MethodInfo> annotations;
	language->get_public_annotations(&annotations);
	ASSERT_EQ(annotations.size(), 1);
	EXPECT_EQ(annotations.front()->get().name, "@export");

	Dictionary constants;
	// The answer is a dictionary read by the integer keys 0, 1 and so on up to its size. Key 1 is
	// inserted before key 0 on purpose: the output order A, B follows the numbers, not the
	// insertion.
	constants[1] = dict({ { "name", "B" }, { "value", 2 } });
	constants[0] = dict({ { "name", "A" }, { "value", 1 } });
	answer("_get_public_constants", 0, constants);
	List<Pair<String, Variant>> pairs;
	language->get_public_constants(&pairs);
	ASSERT_EQ(pairs.size(), 2);
	EXPECT_EQ(pairs.front()->get().first, "A");
	EXPECT_EQ(pairs.back()->get().second, Variant(2));

	Dictionary keyed;
	// With one entry the conversion looks up key 0, which does not exist here, and gets an empty
	// dictionary. That is reported as a missing "name", although the entry stored under "x" has
	// one.
	keyed["x"] = dict({ { "name", "X" }, { "value", 1 } });
	answer("_get_public_constants", 0, keyed);
	// The getter appends to the list it is given, so the earlier pairs have to be removed for the
	// size check below to mean anything.
	pairs.clear();
	ErrorCapture capture;
	language->get_public_constants(&pairs);
	EXPECT_EQ(pairs.size(), 0);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!d.has(\"name\")\" is true. Continuing.");
	EXPECT_EQ(keyed.size(), 1); // The answer gained no entry from the lookups.
}

// Distinguishes two kinds of bad input: a frame without a required key costs only that frame,
// while an element of the wrong type costs the whole stack.
TEST_F(LanguageExtensionTest, BacktracesConvertAndSkipIncompleteFrames) {
	struct Case {
		const char *what;
		Array answer;
		std::vector<std::string> frames;
		size_t reports;
	};
	// In the first case the middle frame is skipped, and the third converts its StringName file
	// and its string line "12". In the second case even the valid frame "a f 1" is lost, with a
	// single message.
	const Case cases[] = {
		{ "second without line", array({ dict({ { "file", "a" }, { "func", "f" }, { "line", 1 } }), dict({ { "file", "b" }, { "func", "g" } }), dict({ { "file", StringName("c") }, { "func", "h" }, { "line", "12" } }) }), { "a f 1", "c h 12" }, 1 },
		{ "an element that is not a dictionary empties the array", array({ dict({ { "file", "a" }, { "func", "f" }, { "line", 1 } }), 5 }), {}, 1 },
		{ "empty", Array(), {}, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		answer("_debug_get_current_stack_info", 0, c.answer);
		ErrorCapture capture;
		const Vector<ScriptLanguage::StackInfo> stack = language->debug_get_current_stack_info();
		std::vector<std::string> frames;
		for (const ScriptLanguage::StackInfo &si : stack) {
			frames.push_back(std_string(si.file) + " " + std_string(si.func) + " " + std::to_string(si.line));
		}
		EXPECT_EQ(frames, c.frames);
		EXPECT_EQ(capture.errors.size(), c.reports);
	}
}

// Names and values are separate optional outputs. Each is appended to when its key is present and
// its list is given, and their lengths are not compared.
TEST_F(LanguageExtensionTest, DebuggerListsAppendNamesAndValuesIndependently) {
	// The call below passes just the level and the two lists, so the -1 seen as the second
	// argument is the default that the engine-side method supplies.
	script->define("_debug_get_stack_level_locals", 3, [](const Variant **p_args) {
		EXPECT_EQ(int(*p_args[0]), 2);
		EXPECT_EQ(int(*p_args[1]), -1);
		return Variant(dict({ { "locals", array({ "x", "y" }) } }));
	});
	answer("_debug_get_globals", 2, dict({ { "globals", array({ "G" }) }, { "values", array({ 1, 2 }) } }));
	answer("_debug_get_stack_level_members", 3, Array()); // Not a dictionary: nothing.
	List<String> names;
	names.push_back("first");
	List<Variant> values;
	language->debug_get_stack_level_locals(2, &names, &values);
	// "first" was there before the call and stays in front, so the count is 1 + 2. The answer has
	// no "values" key, which leaves that list empty without affecting the names.
	ASSERT_EQ(names.size(), 3);
	EXPECT_EQ(names.front()->get(), "first");
	EXPECT_EQ(names.back()->get(), "y");
	EXPECT_EQ(values.size(), 0);
	// A null list means the caller does not want that half: the name "G" is dropped and the two
	// values still arrive.
	language->debug_get_globals(nullptr, &values);
	EXPECT_EQ(values.size(), 2);
	language->debug_get_stack_level_members(0, &names, &values);
	EXPECT_EQ(names.size(), 3);
	EXPECT_EQ(values.size(), 2);
}

// The name decides whether anything else is read. Once it is present, each output is written only
// if its own key exists, so the caller's initial values act as the defaults.
TEST_F(LanguageExtensionTest, GlobalClassNameFillsOnlyGivenOutputsWithTheirKeys) {
	answer("_get_global_class_name", 1, dict({ { "base_type", "Node" } }));
	String base = "kept", icon = "kept";
	bool is_abstract = true, is_tool = false;
	// Without a "name" the result is empty and the "base_type" in the answer is ignored, which is
	// why base is still "kept".
	EXPECT_EQ(language->get_global_class_name("res://x", &base, &icon, &is_abstract, &is_tool), "");
	EXPECT_EQ(base, "kept");

	answer("_get_global_class_name", 1, dict({ { "name", 7 }, { "is_tool", 1 } }));
	EXPECT_EQ(language->get_global_class_name("res://x", &base, &icon, &is_abstract, &is_tool), "7");
	EXPECT_TRUE(is_tool);
	// is_abstract started as true, so this shows that a missing key does not reset the output to
	// false.
	EXPECT_TRUE(is_abstract);
	EXPECT_EQ(base, "kept");
	EXPECT_EQ(icon, "kept");
}

// The virtual receives the address of the caller's array and its capacity, fills the records
// directly and returns how many it wrote. That count is not taken at its word but forced into the
// range from 0 to the capacity.
TEST_F(LanguageExtensionTest, ProfilerRecordsAreWrittenInPlaceAndTheCountIsClamped) {
	ScriptLanguage::ProfilingInfo records[4];
	script->define("_profiling_get_frame_data", 2, [&records](const Variant **p_args) {
		// The address of the caller's first record crosses as an integer.
		EXPECT_EQ(uint64_t(int64_t(*p_args[0])), uint64_t(uintptr_t(&records[0])));
		ScriptLanguage::ProfilingInfo *target = reinterpret_cast<ScriptLanguage::ProfilingInfo *>(uintptr_t(int64_t(*p_args[0])));
		target[0].call_count = 3;
		return Variant(int64_t(*p_args[1]) + 5); // Claims more records than there is room for.
	});
	// A negative count, for the lower end of the clamp.
	answer("_profiling_get_accumulated_data", 2, -2);
	ErrorCapture capture;
	EXPECT_EQ(language->profiling_get_frame_data(records, 4), 4);
	EXPECT_EQ(records[0].call_count, 3u);
	EXPECT_EQ(language->profiling_get_frame_data(records, 0), 0);
	EXPECT_EQ(language->profiling_get_accumulated_data(records, 4), 0);
	// One message for each corrected count: 9 cut to 4, 5 cut to 0, and -2 raised to 0.
	EXPECT_EQ(capture.errors.size(), 3u);
}

// The virtual returns an instance as an integer address. It is accepted only if it belongs to an
// instance the engine itself created; anything else gives null and a message, except 0, which is a
// valid way to say there is none.
TEST_F(LanguageExtensionTest, AStackLevelInstanceMustBeOneTheEngineMade) {
	Object *owner = memnew(Object);
	PlaceHolderScriptInstance *placeholder = memnew(PlaceHolderScriptInstance(language, Ref<Script>(), owner));
	struct Case {
		uint64_t address;
		ScriptInstance *expected;
		size_t reports;
	};
	// Nothing lives at 0x1234, so the check has to work on the address itself and must not read
	// through it to decide.
	const Case cases[] = {
		{ 0, nullptr, 0 },
		{ uint64_t(uintptr_t(placeholder)), placeholder, 0 },
		{ 0x1234, nullptr, 1 },
		{ uint64_t(uintptr_t(script)), nullptr, 1 }, // A live instance, but not one made by the engine's constructors.
	};
	for (const Case &c : cases) {
		answer("_debug_get_stack_level_instance", 1, int64_t(c.address));
		ErrorCapture capture;
		EXPECT_EQ(language->debug_get_stack_level_instance(0), c.expected);
		EXPECT_EQ(capture.errors.size(), c.reports);
	}
	// Nothing here attaches the placeholder to owner, so it needs its own memdelete, done while
	// the owner it points to still exists.
	memdelete(placeholder);
	memdelete(owner);
}

// Separates optional virtuals, which fall back silently, from required ones, which also report an
// error. In both cases the caller gets a usable default.
TEST_F(LanguageExtensionTest, MissingImplementationsFallBackToTheirDefaults) {
	ErrorCapture capture;
	// Optional: snake case, silently.
	EXPECT_EQ(language->preferred_file_name_casing(), ScriptLanguage::SCRIPT_NAME_CASING_SNAKE_CASE);
	EXPECT_TRUE(language->get_doc_comment_delimiters().is_empty());
	EXPECT_TRUE(capture.errors.empty());
	// Required: the code is left as it was (not emptied), after the message.
	String code = "if x:\npass";
	language->auto_indent_code(code, 0, 1);
	EXPECT_EQ(code, "if x:\npass");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Required virtual method ScriptLanguageExtension::_auto_indent_code must be overridden before calling.");
	EXPECT_EQ(capture.errors[0].function, "ScriptLanguageExtension::_qzvirtual__auto_indent_code_call");
	language->auto_indent_code(code, 0, 1);
	// The second call falls back in the same way but adds no message: the missing override is
	// reported once, not on each call.
	EXPECT_EQ(capture.errors.size(), 1u);
	// open_in_external_editor's default is OK.
	EXPECT_EQ(language->open_in_external_editor(Ref<Script>(), 1, 1), OK);
	EXPECT_EQ(language->find_function("f", ""), 0);
	EXPECT_FALSE(language->can_make_function());
}

TEST_F(LanguageExtensionTest, AnImplementedIndentReplacesTheCode) {
	// Counterpart of the fallback above: when the virtual exists, its return value becomes the new
	// code. Here it prefixes a tab to the first argument, turning "x" into a tab followed by "x".
	script->define("_auto_indent_code", 3, [](const Variant **p_args) { return Variant("\t" + String(*p_args[0])); });
	String code = "x";
	language->auto_indent_code(code, 0, 0);
	EXPECT_EQ(code, "\tx");
}

// A language implemented entirely through script virtuals registers, initialises, serves
// backtraces and finishes.
TEST_F(LanguageExtensionTest, AScriptedLanguageGoesThroughItsLifeCycle) {
	// The lambdas hold these counters by reference, so _init and _finish must both run before the
	// test body ends; TearDown would be too late.
	int inits = 0, finishes = 0;
	answer("_get_name", 0, "Scripted");
	answer("_get_type", 0, "ScriptedScript");
	answer("_get_extension", 0, "scr");
	script->define("_init", 0, [&inits](const Variant **) { inits++; return Variant(); });
	script->define("_finish", 0, [&finishes](const Variant **) { finishes++; return Variant(); });
	answer("_debug_get_current_stack_info", 0, array({ dict({ { "file", "res://main.scr" }, { "func", "tick" }, { "line", 4 } }) }));
	answer("_debug_get_globals", 2, dict({ { "globals", array({ "score" }) }, { "values", array({ 10 }) } }));
	// The backtrace below is captured with variables, which also queries locals and members. Empty
	// dictionaries answer those required virtuals with nothing to add.
	answer("_debug_get_stack_level_locals", 3, Dictionary());
	answer("_debug_get_stack_level_members", 3, Dictionary());

	ASSERT_EQ(ScriptServer::register_language(language), OK);
	// Registration alone does not start the language here; _init runs once, from this call.
	ScriptServer::init_languages();
	EXPECT_EQ(inits, 1);
	const Vector<Ref<ScriptBacktrace>> traces = ScriptServer::capture_script_backtraces(true);
	// Also guards the index used below. The scripted language is expected to be the sole one
	// contributing a backtrace.
	ASSERT_EQ(traces.size(), 1);
	EXPECT_EQ(traces[0]->get_language_name(), "Scripted");
	EXPECT_EQ(traces[0]->get_frame_function(0), "tick");
	EXPECT_EQ(traces[0]->get_global_variable_name(0), "score");
	ScriptServer::finish_languages();
	EXPECT_EQ(finishes, 1);
	// Must happen before TearDown deletes the language, because the server keeps a plain pointer
	// to it while it is registered.
	EXPECT_EQ(ScriptServer::unregister_language(language), OK);
}

// ---- The seventeen method descriptions that extensions' implementations are matched by.

struct PropertyExpectation {
	Variant::Type type;
	const char *class_name;
	int hint;
	const char *hint_string;
	uint32_t usage;
};

// Shared building blocks for the table below. The plain types differ only in their Variant type
// and have no class, no hint and usage 6.
constexpr PropertyExpectation NONE_P = { Variant::NIL, "", 0, "", 6 };
constexpr PropertyExpectation BOOL_P = { Variant::BOOL, "", 0, "", 6 };
constexpr PropertyExpectation INT_P = { Variant::INT, "", 0, "", 6 };
constexpr PropertyExpectation STRING_P = { Variant::STRING, "", 0, "", 6 };
constexpr PropertyExpectation DICT_P = { Variant::DICTIONARY, "", 0, "", 6 };
constexpr PropertyExpectation ARRAY_P = { Variant::ARRAY, "", 0, "", 6 };
constexpr PropertyExpectation PSA_P = { Variant::PACKED_STRING_ARRAY, "", 0, "", 6 };
constexpr PropertyExpectation OBJECT_P = { Variant::OBJECT, "Object", 0, "", 6 };
// A typed object names its class twice, in class_name and in the hint string, whereas the plain
// Object above has no hint.
constexpr PropertyExpectation SCRIPT_P = { Variant::OBJECT, "Script", 17, "Script", 6 };
// An enumeration travels as an integer and is told apart by its class_name and its usage, which is
// the ordinary 6 plus 65536.
constexpr PropertyExpectation ERROR_P = { Variant::INT, "Error", 0, "", 65542 };
// Raw pointers are described as integers as well, with the pointed-to type in the hint string.
// This matches the profiling and instance tests, where addresses cross as integers.
constexpr PropertyExpectation VOID_PTR_P = { Variant::INT, "", 30, "void", 6 };
constexpr PropertyExpectation PROFILING_PTR_P = { Variant::INT, "", 30, "ScriptLanguageExtensionProfilingInfo", 6 };

// One row of the table: the function that builds the description and what each part of it must be.
// The two argument vectors run in parallel, one metadata number per argument.
struct DescriptionCase {
	const char *name;
	// An ordinary function pointer is enough because the builders are static, so no language or
	// script object is needed.
	MethodInfo (*build)();
	uint32_t flags;
	PropertyExpectation result;
	int32_t result_metadata;
	std::vector<PropertyExpectation> arguments;
	std::vector<int32_t> argument_metadata;
};

void expect_property(const PropertyInfo &p_info, const PropertyExpectation &p_expected) {
	EXPECT_EQ(p_info.type, p_expected.type);
	EXPECT_EQ(p_info.name, "");
	EXPECT_EQ(p_info.class_name, StringName(p_expected.class_name));
	EXPECT_EQ(int(p_info.hint), p_expected.hint);
	EXPECT_EQ(p_info.hint_string, p_expected.hint_string);
	EXPECT_EQ(p_info.usage, p_expected.usage);
}

TEST(OverridableDescriptions, SeventeenDescriptionsFieldByField) {
	using SE = ScriptExtension;
	using SLE = ScriptLanguageExtension;
	// In these rows metadata 3 goes with every INT_P, as argument or result, and 0 with everything
	// else, including integers that stand for an error code or a pointer. A row's flags are either
	// 140 or 136, which differ in the single bit 4.
	const DescriptionCase cases[] = {
		{ "_inherits_script", &SE::_qzvirtual__inherits_script_method_info, 140, BOOL_P, 0, { SCRIPT_P }, { 0 } },
		{ "_instance_create", &SE::_qzvirtual__instance_create_method_info, 140, VOID_PTR_P, 0, { OBJECT_P }, { 0 } },
		{ "_placeholder_instance_create", &SE::_qzvirtual__placeholder_instance_create_method_info, 140, VOID_PTR_P, 0, { OBJECT_P }, { 0 } },
		{ "_open_in_external_editor", &SLE::_qzvirtual__open_in_external_editor_method_info, 136, ERROR_P, 0, { SCRIPT_P, INT_P, INT_P }, { 0, 3, 3 } },
		{ "_reload_tool_script", &SLE::_qzvirtual__reload_tool_script_method_info, 136, NONE_P, 0, { SCRIPT_P, BOOL_P }, { 0, 0 } },
		{ "_reload_scripts", &SLE::_qzvirtual__reload_scripts_method_info, 136, NONE_P, 0, { ARRAY_P, BOOL_P }, { 0, 0 } },
		{ "_make_template", &SLE::_qzvirtual__make_template_method_info, 140, SCRIPT_P, 0, { STRING_P, STRING_P, STRING_P }, { 0, 0, 0 } },
		{ "_lookup_code", &SLE::_qzvirtual__lookup_code_method_info, 140, DICT_P, 0, { STRING_P, STRING_P, STRING_P, OBJECT_P }, { 0, 0, 0, 0 } },
		{ "_make_function", &SLE::_qzvirtual__make_function_method_info, 140, STRING_P, 0, { STRING_P, STRING_P, PSA_P }, { 0, 0, 0 } },
		{ "_complete_code", &SLE::_qzvirtual__complete_code_method_info, 140, DICT_P, 0, { STRING_P, STRING_P, OBJECT_P }, { 0, 0, 0 } },
		{ "_validate", &SLE::_qzvirtual__validate_method_info, 140, DICT_P, 0, { STRING_P, STRING_P, BOOL_P, BOOL_P, BOOL_P, BOOL_P }, { 0, 0, 0, 0, 0, 0 } },
		{ "_auto_indent_code", &SLE::_qzvirtual__auto_indent_code_method_info, 140, STRING_P, 0, { STRING_P, INT_P, INT_P }, { 0, 3, 3 } },
		{ "_debug_parse_stack_level_expression", &SLE::_qzvirtual__debug_parse_stack_level_expression_method_info, 136, STRING_P, 0, { INT_P, STRING_P, INT_P, INT_P }, { 3, 0, 3, 3 } },
		{ "_debug_get_stack_level_locals", &SLE::_qzvirtual__debug_get_stack_level_locals_method_info, 136, DICT_P, 0, { INT_P, INT_P, INT_P }, { 3, 3, 3 } },
		{ "_debug_get_stack_level_members", &SLE::_qzvirtual__debug_get_stack_level_members_method_info, 136, DICT_P, 0, { INT_P, INT_P, INT_P }, { 3, 3, 3 } },
		{ "_profiling_get_accumulated_data", &SLE::_qzvirtual__profiling_get_accumulated_data_method_info, 136, INT_P, 3, { PROFILING_PTR_P, INT_P }, { 0, 3 } },
		{ "_profiling_get_frame_data", &SLE::_qzvirtual__profiling_get_frame_data_method_info, 136, INT_P, 3, { PROFILING_PTR_P, INT_P }, { 0, 3 } },
	};
	for (const DescriptionCase &c : cases) {
		SCOPED_TRACE(c.name);
		const MethodInfo info = c.build();
		EXPECT_EQ(info.name, c.name);
		EXPECT_EQ(info.flags, c.flags);
		EXPECT_EQ(info.id, 0);
		EXPECT_TRUE(info.default_arguments.is_empty());
		expect_property(info.return_val, c.result);
		EXPECT_EQ(info.return_val_metadata, c.result_metadata);
		// Both sizes must be asserted before the loop, which indexes the arguments and their
		// metadata by the expected count.
		ASSERT_EQ(size_t(info.arguments.size()), c.arguments.size());
		ASSERT_EQ(size_t(info.arguments_metadata.size()), c.argument_metadata.size());
		for (size_t i = 0; i < c.arguments.size(); i++) {
			expect_property(info.arguments[i], c.arguments[i]);
			EXPECT_EQ(info.arguments_metadata[i], c.argument_metadata[i]);
		}
	}
}

// The names within each pair differ while flags, result and arguments agree, so equal hashes also
// show that the method name does not take part in the hash.
TEST(OverridableDescriptions, PairsWithTheSameArgumentsHashAlike) {
	using SE = ScriptExtension;
	using SLE = ScriptLanguageExtension;
	EXPECT_EQ(SE::_qzvirtual__instance_create_method_info().get_compatibility_hash(), SE::_qzvirtual__placeholder_instance_create_method_info().get_compatibility_hash());
	EXPECT_EQ(SLE::_qzvirtual__debug_get_stack_level_locals_method_info().get_compatibility_hash(), SLE::_qzvirtual__debug_get_stack_level_members_method_info().get_compatibility_hash());
	EXPECT_EQ(SLE::_qzvirtual__profiling_get_accumulated_data_method_info().get_compatibility_hash(), SLE::_qzvirtual__profiling_get_frame_data_method_info().get_compatibility_hash());
	// Const enters the hash; the required flag does not.
	MethodInfo non_const = SLE::_qzvirtual__validate_method_info();
	// Starts from a real description and drops only the const flag, so the changed hash can be
	// traced to that flag alone.
	non_const.flags = METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED;
	EXPECT_NE(non_const.get_compatibility_hash(), SLE::_qzvirtual__validate_method_info().get_compatibility_hash());
	MethodInfo optional = SLE::_qzvirtual__validate_method_info();
	// The opposite variation: const stays and the required flag goes. Making a virtual required or
	// optional therefore does not invalidate extensions matched by the hash.
	optional.flags = METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST;
	EXPECT_EQ(optional.get_compatibility_hash(), SLE::_qzvirtual__validate_method_info().get_compatibility_hash());
}

} // namespace
