// The QZScript resource and its instances, in the least form the interpreter needs: a script
// holds its compiled functions, static variables, base chain and suspended calls; an instance
// holds an object's member values. The compiler and the runtime complete both classes.
#pragma once

#include "modules/qzscript/qzscript_function.h"
#include "modules/qzscript/qzscript_function_state.h"

#include "core/os/mutex.h"
#include "core/templates/safe_refcount.h"

class QZScriptInstance;

// A class of the engine's class database used as a value in scripts.
class QZScriptNativeClass : public RefCounted {
	ZCLASS(QZScriptNativeClass, RefCounted);

	StringName name;

public:
	const StringName &get_name() const { return name; }
	explicit QZScriptNativeClass(const StringName &p_name = StringName()) :
			name(p_name) {}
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

	bool valid = true;
	Ref<QZScriptNativeClass> native;
	Ref<QZScript> base;
	// Number of member variables of an instance, base classes included.
	int member_count = 0;
	Vector<Variant> static_variables;
	// Owned: deleted with the script.
	HashMap<StringName, QZScriptFunction *> member_functions;
	// Suspended calls of this script's functions; guarded by the language mutex.
	QZScriptPendingList pending_states;
	// Live lambda pointers; guarded by updatable_pointers_lock.
	UpdatableFuncPtr *updatable_pointers = nullptr;
	Mutex updatable_pointers_lock;
	String source_path;

	// Adds a compiled function under its name; the script owns it from now on.
	void add_member_function(QZScriptFunction *p_function);
	// The function of that name in this script or the nearest base that has it.
	QZScriptFunction *find_function(const StringName &p_name) const;
	// Makes an instance of this script for p_owner and attaches it.
	QZScriptInstance *create_instance(Object *p_owner);

	bool can_instantiate() const override { return valid; }
	Ref<Script> get_base_script() const override { return base; }
	ScriptInstance *instance_create(Object *p_this) override;
	bool has_method(const StringName &p_method) const override { return find_function(p_method) != nullptr; }
	ScriptLanguage *get_language() const override { return nullptr; }
	String get_script_path() const override { return source_path; }

	QZScript();
	~QZScript() override;
};

class QZScriptInstance : public ScriptInstance {
	friend class QZScript;

public:
	// The member values, shared with every running call of the instance so that a method that
	// frees its owner still reads and writes live storage until it returns.
	struct MemberStorage {
		AtomicRefCount refcount;
		LocalVector<Variant> values;
	};

	ObjectID owner_id;
	Object *owner = nullptr;
	Ref<QZScript> script;
	MemberStorage *members = nullptr;
	// Suspended calls running on this instance; guarded by the language mutex.
	QZScriptPendingList pending_states;

	// Takes one reference on the storage for a running call; release_members gives it back.
	MemberStorage *reference_members();
	static void release_members(MemberStorage *p_members);

	bool set(const StringName &p_name, const Variant &p_value) override;
	bool get(const StringName &p_name, Variant &r_ret) const override;
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant::Type get_property_type(const StringName &, bool *r_is_valid) const override;
	void validate_property(PropertyInfo &) const override {}
	bool property_can_revert(const StringName &) const override { return false; }
	bool property_get_revert(const StringName &, Variant &) const override { return false; }
	Object *get_owner() override { return owner; }
	void get_method_list(List<MethodInfo> *) const override {}
	bool has_method(const StringName &p_method) const override;
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override;
	void notification(int, bool) override {}
	Ref<Script> get_script() const override { return script; }
	ScriptLanguage *get_language() override { return nullptr; }

	QZScriptInstance() = default;
	~QZScriptInstance() override;
};
