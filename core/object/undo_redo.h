// UndoRedo: a history of user-level actions, each a list of operations that perform it and a list
// that reverts it. Consecutive actions of one name may merge into one step; objects handed to the
// history are deleted once no step can bring them back. Used from one thread; takes no locks.
#pragma once

#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/templates/list.h"
#include "core/templates/vector.h"

class UndoRedo : public Object {
	ZCLASS(UndoRedo, Object);

public:
	// Saved under its own class name, whatever derives from it.
	String get_save_type_name() const override { return "UndoRedo"; }
	enum MergeMode : int {
		MERGE_DISABLE,
		MERGE_ENDS,
		MERGE_ALL,
	};

	// Actions of one name created less than this many milliseconds apart may merge.
	static constexpr uint64_t MERGE_WINDOW_MSEC = 800;

private:
	struct Operation {
		enum Type {
			OP_METHOD,
			OP_PROPERTY,
			OP_REFERENCE,
		};

		Type type = OP_METHOD;
		// Keeps a reference-counted target alive as long as the operation exists.
		Ref<RefCounted> ref;
		ObjectID object;
		StringName name;
		Callable callable;
		Variant value;

		// For OP_REFERENCE: drops `ref`, or deletes the object when it still exists.
		void release_reference();
	};

	struct Action {
		String name;
		List<Operation> do_ops;
		List<Operation> undo_ops;
		uint64_t last_tick = 0;
		bool undo_in_reverse = false;
	};

	// Invariant: -1 <= current_action < actions.size(); while an action is open it is the last
	// entry, at current_action + 1.
	Vector<Action> actions;
	int current_action = -1;
	bool force_keep_in_merge_ends = false;
	int action_level = 0;
	int max_steps = 0;
	MergeMode merge_mode = MERGE_DISABLE;
	bool merging = false;
	uint64_t version = 1;
	int merged_do_count = 0;
	int committing = 0;

	// The millisecond clock of merging; a test may replace it.
	static uint64_t (*ticks_msec_source)();
	static uint64_t _default_ticks_msec();

	void _discard_redo();
	void _pop_oldest_action();
	bool _redo(bool p_execute);
	void _process_operation_list(List<Operation>::Element *p_op, bool p_execute);
	void _add_operation(Operation &&p_operation, bool p_undo);

protected:
	static void _bind_methods();

public:
	void create_action(const String &p_name = String(), MergeMode p_mode = MERGE_DISABLE, bool p_undo_in_reverse = false);

	void add_do_method(const Callable &p_callable);
	void add_undo_method(const Callable &p_callable);
	void add_do_property(Object *p_object, const StringName &p_property, const Variant &p_value);
	void add_undo_property(Object *p_object, const StringName &p_property, const Variant &p_value);
	void add_do_reference(Object *p_object);
	void add_undo_reference(Object *p_object);

	void start_force_keep_in_merge_ends();
	void end_force_keep_in_merge_ends();

	bool is_committing_action() const { return committing > 0; }
	void commit_action(bool p_execute = true);

	bool redo();
	bool undo();
	String get_current_action_name() const;
	int get_history_count();
	int get_current_action();
	String get_action_name(int p_id);
	void clear_history(bool p_increase_version = true);

	bool has_undo() const { return current_action >= 0; }
	bool has_redo() const { return (current_action + 1) < actions.size(); }

	uint64_t get_version() const { return version; }

	void set_max_steps(int p_max_steps) { max_steps = p_max_steps; }
	int get_max_steps() const { return max_steps; }

	static void _set_ticks_msec_source_for_test(uint64_t (*p_source)());

	UndoRedo() {}
	~UndoRedo() override;
};
