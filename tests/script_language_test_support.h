// Test helpers for the script interfaces: a script language whose operations without a base
// behaviour answer neutrally (its type and file extension derive from its name, so languages with
// different names never collide), and a script instance whose methods are C++ functions by name.
#pragma once

#include "core/object/script_language.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// Lets tests exercise code written against ScriptLanguage and ScriptInstance without a real
// interpreter. The language side keeps no state: its overrides do nothing or return empty results,
// except for the few answers built from its name. The instance side is a table of callbacks. A
// test fills it through define or answer, callp finds the callback by name, checks the argument
// count and runs it, and the log of names it leaves is what count reads. The two classes are not
// linked by themselves; a test that needs an instance to report a language or script sets those
// fields.
class StubScriptLanguage : public ScriptLanguage {
	ZCLASS(StubScriptLanguage, ScriptLanguage);

public:
	// The one method to override for a second language, since type and extension call it
	// virtually. Returning "Foo" gives the type "FooScript" and the extension "foo".
	String get_name() const override { return "Stub"; }
	void init() override {}
	String get_type() const override { return get_name() + "Script"; }
	String get_extension() const override { return get_name().to_lower(); }
	void finish() override {}
	Vector<String> get_reserved_words() const override { return Vector<String>(); }
	bool is_control_flow_keyword(const String &) const override { return false; }
	Vector<String> get_comment_delimiters() const override { return Vector<String>(); }
	Vector<String> get_doc_comment_delimiters() const override { return Vector<String>(); }
	Vector<String> get_string_delimiters() const override { return Vector<String>(); }
	// Accepts any source and leaves the output lists untouched, so a caller finds in them only
	// what it put there.
	bool validate(const String &, const String & = "", List<String> * = nullptr, List<ScriptError> * = nullptr, List<Warning> * = nullptr, HashSet<int> * = nullptr) const override { return true; }
	bool supports_builtin_mode() const override { return false; }
	// No position is ever 0 or above, so callers take the "not found" path.
	int find_function(const String &, const String &) const override { return -1; }
	String make_function(const String &, const String &, const PackedStringArray &) const override { return String(); }
	void auto_indent_code(String &, int, int) const override {}
	void add_global_constant(const StringName &, const Variant &) override {}
	String debug_get_error() const override { return String(); }
	int debug_get_stack_level_count() const override { return 0; }
	int debug_get_stack_level_line(int) const override { return 0; }
	String debug_get_stack_level_function(int) const override { return String(); }
	String debug_get_stack_level_source(int) const override { return String(); }
	void debug_get_stack_level_locals(int, List<String> *, List<Variant> *, int = -1, int = -1) override {}
	void debug_get_stack_level_members(int, List<String> *, List<Variant> *, int = -1, int = -1) override {}
	void debug_get_globals(List<String> *, List<Variant> *, int = -1, int = -1) override {}
	String debug_parse_stack_level_expression(int, const String &, int = -1, int = -1) override { return String(); }
	void reload_all_scripts() override {}
	void reload_scripts(const Array &, bool) override {}
	void reload_tool_script(const Ref<Script> &, bool) override {}
	// Appends to the caller's list without clearing it, and needs a non-null pointer.
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back(get_extension()); }
	void get_public_functions(List<MethodInfo> *) const override {}
	void get_public_constants(List<Pair<String, Variant>> *) const override {}
	void get_public_annotations(List<MethodInfo> *) const override {}
	void profiling_start() override {}
	void profiling_stop() override {}
	void profiling_set_save_native_calls(bool) override {}
	// Reports zero entries and never writes to the array, so the caller must not read from it.
	int profiling_get_accumulated_data(ProfilingInfo *, int) override { return 0; }
	int profiling_get_frame_data(ProfilingInfo *, int) override { return 0; }
};

// A script instance whose methods are C++ functions given by name; calling any other method reports
// an invalid method, and a method called with another argument count than declared reports that,
// as a script would.
class ScriptedInstance : public ScriptInstance {
public:
	struct Method {
		int argument_count = 0;
		// Receives the argument array without its length. It may read indexes 0 to argument_count
		// - 1, because callp has compared the counts before running it.
		std::function<Variant(const Variant **)> body;
	};
	std::map<std::string, Method> methods;
	std::vector<std::string> calls; // Every method name called, answered or not.
	Ref<Script> script;
	// Not owned and not deleted here. It stays null until a test sets it, and get_language passes
	// that null on.
	ScriptLanguage *language = nullptr;

	// Defining a name again replaces the earlier method, so a test can change an answer midway.
	// The log of calls is kept.
	void define(const char *p_name, int p_argument_count, std::function<Variant(const Variant **)> p_body) {
		methods[p_name] = Method{ p_argument_count, std::move(p_body) };
	}
	// A method without arguments that answers p_value.
	void answer(const char *p_name, const Variant &p_value) {
		// The value is captured by copy, because the lambda outlives the reference passed in.
		define(p_name, 0, [p_value](const Variant **) { return p_value; });
	}

	bool set(const StringName &, const Variant &) override { return false; }
	bool get(const StringName &, Variant &) const override { return false; }
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant::Type get_property_type(const StringName &, bool *r_is_valid) const override {
		// The output pointer is optional and may be null.
		if (r_is_valid) {
			*r_is_valid = false;
		}
		return Variant::NIL;
	}
	void validate_property(PropertyInfo &) const override {}
	bool property_can_revert(const StringName &) const override { return false; }
	bool property_get_revert(const StringName &, Variant &) const override { return false; }
	void get_method_list(List<MethodInfo> *) const override {}
	// Looks only at the table and adds nothing to the log, so asking for a method does not count
	// as calling it.
	bool has_method(const StringName &p_method) const override { return methods.count(String(p_method).utf8().get_data()) != 0; }
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override {
		const std::string name(String(p_method).utf8().get_data());
		// Stands above both early returns. Moved below them, a call with an unknown name or a
		// wrong argument count would vanish from the log.
		calls.push_back(name);
		auto found = methods.find(name);
		if (found == methods.end()) {
			r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
			return Variant();
		}
		if (p_argcount != found->second.argument_count) {
			// For a method declared with 2 arguments, a call with 3 reports too many and a call
			// with 1 too few; both give 2 as the expected count.
			r_error.error = p_argcount > found->second.argument_count ? Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS : Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
			r_error.expected = found->second.argument_count;
			return Variant();
		}
		// Set explicitly because the caller's error may still hold an earlier failure. The body
		// has no access to it, so a method that runs is always reported as successful.
		r_error.error = Callable::CallError::CALL_OK;
		return found->second.body(p_args);
	}
	void notification(int, bool) override {}
	Ref<Script> get_script() const override { return script; }
	ScriptLanguage *get_language() override { return language; }
	int count(const char *p_name) const {
		int n = 0;
		for (const std::string &call : calls) {
			// Compares whole names, so a name that was never called gives 0.
			n += call == p_name ? 1 : 0;
		}
		return n;
	}
};
