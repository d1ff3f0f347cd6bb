// The QZScript resource, its instances and engine classes as script values: a script holds one
// compiled class (member layout, functions, constants, signals, static data, inner classes, base
// chain); an instance holds an object's member values. Loading and reloading come with the runtime.
#pragma once

#include "modules/qzscript/qzscript_function.h"
#include "modules/qzscript/qzscript_function_state.h"

#include <atomic>

#include "core/os/mutex.h"
#include "core/os/spin_lock.h"
#include "core/templates/local_vector.h"
#include "core/templates/hash_set.h"
#include "core/templates/safe_refcount.h"
#include "core/variant/dictionary.h"

class QZScriptInstance;

// A class of the engine's class database used as a value in scripts: its integer constants and
// static methods are read through it, and "new" makes objects of it.
class QZScriptNativeClass : public RefCounted {
	ZCLASS(QZScriptNativeClass, RefCounted);

	StringName name;

protected:
	static void _bind_methods();

public:
	const StringName &get_name() const { return name; }
	bool _get(const StringName &p_name, Variant &r_ret) const;
	bool _set(const StringName &, const Variant &) { return false; }
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override;
	// A new object of the class; a reference when it is reference-counted.
	Variant _new();

	explicit QZScriptNativeClass(const StringName &p_name = StringName()) :
			name(p_name) {}
};

// The slot of every member name as one compilation of a script laid its members out, shared (by
// reference count) by every instance made from that compilation; `epoch` is the member-layout epoch
// it was taken in.
struct QZScriptMemberLayout {
	AtomicRefCount refcount;
	uint32_t epoch = 0;
	HashMap<StringName, int> slots;
	// The starting value of every slot of a new instance, by slot. A slot whose default is a
	// container (which a copy would share between instances) is listed in fresh_slots instead and
	// built anew for each instance.
	LocalVector<Variant> defaults;
	LocalVector<int> fresh_slots;

	static void release(QZScriptMemberLayout *p_layout);
};

// The live instances of one script, linked through the instances themselves: adding and removing
// one is a few pointer writes, with no table to hash into or grow. Iterating yields the owners.
// Guarded by the script's instances_lock.
class QZScriptInstanceList {
	QZScriptInstance *first = nullptr;
	uint32_t count = 0;

public:
	class Iterator {
		const QZScriptInstance *current;

	public:
		explicit Iterator(const QZScriptInstance *p_current) :
				current(p_current) {}
		Object *operator*() const;
		Iterator &operator++();
		bool operator!=(const Iterator &p_other) const { return current != p_other.current; }
	};

	bool is_empty() const { return first == nullptr; }
	// The newest instance; the others follow through next_listed.
	QZScriptInstance *get_first() const { return first; }
	bool has(const QZScriptInstance *p_instance) const;
	uint32_t size() const { return count; }
	void add(QZScriptInstance *p_instance);
	void remove(QZScriptInstance *p_instance);
	Iterator begin() const { return Iterator(first); }
	Iterator end() const { return Iterator(nullptr); }
};

// The suspended calls running on one instance. It also remembers, for good, that a call was ever
// suspended on the instance: only a call running on the instance adds one, so an instance that
// never saw one is destroyed without taking the language mutex (nothing else can add one then).
struct QZScriptInstancePendingList : QZScriptPendingList {
	std::atomic<bool> ever_added{ false };

	// Takes the place of the list's own add_front for an instance's list; the caller holds the
	// language mutex.
	void add_front(QZScriptPendingLink *p_link) {
		ever_added.store(true, std::memory_order_release);
		QZScriptPendingList::add_front(p_link);
	}
	bool was_ever_added() const { return ever_added.load(std::memory_order_acquire); }
};

class QZScript : public Script {
	ZCLASS(QZScript, Script);

public:
	// A pointer to a compiled function held outside the script (by a lambda callable). It follows
	// reloads and becomes null when the script is cleared or destroyed.
	class UpdatableFuncPtr {
		friend class QZScript;
		QZScriptFunction *ptr = nullptr;
		QZScript *script = nullptr;
		UpdatableFuncPtr *prev = nullptr;
		UpdatableFuncPtr *next = nullptr;

	public:
		QZScriptFunction *operator->() const { return ptr; }
		QZScriptFunction *get() const { return ptr; }
		explicit operator bool() const { return ptr != nullptr; }
		// Leaves the script's list now and points at nothing from then on.
		void release();

		explicit UpdatableFuncPtr(QZScriptFunction *p_function);
		~UpdatableFuncPtr();
		UpdatableFuncPtr(const UpdatableFuncPtr &) = delete;
		UpdatableFuncPtr &operator=(const UpdatableFuncPtr &) = delete;
	};

	// One member variable (or export group) of the class: its slot in an instance's array (or in
	// static_variables), its accessors, its run-time type and its property description.
	struct MemberInfo {
		int index = 0;
		StringName setter;
		StringName getter;
		QZScriptDataType data_type;
		PropertyInfo property_info;
	};

	// What a compiled lambda needs of its script across a recompilation.
	struct LambdaInfo {
		int capture_count = 0;
		bool use_self = false;
	};

	bool valid = true;
	bool clearing = false;
	bool tool = false;
	bool abstract = false;
	Ref<QZScriptNativeClass> native;
	Ref<QZScript> base;
	// The enclosing script of an inner class; null for the outermost one. Not owned: the outer
	// script owns its inner classes through `subclasses` and `constants`.
	QZScript *_owner = nullptr;
	// Number of member variables of an instance, base classes included.
	int member_count = 0;
	HashMap<StringName, MemberInfo> member_indices;
	HashSet<StringName> members;
	HashMap<StringName, MemberInfo> static_variable_indices;
	Vector<Variant> static_variables;
	HashMap<StringName, Variant> constants;
	HashMap<StringName, MethodInfo> signals;
	HashMap<StringName, Ref<QZScript>> subclasses;
	Dictionary rpc_config;
	HashMap<QZScriptFunction *, LambdaInfo> lambda_info;
	StringName local_name;
	StringName global_name;
	String fully_qualified_name;
	String icon_path;
	// Owned, like member_functions; null when the class has none.
	QZScriptFunction *initializer = nullptr;
	QZScriptFunction *implicit_initializer = nullptr;
	QZScriptFunction *implicit_ready = nullptr;
	QZScriptFunction *static_initializer = nullptr;
	// Functions of the previous compilation, kept until the lambda pointers into them have been
	// retargeted; owned.
	LocalVector<QZScriptFunction *> retired_functions;
	// The objects that carry an instance of this script; guarded by instances_lock. Every holder
	// of the lock does a few pointer writes or reads (or, once per layout change, builds the
	// shared member layout); none runs script code or waits for another engine lock. A spin lock
	// costs each instance's creation and destruction far less than a mutex would.
	QZScriptInstanceList instances;
	SpinLock instances_lock;
	// The script's reference on itself while it lists any instance (guarded by instances_lock):
	// the instances point at their script without counting references of their own, one count for
	// all of them instead of one per instance.
	Ref<QZScript> listed_hold;
	// The layout new instances share while the member table stays as it is; guarded by
	// instances_lock. The script holds one reference on it; a new instance borrows it without
	// one (see QZScriptInstance::layout_borrowed) until the script replaces or drops it.
	QZScriptMemberLayout *instance_layout = nullptr;
	// The current layout (made anew when the member-layout epoch moved on), no reference taken;
	// instances_lock held.
	QZScriptMemberLayout *_current_member_layout_locked();
	// One more reference on the current layout, taken while instances_lock is held.
	QZScriptMemberLayout *_acquire_member_layout_locked();
	// Drops the script's reference on its current layout, after giving every instance that
	// borrows it a reference of its own; instances_lock held.
	void _retire_member_layout_locked();
	// Owned: deleted with the script.
	HashMap<StringName, QZScriptFunction *> member_functions;
	// Whether member_functions holds `_notification`, remembered for the member-layout epoch it
	// was read in (every compilation and clearing starts a new one): bit 0 the answer, bit 1 set
	// when remembered, the epoch above. Zero when nothing is remembered.
	mutable std::atomic<uint64_t> notification_handler_memo{ 0 };
	// The answer for p_epoch (the current member-layout epoch), remembered on first use.
	bool has_own_notification_handler(uint64_t p_epoch) const {
		const uint64_t memo = notification_handler_memo.load(std::memory_order_acquire);
		if ((memo & 2) && (memo >> 2) == p_epoch) {
			return (memo & 1) != 0;
		}
		return _remember_notification_handler(p_epoch);
	}
	bool _remember_notification_handler(uint64_t p_epoch) const;
	// Suspended calls of this script's functions; guarded by the language mutex.
	QZScriptPendingList pending_states;
	// Live lambda pointers; guarded by updatable_pointers_lock.
	UpdatableFuncPtr *updatable_pointers = nullptr;
	Mutex updatable_pointers_lock;
	// The file the script was read from; a script made without one carries the placeholder
	// "qzscript://<object id>.qz" until it is loaded or given a path (then source_path_set is true).
	String source_path;
	bool source_path_set = false;
	// The script's text, and the token stream it was read from (empty for a source file).
	String source;
	Vector<uint8_t> token_stream;
	// Set for the whole of a reload, so that a reload requested from code it runs returns at once.
	bool reloading = false;

	// Reads a script file's text into `source` (nothing is parsed); scripts that live inside
	// another resource are left alone.
	Error load_source_code(const String &p_path);
	// Parses, analyses and compiles the script from its text or token stream, then runs its static
	// initialisers. Refused while the script has instances unless their state is kept.
	Error reload(bool p_keep_state = false) override;
	bool has_source_code() const override { return !source.is_empty(); }
	String get_source_code() const override { return source; }
	void set_source_code(const String &p_code) override { source = p_code; }

	// Adds a compiled function under its name; the script owns it from now on.
	void add_member_function(QZScriptFunction *p_function);
	// The function of that name in this script or the nearest base that has it.
	QZScriptFunction *find_function(const StringName &p_name) const;
	// Makes an instance of this script for p_owner and attaches it, without running any code.
	QZScriptInstance *create_instance(Object *p_owner);
	// Makes an instance for p_owner, runs the member initialisers of the base chain (outermost base
	// first) and then `_init` with the arguments (none with a negative count). On failure the owner loses the instance again and
	// null is returned with r_error set.
	// p_owner_held: the caller holds a counted reference to p_owner until this returns.
	// p_handed_over: the arguments the caller drops right after the call (see QZScriptFunction::_call).
	QZScriptInstance *_create_instance(const Variant **p_args, int p_argcount, Object *p_owner, Callable::CallError &r_error, bool p_owner_held = false, uint32_t p_handed_over = 0);
	// Runs the implicit initialisers of p_script's base chain and then its own on p_instance.
	static void _super_implicit_constructor(QZScript *p_script, QZScriptInstance *p_instance, Callable::CallError &r_error);
	// The `_init` of p_script or, failing that, of the nearest valid base that has one; null when none.
	static QZScriptFunction *find_constructor(const QZScript *p_script);
	// A new object of the native base carrying an instance of this script (script.new(...)).
	// p_handed_over: the arguments the caller drops right after the call (see QZScriptFunction::_call).
	Variant _new(const Variant **p_args, int p_argcount, Callable::CallError &r_error, uint32_t p_handed_over = 0);
	// Every typed static variable of this class back to its type's default.
	void reset_static_variables();
	// The static initializer of this class, then those of its inner classes.
	Error run_static_initializers();

	// The inner class of a fully qualified name ("path::Outer.Inner" or "Outer.Inner" relative to
	// this script), or null; an empty name is this script.
	QZScript *find_class(const String &p_qualified_name);
	// Whether p_script is this script or one of its inner classes at any depth.
	bool has_class(const QZScript *p_script) const;
	// The outermost script of this script's tree.
	QZScript *get_root_script();
	// A root script takes the resource path too and moves its cache entries; inner classes follow.
	void set_path(const String &p_path, bool p_take_over = false) override;
	// Records the path without entering the resource cache or touching the script cache.
	void set_path_cache(const String &p_path) override;
	void set_token_stream(const Vector<uint8_t> &p_stream) { token_stream = p_stream; }
	String get_fully_qualified_name() const { return fully_qualified_name; }
	// Drops everything compiled (functions, constants, the inner classes' content), which breaks
	// the reference cycles that constants naming the script's own classes make. Suspended calls
	// are cancelled first. Inner classes still referenced elsewhere are detached and left to the
	// language, so that the next compilation of this file takes them back.
	void clear();
	// Detaches every inner class (it becomes a root script), drops them, and hands the ones that
	// survive to the language's orphan list under their qualified names.
	void _save_orphaned_subclasses();
	void cancel_pending_states(const String &p_reason, bool p_remove_script_instance);
	// Points every tracked lambda pointer of this tree whose function was replaced at its
	// replacement (null when it has none).
	void replace_function_pointers(const HashMap<QZScriptFunction *, QZScriptFunction *> &p_replacements);
	// Rebuilds the member arrays of the live instances of this script for its current layout:
	// values are carried over by name where they still fit, other slots take their type's default.
	void update_instance_layouts();

	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override;
	bool can_instantiate() const override { return valid && !abstract; }
	Ref<Script> get_base_script() const override { return base; }
	StringName get_global_name() const override { return global_name; }
	StringName get_instance_base_type() const override;
	ScriptInstance *instance_create(Object *p_this) override;
	bool has_method(const StringName &p_method) const override { return find_function(p_method) != nullptr; }
	bool has_static_method(const StringName &p_method) const override;
	MethodInfo get_method_info(const StringName &p_method) const override;
	bool is_tool() const override { return tool; }
	bool is_valid() const override { return valid; }
	bool is_abstract() const override { return abstract; }
	ScriptLanguage *get_language() const override;
	bool has_script_signal(const StringName &p_signal) const override;
	void get_script_signal_list(List<MethodInfo> *r_signals) const override;
	void get_script_method_list(List<MethodInfo> *r_methods) const override;
	void get_script_property_list(List<PropertyInfo> *r_properties) const override;
	void get_constants(HashMap<StringName, Variant> *r_constants) override;
	void get_members(HashSet<StringName> *r_members) override;
	Variant get_rpc_config() const override { return rpc_config; }
	// The resource path while no file path was set and the resource has one, else source_path.
	String get_script_path() const override;
	// The name the debugger shows: "name(path)" for a named built-in script, else the path.
	String get_debug_path() const;

	QZScript();
	~QZScript() override;

private:
	// Empties the function tables (member functions, the special ones, the retired ones) and
	// returns every function once, for the caller to delete.
	LocalVector<QZScriptFunction *> take_functions();
};

// The script of a QZScriptInstance: a plain pointer, valid for as long as the instance is listed
// in the script's instances (the script then holds a reference on itself, QZScript::listed_hold).
class QZScriptInstanceScript {
	QZScript *pointer = nullptr;

public:
	QZScriptInstanceScript() = default;
	explicit QZScriptInstanceScript(QZScript *p_script) :
			pointer(p_script) {}
	QZScript *ptr() const { return pointer; }
	QZScript *operator->() const { return pointer; }
	bool is_valid() const { return pointer != nullptr; }
	bool is_null() const { return pointer == nullptr; }
	operator Ref<QZScript>() const { return Ref<QZScript>(pointer); }
	operator Ref<Script>() const { return Ref<Script>(pointer); }
};

class QZScriptInstance : public ScriptInstance {
	friend class QZScript;

public:
	// The member values, shared with every running call of the instance so that a method that
	// frees its owner still reads and writes live storage until it returns.
	struct MemberStorage {
		// The instance's reference (the count starts with it: a new storage is not shared yet) and
		// one per running call.
		std::atomic<uint32_t> refcount{ 1 };
		// For the first storage of an instance made by create_instance, which shares one
		// allocation with it: how many of the two (instance, values) still live. 0 for a storage
		// allocated on its own.
		std::atomic<uint32_t> block_holders{ 0 };
		LocalVector<Variant> values;
	};

	// Made by create_instance in one allocation with its first member storage, which follows the
	// instance. The allocation outlives both: it is given back by whichever of the instance and
	// the storage's values ends last (a call still running when its owner is freed keeps the
	// values). First of the fields: it fits in the padding after ScriptInstance's own.
	bool shares_block = false;
	// Set while member_layout is the script's current layout used without a reference of its own:
	// the script's reference keeps it, and the script gives the instance one before it lets go
	// (see QZScript::_retire_member_layout_locked). Read and written under the script's
	// instances_lock once the instance is listed.
	bool layout_borrowed = false;
	ObjectID owner_id;
	Object *owner = nullptr;
	QZScriptInstanceScript script;
	MemberStorage *members = nullptr;
	// The slot of every member name in `members`, as laid out when the storage was made; a
	// recompile that moves members rebuilds the storage from it. One reference held, unless
	// layout_borrowed.
	QZScriptMemberLayout *member_layout = nullptr;
	// Suspended calls running on this instance; guarded by the language mutex.
	QZScriptInstancePendingList pending_states;
	// Links in the script's instance list (guarded by its instances_lock).
	QZScriptInstance *previous_listed = nullptr;
	QZScriptInstance *next_listed = nullptr;

	// Records the script's current member layout as the storage's (with a reference of its own).
	void record_layout();
	// Takes one reference on the storage for a running call; release_members gives it back. Inline:
	// every call of a method that uses members takes one.
	MemberStorage *reference_members() {
		// The instance's own reference keeps the count above zero meanwhile.
		members->refcount.fetch_add(1, std::memory_order_relaxed);
		return members;
	}
	static void release_members(MemberStorage *p_members) {
		if (p_members && p_members->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			free_members(p_members);
		}
	}
	// Deletes a storage whose last reference was released.
	static void free_members(MemberStorage *p_members);

	// p_value made to fit a member of p_type: unchanged when it fits, else built from it as the
	// type's built-in value. False when no such value can be made.
	static bool fit_member_value(const QZScriptDataType &p_type, const Variant &p_value, Variant &r_value);
	bool set(const StringName &p_name, const Variant &p_value) override;
	bool get(const StringName &p_name, Variant &r_ret) const override;
	void get_property_list(List<PropertyInfo> *p_properties) const override;
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid) const override;
	void validate_property(PropertyInfo &r_property) const override;
	bool property_can_revert(const StringName &p_name) const override;
	bool property_get_revert(const StringName &p_name, Variant &r_ret) const override;
	Object *get_owner() override { return owner; }
	void get_method_list(List<MethodInfo> *p_list) const override;
	bool has_method(const StringName &p_method) const override;
	int get_method_argument_count(const StringName &p_method, bool *r_is_valid = nullptr) const override;
	// Runs the method of the nearest valid script of the chain that has it; "_ready" first runs
	// the ready initialisers of the whole chain.
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override;
	// `_notification` of every script of the chain: the outermost base first, or the most derived
	// first when p_reversed.
	void notification(int p_notification, bool p_reversed) override;
	String to_string(bool *r_valid) override;
	Ref<Script> get_script() const override { return script; }
	Variant get_rpc_config() const override { return script.is_valid() ? script->get_rpc_config() : Variant(); }
	ScriptLanguage *get_language() override;
	void dispose() override;
	// The member initialisers marked to run when the owner node is ready, base chain first.
	void run_implicit_ready();

	// Keeps the reference hooks as ScriptInstance defines them: the owner need not call them.
	QZScriptInstance() { reference_listener = false; }
	~QZScriptInstance() override;
};
