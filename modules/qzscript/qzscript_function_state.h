// QZScriptFunctionState: the object a function call becomes when it awaits. It keeps the call's
// frame, is linked into the pending lists of its script and instance (so that either can abandon
// it), and resumes the call when the awaited signal fires.
#pragma once

#include "modules/qzscript/qzscript_function.h"

class QZScriptFunctionState;
struct QZScriptPendingList;

// Membership of a state in one pending list. Changed only under the language's mutex.
struct QZScriptPendingLink {
	QZScriptFunctionState *state = nullptr;
	QZScriptPendingList *list = nullptr;
	QZScriptPendingLink *prev = nullptr;
	QZScriptPendingLink *next = nullptr;

	bool in_list() const { return list != nullptr; }
	void remove();
};

// The suspended calls of one script or instance, newest first.
struct QZScriptPendingList {
	QZScriptPendingLink *first = nullptr;

	void add_front(QZScriptPendingLink *p_link);
	bool is_empty() const { return first == nullptr; }
	// Unlinks every state and cuts it loose (connections cut, saved values released), as a script
	// or instance does when it goes away. The caller holds the language mutex.
	void abandon_all();
};

class QZScriptFunctionState : public RefCounted {
	ZCLASS(QZScriptFunctionState, RefCounted);

	friend class QZScriptFunction;
	friend struct QZScriptPendingList;

	QZScriptFunction *function = nullptr;
	QZScriptFunction::CallState call_state;
	QZScriptPendingLink script_pending_link;
	QZScriptPendingLink instance_pending_link;

	Variant _signal_callback(const Variant **p_args, int p_argcount, Callable::CallError &r_error);

protected:
	static void _bind_methods();

public:
	Variant resume(const Variant &p_arg = Variant());
	bool is_valid(bool p_extended_check = false) const;
	void clear_connections();
	void clear_stack();

	// The signal of a state's own completion, interned once.
	static const StringName &completed_name();

	QZScriptFunctionState();
	~QZScriptFunctionState() override;
};
