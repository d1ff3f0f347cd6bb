// The QZScript language singleton: the engine's script language for ".qz" files. It holds what all
// QZScript code shares at run time (global values, named globals, per-thread call levels and the
// debug error text) and answers the script server's queries about the language.
#pragma once

#include "core/object/script_language.h"
#include "core/os/mutex.h"
#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

class QZScript;
class QZScriptFunction;
class QZScriptInstance;

class QZScriptLanguage : public ScriptLanguage {
	ZCLASS(QZScriptLanguage, ScriptLanguage);

	static QZScriptLanguage *singleton;
	// True while finish runs, so that a nested finish returns at once.
	bool finishing = false;

	// The engine's global constants, then the math constants PI, TAU, INF and NAN.
	void register_global_values();
	String _get_global_class_name(const String &p_path, String *r_base_type, String *r_icon_path, bool *r_is_abstract, bool *r_is_tool, Vector<String> &r_visited) const;
	// Defines the language's project settings (when settings exist) and reads their values.
	void define_settings();

public:
	struct Strings {
		StringName _init = StringName("_init");
		StringName _static_init = StringName("_static_init");
	} strings;

	// Guards script_list, orphan_subclasses, the scripts' instance lists and the pending lists of
	// suspended calls.
	Mutex mutex;
	// Every live script; scripts add and remove themselves under mutex.
	HashSet<QZScript *> script_list;
	// Inner-class scripts that outlived their outer script's compiled content (the outer script was
	// cleared or freed), by qualified name; guarded by mutex.
	HashMap<String, ObjectID> orphan_subclasses;
	// The surviving inner-class script of that qualified name (the entry is forgotten), or null.
	Ref<QZScript> get_orphan_subclass(const String &p_qualified_name);
	// Settings the generator and the interpreter read: line instructions and call levels, and
	// scope records of local variables.
	bool track_call_stacks = false;
	bool track_local_variables = false;
	// Global constants by index (the engine classes among them) and the named globals (autoload
	// singletons) compiled code loads.
	HashMap<StringName, int> globals;
	Vector<Variant> global_array;
	HashMap<StringName, Variant> named_globals;

	// One running script function on a thread that tracks call stacks. It lives in the interpreter's
	// frame of that call; the levels of a thread form a stack through `prev`.
	struct CallLevel {
		Variant *stack = nullptr;
		QZScriptFunction *function = nullptr;
		QZScriptInstance *instance = nullptr;
		int *ip = nullptr;
		int *line = nullptr;
		CallLevel *prev = nullptr;
	};

	// The most call levels one thread holds (the setting's default; at most one below the
	// interpreter's own nesting limit).
	int max_call_stack = 1024;

	// Pushes a call level for a starting function; false (and nothing pushed) when tracking is off
	// or the thread's levels are at max_call_stack, which leaves the overflow text in debug_error.
	bool enter_function(CallLevel *p_level, QZScriptInstance *p_instance, QZScriptFunction *p_function, Variant *p_stack, int *p_ip, int *p_line);
	// Pops the top call level of this thread (only after an enter_function that returned true).
	void exit_function();
	// The level p_level steps below the top of this thread's levels (0 is the top), or null.
	CallLevel *_get_stack_level(int p_level) const;
	uint32_t get_call_stack_size() const;
	// The last run-time error text of this thread.
	String get_debug_error() const;
	void set_debug_error(const String &p_error);

	// Adds (or replaces) a global constant; returns its index in global_array.
	int add_global(const StringName &p_name, const Variant &p_value);
	// The parse error the debugger is stopped on (line -1 when it is not), for this thread.
	int get_debug_parse_error_line() const;
	String get_debug_parse_error_file() const;
	void set_debug_parse_error(int p_line, const String &p_file);
	// Hands the running script to the active script debugger ("Breakpoint" for a plain break, any
	// other text for an error) and returns once the user continues; false, changing nothing, when
	// no debugger is active.
	bool debug_enter_break(const String &p_error, bool p_allow_continue);
	// The same for a script that failed to parse: one level, the parse error's file and line. Only on
	// the main thread.
	bool debug_enter_parse_break(const String &p_file, int p_line, const String &p_error);
	bool debug_break(const String &p_error, bool p_allow_continue) { return debug_enter_break(p_error, p_allow_continue); }
	void add_named_global_constant(const StringName &p_name, const Variant &p_value) override;
	void remove_named_global_constant(const StringName &p_name) override;
	// The named global, else the indexed global, else null with an error.
	Variant get_any_global_constant(const StringName &p_name);
	// Whether the name is a named global or an indexed one (type and name resolution ask).
	bool has_any_global_constant(const StringName &p_name) const { return named_globals.has(p_name) || globals.has(p_name); }

	// Null before the module is initialised and after it is shut down.
	static QZScriptLanguage *get_singleton() { return singleton; }

	// ---- The script-language interface.
	String get_name() const override { return "QZScript"; }
	// Registers the global values: engine constants, math constants, engine classes, singletons.
	void init() override;
	String get_type() const override { return "QZScript"; }
	String get_extension() const override { return "qz"; }
	void finish() override;

	Vector<String> get_reserved_words() const override;
	bool is_control_flow_keyword(const String &p_keyword) const override;
	Vector<String> get_comment_delimiters() const override;
	Vector<String> get_doc_comment_delimiters() const override;
	Vector<String> get_string_delimiters() const override;
	Ref<Script> make_template(const String &p_template, const String &p_class_name, const String &p_base_class_name) const override;
	bool is_using_templates() override { return true; }
	// One tab.
	String get_indent_text() const { return "\t"; }
	// Parses and analyses the text; the errors found are listed with the path.
	bool validate(const String &p_script, const String &p_path = "", List<String> *r_functions = nullptr, List<ScriptError> *r_errors = nullptr, List<Warning> *r_warnings = nullptr, HashSet<int> *r_safe_lines = nullptr) const override;
	bool supports_builtin_mode() const override { return true; }
	bool supports_documentation() const override { return true; }
	bool can_inherit_from_file() const override { return true; }
	int find_function(const String &p_function, const String &p_code) const override;
	String make_function(const String &p_class, const String &p_name, const PackedStringArray &p_args) const override;
	Error complete_code(const String &, const String &, Object *, List<CodeCompletionOption> *, bool &, String &) override { return OK; }
	void auto_indent_code(String &p_code, int p_from_line, int p_to_line) const override;
	void add_global_constant(const StringName &p_variable, const Variant &p_value) override { add_global(p_variable, p_value); }

	String debug_get_error() const override { return get_debug_error(); }
	int debug_get_stack_level_count() const override;
	int debug_get_stack_level_line(int p_level) const override;
	String debug_get_stack_level_function(int p_level) const override;
	String debug_get_stack_level_source(int p_level) const override;
	void debug_get_stack_level_locals(int p_level, List<String> *p_locals, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) override;
	void debug_get_stack_level_members(int p_level, List<String> *p_members, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) override;
	ScriptInstance *debug_get_stack_level_instance(int p_level) override;
	void debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) override;
	String debug_parse_stack_level_expression(int p_level, const String &p_expression, int p_max_subitems = -1, int p_max_depth = -1) override;
	// One entry per call level of this thread, the innermost first.
	Vector<StackInfo> debug_get_current_stack_info() override;

	// This runtime reloads no scripts on the editor's request.
	void reload_all_scripts() override {}
	void reload_scripts(const Array &, bool) override {}
	void reload_tool_script(const Ref<Script> &p_script, bool p_soft_reload) override;

	void get_recognized_extensions(List<String> *p_extensions) const override;
	void get_public_functions(List<MethodInfo> *p_functions) const override;
	void get_public_constants(List<Pair<String, Variant>> *p_constants) const override;
	void get_public_annotations(List<MethodInfo> *p_annotations) const override;

	void profiling_start() override {}
	void profiling_stop() override {}
	void profiling_set_save_native_calls(bool) override {}
	int profiling_get_accumulated_data(ProfilingInfo *, int) override { return 0; }
	int profiling_get_frame_data(ProfilingInfo *, int) override { return 0; }

	bool handles_global_class_type(const String &p_type) const override { return p_type == "QZScript"; }
	// The class name a script file declares, read from its text alone (parse errors tolerated),
	// with its base type, icon, abstract and tool flags when asked; scripts extending each other
	// by path end the walk.
	String get_global_class_name(const String &p_path, String *r_base_type = nullptr, String *r_icon_path = nullptr, bool *r_is_abstract = nullptr, bool *r_is_tool = nullptr) const override;

	QZScriptLanguage();
	~QZScriptLanguage() override;
	QZScriptLanguage(const QZScriptLanguage &) = delete;
	QZScriptLanguage &operator=(const QZScriptLanguage &) = delete;
};
