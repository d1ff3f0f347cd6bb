// The script interfaces the object model and the engine call: ScriptInstance (the per-object side of
// an attached script), Script (the resource side), ScriptLanguage (one language, with the records
// that cross its interface) and ScriptServer (the registry of languages and of global script classes).
#pragma once

#include "core/errors/error_list.h"
#include "core/io/resource.h"
#include "core/math/color.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/os/mutex.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/templates/pair.h"
#include "core/variant/callable.h"
#include "core/variant/typed_array.h"

#include <atomic>

class ScriptLanguage;
class ScriptInstance;
class PlaceHolderScriptInstance;
class ScriptBacktrace;

// A script: the class-like side of a script, which makes an instance for each object it is
// attached to; a resource, loaded and saved like any other.
class Script : public Resource {
	ZCLASS(Script, Resource);

protected:
	static void _bind_methods();
	void _notification(int p_what);

	// Bound forms of the member lists: arrays typed to Dictionary.
	TypedArray<Dictionary> _get_script_property_list();
	TypedArray<Dictionary> _get_script_method_list();
	TypedArray<Dictionary> _get_script_signal_list();
	Dictionary _get_script_constant_map();
	Variant _get_property_default_value(const StringName &p_property);
	bool _instance_has(Object *p_object) const;
	Variant _get_rpc_config_bind() const;

public:
	// Every script is saved under the type name "Script".
	String get_save_type_name() const override { return "Script"; }

	// Told by a placeholder instance of this script while it is being destroyed.
	virtual void placeholder_erased(PlaceHolderScriptInstance *) {}
	virtual bool can_instantiate() const = 0;
	// The script this one extends; null at the root.
	virtual Ref<Script> get_base_script() const = 0;
	virtual StringName get_global_name() const { return StringName(); }
	// True when this script is p_script or derives from it. The default walks the chain of base
	// scripts; a language with its own notion of inheritance overrides it.
	virtual bool inherits_script(const Ref<Script> &p_script) const;
	// The engine class that instances of this script extend; empty when unknown.
	virtual StringName get_instance_base_type() const { return StringName(); }
	// Makes the instance of this script for p_this; the object owns the result.
	virtual ScriptInstance *instance_create(Object *p_this) = 0;
	virtual PlaceHolderScriptInstance *placeholder_instance_create(Object *) { return nullptr; }
	virtual bool has_source_code() const { return false; }
	virtual String get_source_code() const { return String(); }
	virtual void set_source_code(const String &) {}
	virtual Error reload(bool = false) { return OK; }
	virtual bool has_method(const StringName &) const { return false; }
	virtual bool has_static_method(const StringName &) const { return false; }
	// The argument count of a method this script itself declares; r_is_valid says whether it does.
	virtual int get_script_method_argument_count(const StringName &p_method, bool *r_is_valid = nullptr) const;
	// An empty description (id 0, empty name) when the script has no such method.
	virtual MethodInfo get_method_info(const StringName &) const { return MethodInfo(); }
	virtual bool is_tool() const { return false; }
	// Whether the script compiled and can be used; a broken one answers false.
	virtual bool is_valid() const { return true; }
	virtual bool is_abstract() const { return false; }
	virtual ScriptLanguage *get_language() const = 0;
	virtual bool has_script_signal(const StringName &) const { return false; }
	virtual void get_script_signal_list(List<MethodInfo> *) const {}
	virtual bool get_property_default_value(const StringName &, Variant &) const { return false; }
	virtual void update_exports() {}
	virtual void get_script_method_list(List<MethodInfo> *) const {}
	virtual void get_script_property_list(List<PropertyInfo> *) const {}
	virtual int get_member_line(const StringName &) const { return -1; }
	virtual void get_constants(HashMap<StringName, Variant> *) {}
	virtual void get_members(HashSet<StringName> *) {}
	virtual bool is_placeholder_fallback_enabled() const { return false; }
	virtual Variant get_rpc_config() const { return Variant(); }

	// The path the script was loaded from, for messages.
	virtual String get_script_path() const { return get_path(); }
	// Scripts are not reloaded in place from their files by the generic resource path.
	bool editor_can_reload_from_file() override { return false; }

	// Sets the running thread's break language to this script's language while a debugger is active.
	void apply_debugger_break_language();

	Script();
};

// The per-object instance of an attached script; the object owns it and destroys it in its
// predelete step. Not an Object.
class ScriptInstance {
public:
	virtual bool set(const StringName &p_name, const Variant &p_value) = 0;
	virtual bool get(const StringName &p_name, Variant &r_ret) const = 0;
	virtual void get_property_list(List<PropertyInfo> *p_properties) const = 0;
	virtual Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const = 0;
	virtual void validate_property(PropertyInfo &r_property) const = 0;
	virtual bool property_can_revert(const StringName &p_name) const = 0;
	virtual bool property_get_revert(const StringName &p_name, Variant &r_ret) const = 0;

	virtual Object *get_owner() { return nullptr; }
	// Appends (name, value) for every stored property the instance can read.
	virtual void get_property_state(List<Pair<StringName, Variant>> &r_state);

	virtual void get_method_list(List<MethodInfo> *p_list) const = 0;
	virtual bool has_method(const StringName &p_method) const = 0;
	// Walks the script chain for the first script that declares the method.
	virtual int get_method_argument_count(const StringName &p_method, bool *r_is_valid = nullptr) const;

	virtual Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) = 0;
	// A language without const methods treats a const call as an ordinary one.
	virtual Variant call_const(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error);

	virtual void notification(int p_notification, bool p_reversed = false) = 0;
	virtual String to_string(bool *r_valid) {
		if (r_valid) {
			*r_valid = false;
		}
		return String();
	}

	// Reference-counted owners report reference changes; refcount_decremented answers whether the
	// owner may be deleted.
	virtual void refcount_incremented() {}
	virtual bool refcount_decremented() { return true; }
	// False when the two calls above are the defaults (nothing heard, never a veto): the owner's
	// reference counting then skips them and the bookkeeping that makes calling them safe.
	bool listens_to_references() const { return reference_listener; }

	virtual Ref<Script> get_script() const = 0;

	virtual bool is_placeholder() const { return false; }

	virtual void property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid = nullptr);
	virtual Variant property_get_fallback(const StringName &p_name, bool *r_valid = nullptr);

	virtual Variant get_rpc_config() const;

	virtual ScriptLanguage *get_language() = 0;

	// Destroys the instance and gives its memory back; the object model ends every script instance
	// through this. An instance that shares its allocation with other data overrides it.
	virtual void dispose();

	virtual ~ScriptInstance() {}

protected:
	// Cleared by an instance class that keeps both reference hooks as they are here, in its
	// constructor: the owner copies the answer when the instance is attached.
	bool reference_listener = true;
};

// One scripting language. Operations declared pure have no base behaviour: every language
// implements them.
class ScriptLanguage : public Object {
	ZCLASS(ScriptLanguage, Object);

protected:
	static void _bind_methods();

public:
	enum ScriptNameCasing {
		SCRIPT_NAME_CASING_AUTO,
		SCRIPT_NAME_CASING_PASCAL_CASE,
		SCRIPT_NAME_CASING_SNAKE_CASE,
		SCRIPT_NAME_CASING_KEBAB_CASE,
		SCRIPT_NAME_CASING_CAMEL_CASE,
	};

	enum CodeCompletionKind {
		CODE_COMPLETION_KIND_CLASS,
		CODE_COMPLETION_KIND_FUNCTION,
		CODE_COMPLETION_KIND_SIGNAL,
		CODE_COMPLETION_KIND_VARIABLE,
		CODE_COMPLETION_KIND_MEMBER,
		CODE_COMPLETION_KIND_ENUM,
		CODE_COMPLETION_KIND_CONSTANT,
		CODE_COMPLETION_KIND_NODE_PATH,
		CODE_COMPLETION_KIND_FILE_PATH,
		CODE_COMPLETION_KIND_PLAIN_TEXT,
		CODE_COMPLETION_KIND_KEYWORD,
		CODE_COMPLETION_KIND_MAX,
	};

	// Not consecutive: the parent mask leaves room for the inheritance depth below it.
	enum CodeCompletionLocation {
		LOCATION_LOCAL = 0,
		LOCATION_PARENT_MASK = 1 << 8,
		LOCATION_OTHER_USER_CODE = 1 << 9,
		LOCATION_OTHER = 1 << 10,
	};

	enum LookupResultType {
		LOOKUP_RESULT_SCRIPT_LOCATION,
		LOOKUP_RESULT_CLASS,
		LOOKUP_RESULT_CLASS_CONSTANT,
		LOOKUP_RESULT_CLASS_PROPERTY,
		LOOKUP_RESULT_CLASS_METHOD,
		LOOKUP_RESULT_CLASS_SIGNAL,
		LOOKUP_RESULT_CLASS_ENUM,
		LOOKUP_RESULT_CLASS_TBD_GLOBALSCOPE,
		LOOKUP_RESULT_CLASS_ANNOTATION,
		LOOKUP_RESULT_LOCAL_CONSTANT,
		LOOKUP_RESULT_LOCAL_VARIABLE,
		LOOKUP_RESULT_MAX,
	};

	// One frame of a script call stack.
	struct StackInfo {
		String file;
		String func;
		int line = 0;
	};

	// One profiled function. Native extensions write these in place: 40 bytes, back to back.
	struct ProfilingInfo {
		StringName signature;
		uint64_t call_count = 0;
		uint64_t total_time = 0;
		uint64_t self_time = 0;
		uint64_t internal_time = 0;
	};

	// A template offered for new scripts.
	struct ScriptTemplate {
		String inherit = "Object";
		String name;
		String description;
		String content;
		int id = 0;
		int origin = 0;
	};

	struct ScriptError {
		String path;
		int line = -1;
		int column = -1;
		String message;
	};

	struct Warning {
		int start_line = -1;
		int end_line = -1;
		int code = 0;
		String string_code;
		String message;
	};

	// One completion candidate with its cached sort key.
	struct CodeCompletionOption {
		CodeCompletionKind kind = CODE_COMPLETION_KIND_PLAIN_TEXT;
		String display;
		String insert_text;
		// Kept for the code editor; no operation here reads or writes them.
		String theme_color_name;
		int argument_index = -1;
		Color font_color = Color(0, 0, 0, 1);
		Ref<Resource> icon;
		Variant default_value;
		// (start in display, length) of each matched segment, in order.
		Vector<Pair<int, int>> matches;
		// Set by whoever changes matches; cleared when the characteristics are recomputed.
		bool matches_dirty = true;
		int location = LOCATION_OTHER;
		String detail_text;

		CodeCompletionOption() { clear_characteristics(); }
		CodeCompletionOption(const String &p_text, CodeCompletionKind p_kind, int p_location = LOCATION_OTHER) :
				kind(p_kind), display(p_text), insert_text(p_text), location(p_location) { clear_characteristics(); }

		// The sort key for the typed text p_base (lower sorts first).
		TypedArray<int> get_option_characteristics(const String &p_base);
		// The cached key; warns when matches changed since it was computed.
		TypedArray<int> get_option_cached_characteristics() const;
		void clear_characteristics();

	private:
		TypedArray<int> characteristics;
	};

	// What a symbol lookup found.
	struct LookupResult {
		LookupResultType type = LOOKUP_RESULT_SCRIPT_LOCATION;
		String class_name;
		String class_member;
		String description;
		bool is_deprecated = false;
		String deprecated_message;
		bool is_experimental = false;
		String experimental_message;
		String doc_type;
		String enumeration;
		bool is_bitfield = false;
		String value;
		Ref<Script> script;
		String script_path;
		int location = -1;
	};

	virtual String get_name() const = 0;
	virtual void init() = 0;
	virtual String get_type() const = 0;
	// The script file extension.
	virtual String get_extension() const = 0;
	virtual void finish() = 0;

	virtual Vector<String> get_reserved_words() const = 0;
	virtual bool is_control_flow_keyword(const String &p_keyword) const = 0;
	virtual Vector<String> get_comment_delimiters() const = 0;
	virtual Vector<String> get_doc_comment_delimiters() const = 0;
	virtual Vector<String> get_string_delimiters() const = 0;
	virtual Ref<Script> make_template(const String &, const String &, const String &) const { return Ref<Script>(); }
	virtual Vector<ScriptTemplate> get_built_in_templates(const StringName &) { return Vector<ScriptTemplate>(); }
	virtual bool is_using_templates() { return false; }
	virtual bool validate(const String &p_script, const String &p_path = "", List<String> *r_functions = nullptr, List<ScriptError> *r_errors = nullptr, List<Warning> *r_warnings = nullptr, HashSet<int> *r_safe_lines = nullptr) const = 0;
	virtual String validate_path(const String &) const { return String(); }
	virtual bool supports_builtin_mode() const = 0;
	virtual bool supports_documentation() const { return false; }
	virtual bool can_inherit_from_file() const { return false; }
	virtual int find_function(const String &p_function, const String &p_code) const = 0;
	virtual String make_function(const String &p_class, const String &p_name, const PackedStringArray &p_args) const = 0;
	virtual bool can_make_function() const { return true; }
	virtual Error open_in_external_editor(const Ref<Script> &, int, int) { return ERR_UNAVAILABLE; }
	virtual bool overrides_external_editor() { return false; }
	virtual ScriptNameCasing preferred_file_name_casing() const { return SCRIPT_NAME_CASING_SNAKE_CASE; }
	virtual Error complete_code(const String &, const String &, Object *, List<CodeCompletionOption> *, bool &, String &) { return ERR_UNAVAILABLE; }
	virtual Error lookup_code(const String &, const String &, const String &, Object *, LookupResult &) { return ERR_UNAVAILABLE; }
	virtual void auto_indent_code(String &p_code, int p_from_line, int p_to_line) const = 0;
	virtual void add_global_constant(const StringName &p_variable, const Variant &p_value) = 0;
	virtual void add_named_global_constant(const StringName &, const Variant &) {}
	virtual void remove_named_global_constant(const StringName &) {}

	// Called on a new engine thread before its body runs, and after it ends.
	virtual void thread_enter() {}
	virtual void thread_exit() {}

	virtual String debug_get_error() const = 0;
	virtual int debug_get_stack_level_count() const = 0;
	virtual int debug_get_stack_level_line(int p_level) const = 0;
	virtual String debug_get_stack_level_function(int p_level) const = 0;
	virtual String debug_get_stack_level_source(int p_level) const = 0;
	// -1 for the limits means none.
	virtual void debug_get_stack_level_locals(int p_level, List<String> *p_locals, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) = 0;
	virtual void debug_get_stack_level_members(int p_level, List<String> *p_members, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) = 0;
	virtual ScriptInstance *debug_get_stack_level_instance(int) { return nullptr; }
	virtual void debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) = 0;
	virtual String debug_parse_stack_level_expression(int p_level, const String &p_expression, int p_max_subitems = -1, int p_max_depth = -1) = 0;
	// The current call stack, innermost frame first.
	virtual Vector<StackInfo> debug_get_current_stack_info() { return Vector<StackInfo>(); }

	virtual void reload_all_scripts() = 0;
	virtual void reload_scripts(const Array &p_scripts, bool p_soft_reload) = 0;
	virtual void reload_tool_script(const Ref<Script> &p_script, bool p_soft_reload) = 0;

	virtual void get_recognized_extensions(List<String> *p_extensions) const = 0;
	virtual void get_public_functions(List<MethodInfo> *p_functions) const = 0;
	virtual void get_public_constants(List<Pair<String, Variant>> *p_constants) const = 0;
	virtual void get_public_annotations(List<MethodInfo> *p_annotations) const = 0;

	virtual void profiling_start() = 0;
	virtual void profiling_stop() = 0;
	virtual void profiling_set_save_native_calls(bool p_enable) = 0;
	// Fill at most p_info_max records of p_info_arr; return how many were written.
	virtual int profiling_get_accumulated_data(ProfilingInfo *p_info_arr, int p_info_max) = 0;
	virtual int profiling_get_frame_data(ProfilingInfo *p_info_arr, int p_info_max) = 0;

	virtual void frame() {}

	virtual bool handles_global_class_type(const String &) const { return false; }
	virtual String get_global_class_name(const String &, String * = nullptr, String * = nullptr, bool * = nullptr, bool * = nullptr) const { return String(); }

	~ScriptLanguage() override {}
};

// The registry of script languages and of global script classes. All static.
class ScriptServer {
public:
	static constexpr int MAX_LANGUAGES = 16;

	struct GlobalScriptClass {
		StringName language;
		String path;
		StringName base;
		bool is_abstract = false;
		bool is_tool = false;
	};

private:
	static ScriptLanguage *_languages[MAX_LANGUAGES];
	static std::atomic<int> _language_count;
	static bool languages_initialized;
	static bool scripting_enabled;
	static bool reload_scripts_on_save;
	static std::atomic<bool> program_exiting;
	static HashMap<StringName, GlobalScriptClass> global_classes;

	friend struct ScriptServerExitMark;

public:
	static Error register_language(ScriptLanguage *p_language);
	// Moves the last registered language into the gap; the language is neither finished nor freed.
	static Error unregister_language(const ScriptLanguage *p_language);
	static int get_language_count();
	static ScriptLanguage *get_language(int p_idx);

	// Loads the global class table and initialises every registered language.
	static void init_languages();
	// Finishes every language and empties the global class table.
	static void finish_languages();
	static bool are_languages_initialized();

	// Per-thread enter/exit: each registered language's hook; exit runs only on a thread that entered.
	static void thread_enter();
	static void thread_exit();

	// One backtrace per registered language; empty before start-up, after shutdown and at exit.
	static Vector<Ref<ScriptBacktrace>> capture_script_backtraces(bool p_include_variables = false);

	static bool is_scripting_enabled() { return scripting_enabled; }
	static bool is_reload_scripts_on_save_enabled() { return reload_scripts_on_save; }

	// ---- Global script classes: scripts known by a class name, with the file that defines them.
	// Reads take a shared lock, writes an exclusive one, so loads on other threads may query them.
	static void add_global_class(const StringName &p_class, const StringName &p_base, const StringName &p_language, const String &p_path, bool p_is_abstract, bool p_is_tool);
	static bool is_global_class(const StringName &p_class);
	static String get_global_class_path(const String &p_class);
	// The first base that is not itself a global script class.
	static StringName get_global_class_native_base(const String &p_class);
	// Appends every global class name; only the appended names are sorted.
	static void get_global_class_list(LocalVector<StringName> &r_global_classes);
	static void global_classes_clear();
};

// A script instance that runs no code: it keeps the values of the script's properties for its
// object and answers property queries from them and from the script's defaults and constants.
// With the script's fallback enabled it also takes properties the script does not declare.
class PlaceHolderScriptInstance : public ScriptInstance {
	Object *owner = nullptr;
	List<PropertyInfo> properties;
	HashMap<StringName, Variant> values;
	HashMap<StringName, Variant> constants;
	ScriptLanguage *language = nullptr;
	Ref<Script> script;

	bool _fallback() const { return script.is_valid() && script->is_placeholder_fallback_enabled(); }

public:
	bool set(const StringName &p_name, const Variant &p_value) override;
	bool get(const StringName &p_name, Variant &r_ret) const override;
	void get_property_list(List<PropertyInfo> *p_properties) const override;
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const override;
	void validate_property(PropertyInfo &) const override {}
	bool property_can_revert(const StringName &) const override { return false; }
	bool property_get_revert(const StringName &, Variant &) const override { return false; }

	Object *get_owner() override { return owner; }

	void get_method_list(List<MethodInfo> *p_list) const override;
	bool has_method(const StringName &p_method) const override;
	int get_method_argument_count(const StringName &, bool *r_is_valid = nullptr) const override {
		if (r_is_valid) {
			*r_is_valid = false;
		}
		return 0;
	}

	// Runs nothing: reports an invalid method.
	Variant callp(const StringName &, const Variant **, int, Callable::CallError &r_error) override {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	void notification(int, bool) override {}

	Ref<Script> get_script() const override { return script; }
	bool is_placeholder() const override { return true; }

	void property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid = nullptr) override;
	Variant property_get_fallback(const StringName &p_name, bool *r_valid = nullptr) override;

	Variant get_rpc_config() const override { return Variant(); }
	ScriptLanguage *get_language() override { return language; }

	// Takes the script's current property list and proposed values (see script_language.cpp).
	void update(const List<PropertyInfo> &p_properties, const HashMap<StringName, Variant> &p_values);

	PlaceHolderScriptInstance(ScriptLanguage *p_language, Ref<Script> p_script, Object *p_owner);
	~PlaceHolderScriptInstance() override;
};
