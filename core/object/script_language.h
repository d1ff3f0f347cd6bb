// The script interfaces the object model calls: ScriptInstance (the per-object side of an attached
// script, with the default operations every language inherits), Script (the resource side),
// ScriptLanguage and ScriptServer (the registry of languages and the per-thread enter/exit hooks).
#pragma once

#include "core/errors/error_list.h"
#include "core/io/resource.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/os/mutex.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/templates/pair.h"
#include "core/variant/callable.h"

class ScriptLanguage;
class ScriptInstance;

// A script: the class-like side of a script, which makes an instance for each object it is
// attached to; a resource, loaded and saved like any other.
class Script : public Resource {
	ZCLASS(Script, Resource);

public:
	virtual bool can_instantiate() const = 0;
	// Makes the instance of this script for p_this; the object owns the result.
	virtual ScriptInstance *instance_create(Object *p_this) = 0;
	virtual bool is_abstract() const { return false; }
	virtual bool has_static_method(const StringName &) const { return false; }
	// The argument count of a method this script itself declares; r_is_valid says whether it does.
	virtual int get_script_method_argument_count(const StringName &p_method, bool *r_is_valid = nullptr) const;
	// The script this one extends; null at the root.
	virtual Ref<Script> get_base_script() const = 0;
	virtual Variant get_rpc_config() const { return Variant(); }
	virtual void get_script_signal_list(List<MethodInfo> *) const {}
	virtual bool has_script_signal(const StringName &) const { return false; }
	virtual ScriptLanguage *get_language() const = 0;
	// The path the script was loaded from, for messages.
	virtual String get_script_path() const { return String(); }
	// The class name the script declares for the whole project, or empty.
	virtual StringName get_global_name() const { return StringName(); }
	// Whether the script compiled and can be used; a broken one answers false.
	virtual bool is_valid() const { return true; }
	// The engine class that instances of this script extend; empty when unknown.
	virtual StringName get_instance_base_type() const { return StringName(); }
	// Scripts are not reloaded in place from their files by the generic resource path.
	bool editor_can_reload_from_file() override { return false; }

	// ---- Script inheritance (script_language.cpp)
	// True when this script is p_script or derives from it. The default walks the chain of base
	// scripts; a language with its own notion of inheritance overrides it.
	virtual bool inherits_script(const Ref<Script> &p_script) const;

	Script();
};

// The per-object instance of an attached script; the object owns it and destroys it in its
// predelete step. Most operations are the language's; six have defaults here.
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

	virtual Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) = 0;
	// A language without const methods treats a const call as an ordinary one.
	virtual Variant call_const(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error);

	virtual void notification(int p_notification, bool p_reversed = false) = 0;
	virtual String to_string(bool *r_valid) {
		if (r_valid) {
			*r_valid = false;
		}
		return String();
	}

	// Reference-counted owners report reference changes; reference_dropped answers whether the
	// owner may be deleted.
	virtual void reference_added() {}
	virtual bool reference_dropped() { return true; }

	virtual Ref<Script> get_script() const = 0;

	virtual bool is_placeholder() const { return false; }

	virtual void set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid);
	virtual Variant get_fallback(const StringName &p_name, bool *r_valid);

	virtual Variant get_rpc_config() const;

	virtual ScriptLanguage *get_language() = 0;

	virtual ~ScriptInstance() {}
};

// One scripting language. The object model only needs the per-thread hooks and the name.
class ScriptLanguage : public Object {
	ZCLASS(ScriptLanguage, Object);

public:
	virtual String get_name() const = 0;
	// Called on a new engine thread before its body runs, and after it ends.
	virtual void thread_enter() {}
	virtual void thread_exit() {}

	// ---- Debugger queries (queues: script_backtrace.cpp). A language without a debugger reports
	// an empty stack and no variables.
	struct StackInfo {
		String file;
		String func;
		int line = 0;
	};
	// The current call stack, innermost frame first.
	virtual Vector<StackInfo> debug_get_current_stack_info() { return Vector<StackInfo>(); }
	// Names and values of the language's globals, of one stack level's locals and of its members;
	// -1 for the limits means none.
	virtual void debug_get_globals(List<String> *, List<Variant> *, int = -1, int = -1) {}
	virtual void debug_get_stack_level_locals(int, List<String> *, List<Variant> *, int = -1, int = -1) {}
	virtual void debug_get_stack_level_members(int, List<String> *, List<Variant> *, int = -1, int = -1) {}
	// The break the debugger is looking at: why it stopped, and each level of the stopped stack
	// (0 is the innermost). A language without a debugger has no levels.
	virtual String debug_get_error() const { return String(); }
	virtual int debug_get_stack_level_count() const { return 0; }
	virtual int debug_get_stack_level_line(int) const { return 0; }
	virtual String debug_get_stack_level_function(int) const { return String(); }
	virtual String debug_get_stack_level_source(int) const { return String(); }
	// The script instance running at that level, or null (a static function, no level).
	virtual ScriptInstance *debug_get_stack_level_instance(int) { return nullptr; }
	// Evaluates p_expression in that level and gives its printed result.
	virtual String debug_parse_stack_level_expression(int, const String &, int = -1, int = -1) { return String(); }

	// ---- Reloading on a debugger's request.
	virtual void reload_all_scripts() {}
	virtual void reload_scripts(const Array &, bool) {}

	// ---- The script profiler: one record per profiled function, times in microseconds.
	struct ProfilingInfo {
		StringName signature;
		uint64_t call_count = 0;
		uint64_t total_time = 0;
		uint64_t self_time = 0;
	};
	virtual void profiling_start() {}
	virtual void profiling_stop() {}
	// Fill at most p_info_max records and give how many were written.
	virtual int profiling_get_accumulated_data(ProfilingInfo *, int) { return 0; }
	virtual int profiling_get_frame_data(ProfilingInfo *, int) { return 0; }
};

// The registry of script languages and the thread hooks that reach all of them.
class ScriptServer {
	static constexpr int MAX_LANGUAGES = 16;
	static ScriptLanguage *languages[MAX_LANGUAGES];
	static int language_count;
	static Mutex languages_mutex;

public:
	static Error register_language(ScriptLanguage *p_language);
	static Error unregister_language(const ScriptLanguage *p_language);
	static int get_language_count();
	static ScriptLanguage *get_language(int p_idx);

	// Per-thread enter/exit: each registered language's hook under the languages' lock; exit runs
	// only on a thread that entered.
	static void thread_enter();
	static void thread_exit();

	// ---- Global script classes: scripts known by a class name, with the file that defines them.
	struct GlobalScriptClass {
		StringName language;
		String path;
		StringName base;
		bool is_abstract = false;
		bool is_tool = false;
	};

private:
	static HashMap<StringName, GlobalScriptClass> global_classes;
	static Mutex global_classes_mutex;

public:
	static void add_global_class(const StringName &p_class, const StringName &p_base, const StringName &p_language, const String &p_path, bool p_is_abstract, bool p_is_tool);
	static bool is_global_class(const StringName &p_class);
	static String get_global_class_path(const String &p_class);
	// The first base that is not itself a global script class.
	static StringName get_global_class_native_base(const String &p_class);
	// Appends every global class name, the appended ones sorted.
	static void get_global_class_list(LocalVector<StringName> &r_global_classes);
	static void global_classes_clear();
};
