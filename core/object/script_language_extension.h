// ScriptLanguageExtension and ScriptExtension: the script language and the script that a native
// extension or a script implements. Every operation is an overridable virtual (overridable_call.h)
// under the operation's name with a leading underscore; results that carry several values come back
// as dictionaries or arrays of dictionaries, which the engine side converts into its records.
#pragma once

#include "core/object/overridable_slot.h"
#include "core/object/script_language.h"

// The instances that the engine's own constructors made and that may therefore be handed over by
// address (an extension or a script answers an address as an integer). Any other address is refused
// instead of being used as an instance.
class ScriptInstanceAddresses {
public:
	// Records the address together with its kind, since resolve() is later asked for either an
	// instance or a placeholder. Until an instance has been added here, its address is refused
	// even if the pointer is perfectly good.
	static void add(const ScriptInstance *p_instance, bool p_placeholder);
	// Takes no kind, so the address alone identifies the entry. It has to run before the memory is
	// released: an entry left behind would let resolve() return a dead object, or a different one
	// that was later allocated at the same address.
	static void remove(const ScriptInstance *p_instance);
	// The live instance at p_address; null for 0 and for an address that is not a known instance
	// (or, with p_placeholder, not a known placeholder).
	static ScriptInstance *resolve(uint64_t p_address, bool p_placeholder);
};

// Engine code calls the C++ overrides below, and each has a slot of the same name in the
// ZN_OVERRIDABLE list, through which the extension's answer is obtained. Adding an operation
// therefore means touching both the list and the overrides, and `override` makes the compiler
// reject a signature or constness that drifts from ScriptLanguage's.
class ScriptLanguageExtension : public ScriptLanguage {
	ZCLASS(ScriptLanguageExtension, ScriptLanguage);

protected:
	static void _bind_methods();

public:
	// Kept under this class's name for scripts; the same values as ScriptLanguage's.
	enum LookupResultType {
		// Values count up from 0, so SCRIPT_LOCATION is 0, CLASS_ANNOTATION 8 and LOCAL_VARIABLE
		// 10. Inserting or reordering an entry shifts those after it and breaks the match with
		// ScriptLanguage's enum. To C++ the two enums are still distinct types, and inside this
		// class the unqualified names mean these ones.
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
		// The number of results, 11, and not a result itself: a valid integer answer lies in 0 to
		// 10.
		LOOKUP_RESULT_MAX,
	};

	// Unlike the other two enums these values are bits rather than a running count: 0, 256, 512
	// and 1024. They also rise in order, so plain integer comparison ranks LOCAL lowest and OTHER
	// highest.
	enum CodeCompletionLocation {
		LOCATION_LOCAL = 0,
		// Leaves the low eight bits free. A number from 0 to 255 can be combined with it without
		// reaching the next flag: 256 | 2 is 258, and even 256 | 255 is 511, still below
		// OTHER_USER_CODE at 512.
		LOCATION_PARENT_MASK = 1 << 8,
		LOCATION_OTHER_USER_CODE = 1 << 9,
		LOCATION_OTHER = 1 << 10,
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
		// Equals 11, one past KEYWORD at 10, so it serves as the upper bound when an integer is
		// checked before being cast to a kind.
		CODE_COMPLETION_KIND_MAX,
	};

	// The overridable virtuals, in slot order.
	ZN_OVERRIDABLE(get_name)
	ZN_OVERRIDABLE(init)
	ZN_OVERRIDABLE(get_type)
	ZN_OVERRIDABLE(get_extension)
	ZN_OVERRIDABLE(finish)
	ZN_OVERRIDABLE(get_reserved_words)
	ZN_OVERRIDABLE(is_control_flow_keyword)
	ZN_OVERRIDABLE(get_comment_delimiters)
	ZN_OVERRIDABLE(get_doc_comment_delimiters)
	ZN_OVERRIDABLE(get_string_delimiters)
	ZN_OVERRIDABLE(make_template)
	ZN_OVERRIDABLE(get_built_in_templates)
	ZN_OVERRIDABLE(is_using_templates)
	ZN_OVERRIDABLE(validate)
	ZN_OVERRIDABLE(validate_path)
	ZN_OVERRIDABLE(supports_builtin_mode)
	ZN_OVERRIDABLE(supports_documentation)
	ZN_OVERRIDABLE(can_inherit_from_file)
	ZN_OVERRIDABLE(find_function)
	ZN_OVERRIDABLE(make_function)
	ZN_OVERRIDABLE(can_make_function)
	ZN_OVERRIDABLE(open_in_external_editor)
	ZN_OVERRIDABLE(overrides_external_editor)
	ZN_OVERRIDABLE(preferred_file_name_casing)
	ZN_OVERRIDABLE(complete_code)
	ZN_OVERRIDABLE(lookup_code)
	ZN_OVERRIDABLE(auto_indent_code)
	ZN_OVERRIDABLE(add_global_constant)
	ZN_OVERRIDABLE(add_named_global_constant)
	ZN_OVERRIDABLE(remove_named_global_constant)
	ZN_OVERRIDABLE(thread_enter)
	ZN_OVERRIDABLE(thread_exit)
	ZN_OVERRIDABLE(debug_get_error)
	ZN_OVERRIDABLE(debug_get_stack_level_count)
	ZN_OVERRIDABLE(debug_get_stack_level_line)
	ZN_OVERRIDABLE(debug_get_stack_level_function)
	ZN_OVERRIDABLE(debug_get_stack_level_source)
	ZN_OVERRIDABLE(debug_get_stack_level_locals)
	ZN_OVERRIDABLE(debug_get_stack_level_members)
	ZN_OVERRIDABLE(debug_get_stack_level_instance)
	ZN_OVERRIDABLE(debug_get_globals)
	ZN_OVERRIDABLE(debug_parse_stack_level_expression)
	ZN_OVERRIDABLE(debug_get_current_stack_info)
	ZN_OVERRIDABLE(reload_all_scripts)
	ZN_OVERRIDABLE(reload_scripts)
	ZN_OVERRIDABLE(reload_tool_script)
	ZN_OVERRIDABLE(get_recognized_extensions)
	ZN_OVERRIDABLE(get_public_functions)
	ZN_OVERRIDABLE(get_public_constants)
	ZN_OVERRIDABLE(get_public_annotations)
	ZN_OVERRIDABLE(profiling_start)
	ZN_OVERRIDABLE(profiling_stop)
	ZN_OVERRIDABLE(profiling_set_save_native_calls)
	ZN_OVERRIDABLE(profiling_get_accumulated_data)
	ZN_OVERRIDABLE(profiling_get_frame_data)
	ZN_OVERRIDABLE(frame)
	ZN_OVERRIDABLE(handles_global_class_type)
	ZN_OVERRIDABLE(get_global_class_name)

	String get_name() const override;
	void init() override;
	String get_type() const override;
	String get_extension() const override;
	void finish() override;

	Vector<String> get_reserved_words() const override;
	bool is_control_flow_keyword(const String &p_keyword) const override;
	Vector<String> get_comment_delimiters() const override;
	Vector<String> get_doc_comment_delimiters() const override;
	Vector<String> get_string_delimiters() const override;
	Ref<Script> make_template(const String &p_template, const String &p_class_name, const String &p_base_class_name) const override;
	Vector<ScriptTemplate> get_built_in_templates(const StringName &p_object) override;
	bool is_using_templates() override;
	// The four output pointers default to null because a caller may want only the verdict, so each
	// must be tested before it is filled. Default arguments are picked by the static type of the
	// caller's pointer, so they have to stay the same as in ScriptLanguage.
	bool validate(const String &p_script, const String &p_path = "", List<String> *r_functions = nullptr, List<ScriptError> *r_errors = nullptr, List<Warning> *r_warnings = nullptr, HashSet<int> *r_safe_lines = nullptr) const override;
	String validate_path(const String &p_path) const override;
	bool supports_builtin_mode() const override;
	bool supports_documentation() const override;
	bool can_inherit_from_file() const override;
	int find_function(const String &p_function, const String &p_code) const override;
	String make_function(const String &p_class, const String &p_name, const PackedStringArray &p_args) const override;
	bool can_make_function() const override;
	Error open_in_external_editor(const Ref<Script> &p_script, int p_line, int p_column) override;
	bool overrides_external_editor() override;
	ScriptNameCasing preferred_file_name_casing() const override;
	// One answer feeds four results: the returned Error, the options list, r_force and
	// r_call_hint. The last two are references, so they always exist, and a caller may read them
	// after a failure too.
	Error complete_code(const String &p_code, const String &p_path, Object *p_owner, List<CodeCompletionOption> *r_options, bool &r_force, String &r_call_hint) override;
	// LookupResult is the record inherited from ScriptLanguage, so a result type that arrives as
	// an integer ends up as the base class's enum, not the copy declared above.
	Error lookup_code(const String &p_code, const String &p_symbol, const String &p_path, Object *p_owner, LookupResult &r_result) override;
	// p_code is both input and output despite its prefix: the caller sees the indented text only
	// if it is written back into this string, as nothing is returned.
	void auto_indent_code(String &p_code, int p_from_line, int p_to_line) const override;
	void add_global_constant(const StringName &p_variable, const Variant &p_value) override;
	// Undone by name through remove_named_global_constant(); add_global_constant() has no such
	// counterpart in this class.
	void add_named_global_constant(const StringName &p_name, const Variant &p_value) override;
	void remove_named_global_constant(const StringName &p_name) override;
	void thread_enter() override;
	void thread_exit() override;

	String debug_get_error() const override;
	int debug_get_stack_level_count() const override;
	int debug_get_stack_level_line(int p_level) const override;
	String debug_get_stack_level_function(int p_level) const override;
	String debug_get_stack_level_source(int p_level) const override;
	// Both lists are outputs and run in parallel: the third name belongs to the third value.
	// Anything that appends to one must append to the other, or every later pair is misaligned.
	void debug_get_stack_level_locals(int p_level, List<String> *p_locals, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) override;
	void debug_get_stack_level_members(int p_level, List<String> *p_members, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) override;
	// A pointer cannot travel through the virtual as such, so the extension answers an integer
	// address, which is the case ScriptInstanceAddresses::resolve() exists for. Callers must be
	// ready for null.
	ScriptInstance *debug_get_stack_level_instance(int p_level) override;
	void debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) override;
	String debug_parse_stack_level_expression(int p_level, const String &p_expression, int p_max_subitems = -1, int p_max_depth = -1) override;
	Vector<StackInfo> debug_get_current_stack_info() override;

	void reload_all_scripts() override;
	void reload_scripts(const Array &p_scripts, bool p_soft_reload) override;
	void reload_tool_script(const Ref<Script> &p_script, bool p_soft_reload) override;

	void get_recognized_extensions(List<String> *p_extensions) const override;
	void get_public_functions(List<MethodInfo> *p_functions) const override;
	void get_public_constants(List<Pair<String, Variant>> *p_constants) const override;
	void get_public_annotations(List<MethodInfo> *p_annotations) const override;

	void profiling_start() override;
	void profiling_stop() override;
	void profiling_set_save_native_calls(bool p_enable) override;
	// The caller owns p_info_arr and p_info_max is its capacity, so no more than that many records
	// may be written however many the extension offers: with a capacity of 4 and 10 records
	// offered, 4 is the limit. The returned count tells the caller which leading elements are
	// filled.
	int profiling_get_accumulated_data(ProfilingInfo *p_info_arr, int p_info_max) override;
	// Same array and capacity contract as profiling_get_accumulated_data().
	int profiling_get_frame_data(ProfilingInfo *p_info_arr, int p_info_max) override;

	void frame() override;

	bool handles_global_class_type(const String &p_type) const override;
	// The class name is the return value, while the other four facts go through optional pointers,
	// each null unless the caller asks for it.
	String get_global_class_name(const String &p_path, String *r_base_type = nullptr, String *r_icon_path = nullptr, bool *r_is_abstract = nullptr, bool *r_is_tool = nullptr) const override;
};

class ScriptExtension : public Script {
	ZCLASS(ScriptExtension, Script);

protected:
	// Empty because this class, unlike ScriptLanguageExtension, declares no enums of its own to
	// expose.
	static void _bind_methods() {}

public:
	// In the list starting here, has_property_default_value is the one slot without a C++ override
	// of the same name; it belongs with get_property_default_value() below.
	ZN_OVERRIDABLE(editor_can_reload_from_file)
	ZN_OVERRIDABLE(placeholder_erased)
	ZN_OVERRIDABLE(can_instantiate)
	ZN_OVERRIDABLE(get_base_script)
	ZN_OVERRIDABLE(get_global_name)
	ZN_OVERRIDABLE(inherits_script)
	ZN_OVERRIDABLE(get_instance_base_type)
	ZN_OVERRIDABLE(instance_create)
	ZN_OVERRIDABLE(placeholder_instance_create)
	ZN_OVERRIDABLE(has_source_code)
	ZN_OVERRIDABLE(get_source_code)
	ZN_OVERRIDABLE(set_source_code)
	ZN_OVERRIDABLE(reload)
	ZN_OVERRIDABLE(has_method)
	ZN_OVERRIDABLE(has_static_method)
	ZN_OVERRIDABLE(get_script_method_argument_count)
	ZN_OVERRIDABLE(get_method_info)
	ZN_OVERRIDABLE(is_tool)
	ZN_OVERRIDABLE(is_valid)
	ZN_OVERRIDABLE(is_abstract)
	ZN_OVERRIDABLE(get_language)
	ZN_OVERRIDABLE(has_script_signal)
	ZN_OVERRIDABLE(get_script_signal_list)
	ZN_OVERRIDABLE(has_property_default_value)
	ZN_OVERRIDABLE(get_property_default_value)
	ZN_OVERRIDABLE(update_exports)
	ZN_OVERRIDABLE(get_script_method_list)
	ZN_OVERRIDABLE(get_script_property_list)
	ZN_OVERRIDABLE(get_member_line)
	ZN_OVERRIDABLE(get_constants)
	ZN_OVERRIDABLE(get_members)
	ZN_OVERRIDABLE(is_placeholder_fallback_enabled)
	ZN_OVERRIDABLE(get_rpc_config)

	bool editor_can_reload_from_file() override;
	// Counterpart of placeholder_instance_create(). An implementation that kept the placeholder's
	// address must forget it here, as it should not be handed out again.
	void placeholder_erased(PlaceHolderScriptInstance *p_placeholder) override;
	bool can_instantiate() const override;
	Ref<Script> get_base_script() const override;
	StringName get_global_name() const override;
	bool inherits_script(const Ref<Script> &p_script) const override;
	StringName get_instance_base_type() const override;
	// The new instance comes back from the extension as an integer address, so it has to be known
	// to ScriptInstanceAddresses by the time it is resolved; otherwise the result is null.
	ScriptInstance *instance_create(Object *p_this) override;
	// Resolved with p_placeholder set, so the address of an ordinary instance is refused too. That
	// check is what makes the narrower return type sound.
	PlaceHolderScriptInstance *placeholder_instance_create(Object *p_this) override;
	bool has_source_code() const override;
	String get_source_code() const override;
	void set_source_code(const String &p_code) override;
	Error reload(bool p_keep_state = false) override;
	bool has_method(const StringName &p_method) const override;
	bool has_static_method(const StringName &p_method) const override;
	// The count alone cannot tell a method without arguments from an unknown one, which is why
	// r_is_valid exists: 0 with true means no arguments. It may be null, so test it before
	// writing.
	int get_script_method_argument_count(const StringName &p_method, bool *r_is_valid = nullptr) const override;
	MethodInfo get_method_info(const StringName &p_method) const override;
	bool is_tool() const override;
	bool is_valid() const override;
	bool is_abstract() const override;
	ScriptLanguage *get_language() const override;
	bool has_script_signal(const StringName &p_signal) const override;
	void get_script_signal_list(List<MethodInfo> *r_signals) const override;
	// Two answers in one call: the bool says whether a default exists and r_value carries it. They
	// are separate slots because a null Variant can itself be a legitimate default.
	bool get_property_default_value(const StringName &p_property, Variant &r_value) const override;
	void update_exports() override;
	void get_script_method_list(List<MethodInfo> *r_methods) const override;
	void get_script_property_list(List<PropertyInfo> *r_properties) const override;
	int get_member_line(const StringName &p_member) const override;
	// Keyed by name, so a constant reported twice leaves a single entry, unlike the list outputs
	// above, where duplicates would both stay.
	void get_constants(HashMap<StringName, Variant> *r_constants) override;
	void get_members(HashSet<StringName> *r_members) override;
	bool is_placeholder_fallback_enabled() const override;
	Variant get_rpc_config() const override;
};
