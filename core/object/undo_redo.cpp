// UndoRedo: opening, filling, merging and committing actions; moving through the history; and
// releasing the objects handed to it when the steps that could bring them back are dropped.

#include "core/object/undo_redo.h"

#include "core/object/class_db.h"

#include <chrono>

// Keeps a list of actions with a position in it and moves that position by running an action's do
// or undo operations. The outermost create_action opens a slot just past the current action, the
// add calls fill it, and the matching commit_action closes it through the same _redo that serves a
// user's redo. Moving through the history or clearing it is refused while an action is open.
// References handed over are released from the do list when a redo tail is dropped, and from the
// undo list when the oldest action leaves.
static const StringName &version_changed_name() {
	static const StringName name("version_changed", true);
	return name;
}

uint64_t (*UndoRedo::ticks_msec_source)() = &UndoRedo::_default_ticks_msec;

uint64_t UndoRedo::_default_ticks_msec() {
	using namespace std::chrono;
	// A steady clock never steps backwards, so changes to the system time cannot disturb the merge
	// window.
	return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void UndoRedo::_set_ticks_msec_source_for_test(uint64_t (*p_source)()) {
	// Null restores the default clock, so create_action can call the pointer without a check.
	ticks_msec_source = p_source ? p_source : &UndoRedo::_default_ticks_msec;
}

void UndoRedo::Operation::release_reference() {
	if (type != OP_REFERENCE) {
		return;
	}
	if (ref.is_valid()) {
		ref.unref(); // The object goes when nothing else holds it.
		return;
	}
	// The object is looked up by id because it may have been freed elsewhere since it was
	// recorded; it is then skipped.
	Object *target = ObjectDB::get_instance(object);
	if (target) {
		// Its predelete notification runs first and may cancel the deletion.
		memdelete(target);
	}
}

// Drops every action after the current one. These actions are undone, so only a redo could bring
// back what their do lists reference; their undo lists are dropped without deleting anything.
void UndoRedo::_discard_redo() {
	// Also covers the empty history, where both sides are -1.
	if (current_action == actions.size() - 1) {
		return;
	}
	for (int i = current_action + 1; i < actions.size(); i++) {
		for (Operation &op : actions.write[i].do_ops) {
			op.release_reference();
		}
	}
	actions.resize(current_action + 1);
}

// Forgets the first action for good, so what its undo list references can no longer be restored
// and is released.
void UndoRedo::_pop_oldest_action() {
	// With the redo tail gone, the first action is certainly a performed one, which makes its undo
	// list the right one to release. If everything had been undone, nothing is left after this
	// call.
	_discard_redo();
	if (actions.is_empty()) {
		return;
	}
	for (Operation &op : actions.write[0].undo_ops) {
		op.release_reference();
	}
	actions.remove_at(0);
	// The entries moved down by one, so the index follows to keep naming the same action.
	if (current_action >= 0) {
		current_action--;
	}
}

void UndoRedo::create_action(const String &p_name, MergeMode p_mode, bool p_undo_in_reverse) {
	const uint64_t now = ticks_msec_source();

	// Only the outermost level opens or merges an action. Inner calls just raise the level: their
	// name, mode and undo order are ignored, and their operations join the outer action.
	if (action_level == 0) {
		_discard_redo();

		bool merge = false;
		if (p_mode != MERGE_DISABLE && !actions.is_empty()) {
			const Action &last = actions[actions.size() - 1];
			// With a last tick of 1000, a call at 1799 merges and one at 1800 does not. Each merge
			// renews the tick, so a steady stream of calls can stay one step for much longer than
			// the window.
			merge = last.name == p_name && last.undo_in_reverse == p_undo_in_reverse && last.last_tick + MERGE_WINDOW_MSEC > now;
		}

		if (merge) {
			// Stepping back makes the last action the open slot again: with 3 actions the index
			// becomes 1 and the add calls write to entry 2.
			current_action = int(actions.size()) - 2;
			Action &last = actions.write[actions.size() - 1];
			if (p_mode == MERGE_ENDS) {
				for (Operation &op : last.do_ops) {
					op.release_reference();
				}
				last.do_ops.clear();
			}
			// The kept do operations have already run, so the commit must skip them. If 4 were
			// kept and 2 are added, only the last 2 run.
			merged_do_count = p_mode == MERGE_ALL ? last.do_ops.size() : 0;
			last.last_tick = now;
			if (last.undo_in_reverse) {
				// Back to the order of adding; the commit reverses them again.
				last.undo_ops.reverse();
			}
			merge_mode = p_mode;
			merging = true;
		} else {
			Action action;
			action.name = p_name;
			action.last_tick = now;
			action.undo_in_reverse = p_undo_in_reverse;
			actions.push_back(action);
			// The requested mode is not stored when no merge happens; otherwise MERGE_ENDS would
			// drop the undo operations of the first action in a series, leaving it with nothing to
			// revert.
			merge_mode = MERGE_DISABLE;
			merged_do_count = 0;
		}
	}

	action_level++;
	// Every create_action call ends a force-keep stretch, an inner one included.
	force_keep_in_merge_ends = false;
}

// The checks of every add_do and add_undo call and of the force-keep switches, in this order; a
// failure reports and records nothing.
#define UNDO_REDO_CHECK_OPEN_ACTION()   \
	CHECK_FAIL(action_level <= 0); \
	CHECK_FAIL((current_action + 1) >= actions.size())

// Makes no checks of its own; the callers must have confirmed that an action is open, or the index
// would be out of range.
void UndoRedo::_add_operation(Operation &&p_operation, bool p_undo) {
	Action &action = actions.write[current_action + 1];
	(p_undo ? action.undo_ops : action.do_ops).push_back(std::move(p_operation));
}

// The target check of the method forms: an object id that names no live object is refused; a
// null id (a static or objectless callable) is accepted.
#define UNDO_REDO_METHOD_OPERATION(m_undo)                                               \
	CHECK_FAIL(!p_callable.is_valid());                                                  \
	UNDO_REDO_CHECK_OPEN_ACTION();                                                       \
	if (m_undo && merge_mode == MERGE_ENDS && !force_keep_in_merge_ends) {               \
		return;                                                                          \
	}                                                                                    \
	const ObjectID object_id = p_callable.get_object_id();                               \
	Object *object = object_id.is_valid() ? ObjectDB::get_instance(object_id) : nullptr; \
	CHECK_FAIL(object_id.is_valid() && object == nullptr);                               \
	Operation op;                                                                        \
	op.type = Operation::OP_METHOD;                                                      \
	op.object = object_id;                                                               \
	op.ref = Ref<RefCounted>(Object::down_cast<RefCounted>(object));                     \
	op.callable = p_callable;                                                            \
	op.name = p_callable.get_method();                                                   \
	if (op.name.is_empty()) {                                                            \
		op.name = StringName(String(p_callable));                                        \
	}                                                                                    \
	_add_operation(std::move(op), m_undo)

// The callable is later run without arguments, so any values it needs must already be bound to it.
void UndoRedo::add_do_method(const Callable &p_callable) {
	UNDO_REDO_METHOD_OPERATION(false);
}

// In a MERGE_ENDS merge the callable is dropped before its target is looked up, so a dead target
// goes unreported there.
void UndoRedo::add_undo_method(const Callable &p_callable) {
	UNDO_REDO_METHOD_OPERATION(true);
}

#undef UNDO_REDO_METHOD_OPERATION

void UndoRedo::add_do_property(Object *p_object, const StringName &p_property, const Variant &p_value) {
	CHECK_NULL(p_object);
	UNDO_REDO_CHECK_OPEN_ACTION();
	Operation op;
	op.type = Operation::OP_PROPERTY;
	op.object = p_object->get_instance_id();
	// For a target that is not reference-counted the cast gives null and the Ref stays empty; only
	// the id is kept, and the object may die before the operation runs.
	op.ref = Ref<RefCounted>(Object::down_cast<RefCounted>(p_object));
	op.name = p_property;
	op.value = p_value;
	_add_operation(std::move(op), false);
}

void UndoRedo::add_undo_property(Object *p_object, const StringName &p_property, const Variant &p_value) {
	CHECK_NULL(p_object);
	UNDO_REDO_CHECK_OPEN_ACTION();
	// The undo list already holds the values from before the first merged action, which is where
	// one undo should lead. Later values are intermediate states and are dropped unless force-keep
	// is on.
	if (merge_mode == MERGE_ENDS && !force_keep_in_merge_ends) {
		return;
	}
	Operation op;
	op.type = Operation::OP_PROPERTY;
	op.object = p_object->get_instance_id();
	op.ref = Ref<RefCounted>(Object::down_cast<RefCounted>(p_object));
	op.name = p_property;
	op.value = p_value;
	_add_operation(std::move(op), true);
}

// Meant for an object that the do side brings in: it is released once the action can no longer be
// redone.
void UndoRedo::add_do_reference(Object *p_object) {
	CHECK_NULL(p_object);
	UNDO_REDO_CHECK_OPEN_ACTION();
	Operation op;
	op.type = Operation::OP_REFERENCE;
	op.object = p_object->get_instance_id();
	op.ref = Ref<RefCounted>(Object::down_cast<RefCounted>(p_object));
	_add_operation(std::move(op), false);
}

// Meant for an object that the undo side brings back: it is released once the action is too old to
// be undone.
void UndoRedo::add_undo_reference(Object *p_object) {
	CHECK_NULL(p_object);
	UNDO_REDO_CHECK_OPEN_ACTION();
	if (merge_mode == MERGE_ENDS && !force_keep_in_merge_ends) {
		return;
	}
	Operation op;
	op.type = Operation::OP_REFERENCE;
	op.object = p_object->get_instance_id();
	op.ref = Ref<RefCounted>(Object::down_cast<RefCounted>(p_object));
	_add_operation(std::move(op), true);
}

// Affects only the undo additions of a MERGE_ENDS merge; do operations are recorded either way.
void UndoRedo::start_force_keep_in_merge_ends() {
	UNDO_REDO_CHECK_OPEN_ACTION();
	force_keep_in_merge_ends = true;
}

void UndoRedo::end_force_keep_in_merge_ends() {
	UNDO_REDO_CHECK_OPEN_ACTION();
	force_keep_in_merge_ends = false;
}

void UndoRedo::commit_action(bool p_execute) {
	CHECK_FAIL(action_level <= 0);
	action_level--;
	if (action_level > 0) {
		return; // An inner level closed.
	}

	if (merging) {
		version--; // The redo below adds it back: a merged commit leaves the version unchanged.
		merging = false;
	}

	Action &last = actions.write[actions.size() - 1];
	// Undo operations are held in adding order while the action is open. A and B are stored as B,
	// A; a merge turns them back to A, B, adds C, and this line stores C, B, A.
	if (last.undo_in_reverse) {
		last.undo_ops.reverse();
	}

	// A counter rather than a flag, so a commit made from within a called operation does not end
	// the outer one's committing state.
	committing++;
	// Without p_execute no operation runs, but the action still becomes current and the version
	// signal is still sent.
	_redo(p_execute);
	committing--;

	// A limit of 0 or less keeps everything. With a limit of 2, a third action pushes out the
	// first and the current index goes from 2 to 1.
	if (max_steps > 0) {
		while (actions.size() > max_steps) {
			_pop_oldest_action();
		}
	}
}

void UndoRedo::_process_operation_list(List<Operation>::Element *p_op, bool p_execute) {
	for (; p_op; p_op = p_op->get_next()) {
		Operation &op = p_op->get();
		// Looked up afresh for each operation, since an earlier one in the same list may have
		// freed the target.
		Object *target = ObjectDB::get_instance(op.object);
		if (!target) {
			continue; // Freed, or an operation without an object.
		}
		switch (op.type) {
			case Operation::OP_METHOD: {
				if (p_execute) {
					Callable::CallError call_error;
					Variant result;
					op.callable.callp(nullptr, 0, result, call_error);
					// A failed call is reported and the rest of the list still runs; nothing is
					// rolled back.
					if (call_error.error != Callable::CallError::CALL_OK) {
						ERROR_MSG(vformat("Error calling UndoRedo method operation '%s': %s.", String(op.name), Variant::get_call_error_text(target, op.name, nullptr, 0, call_error)));
					}
				}
			} break;
			case Operation::OP_PROPERTY: {
				if (p_execute) {
					target->set(op.name, op.value);
				}
			} break;
			// References exist only to be released later; there is nothing to perform.
			case Operation::OP_REFERENCE: {
			} break;
		}
	}
}

bool UndoRedo::_redo(bool p_execute) {
	// commit_action lowers the level to 0 before it gets here, so this refuses only a redo made
	// while an action is open.
	CHECK_FAIL_V(action_level > 0, false);
	if ((current_action + 1) >= actions.size()) {
		return false;
	}

	current_action++;
	List<Operation>::Element *start = actions.write[current_action].do_ops.front();
	while (merged_do_count > 0 && start) {
		start = start->get_next();
		merged_do_count--;
	}
	// The skip applies to the merging commit alone; a later redo of this action must run its whole
	// do list.
	merged_do_count = 0;
	_process_operation_list(start, p_execute);
	version++;
	emit_signal(version_changed_name());
	return true;
}

bool UndoRedo::redo() {
	return _redo(true);
}

bool UndoRedo::undo() {
	CHECK_FAIL_V(action_level > 0, false);
	if (current_action < 0) {
		return false;
	}
	_process_operation_list(actions.write[current_action].undo_ops.front(), true);
	// Moved only after the operations ran, so while they run the current action is still the one
	// being undone.
	current_action--;
	version--;
	emit_signal(version_changed_name());
	return true;
}

void UndoRedo::clear_history(bool p_increase_version) {
	CHECK_FAIL(action_level > 0);
	_discard_redo();
	// The redo tail is already gone, so each pass removes one performed action, oldest first, and
	// releases its undo references.
	while (!actions.is_empty()) {
		_pop_oldest_action();
	}
	// The version rises by one for the whole clear, however many actions were dropped, even if
	// there were none.
	if (p_increase_version) {
		version++;
		emit_signal(version_changed_name());
	}
}

String UndoRedo::get_current_action_name() const {
	CHECK_FAIL_V(action_level > 0, "");
	if (current_action < 0) {
		return "";
	}
	return actions[current_action].name;
}

int UndoRedo::get_history_count() {
	CHECK_FAIL_V(action_level > 0, -1);
	return int(actions.size());
}

int UndoRedo::get_current_action() {
	CHECK_FAIL_V(action_level > 0, -1);
	return current_action;
}

// Unlike the other queries this one also works while an action is open, and an index out of range
// gives an empty string.
String UndoRedo::get_action_name(int p_id) {
	CHECK_INDEX_V(p_id, actions.size(), "");
	return actions[p_id].name;
}

UndoRedo::~UndoRedo() {
	clear_history();
}

void UndoRedo::_bind_methods() {
	// The trailing values are the defaults for omitted arguments and must match those declared in
	// the class.
	ClassDB::bind_method("create_action", &UndoRedo::create_action, int(MERGE_DISABLE), false);
	ClassDB::bind_method("commit_action", &UndoRedo::commit_action, true);
	ClassDB::bind_method("is_committing_action", &UndoRedo::is_committing_action);

	ClassDB::bind_method("add_do_method", &UndoRedo::add_do_method);
	ClassDB::bind_method("add_undo_method", &UndoRedo::add_undo_method);
	ClassDB::bind_method("add_do_property", &UndoRedo::add_do_property);
	ClassDB::bind_method("add_undo_property", &UndoRedo::add_undo_property);
	ClassDB::bind_method("add_do_reference", &UndoRedo::add_do_reference);
	ClassDB::bind_method("add_undo_reference", &UndoRedo::add_undo_reference);
	ClassDB::bind_method("start_force_keep_in_merge_ends", &UndoRedo::start_force_keep_in_merge_ends);
	ClassDB::bind_method("end_force_keep_in_merge_ends", &UndoRedo::end_force_keep_in_merge_ends);
	ClassDB::bind_method("get_history_count", &UndoRedo::get_history_count);
	ClassDB::bind_method("get_current_action", &UndoRedo::get_current_action);
	ClassDB::bind_method("get_action_name", &UndoRedo::get_action_name);
	ClassDB::bind_method("clear_history", &UndoRedo::clear_history, true);
	ClassDB::bind_method("get_current_action_name", &UndoRedo::get_current_action_name);
	ClassDB::bind_method("has_undo", &UndoRedo::has_undo);
	ClassDB::bind_method("has_redo", &UndoRedo::has_redo);
	ClassDB::bind_method("get_version", &UndoRedo::get_version);
	ClassDB::bind_method("set_max_steps", &UndoRedo::set_max_steps);
	ClassDB::bind_method("get_max_steps", &UndoRedo::get_max_steps);
	ClassDB::bind_method("redo", &UndoRedo::redo);
	ClassDB::bind_method("undo", &UndoRedo::undo);

	// The range is only an editor hint: the setter stores any value, and a lower limit trims the
	// history at the next outermost commit.
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "max_steps", PROPERTY_HINT_RANGE, "0,50,1,or_greater"), "set_max_steps", "get_max_steps");

	ClassDB::add_signal(get_class_static(), MethodInfo("version_changed"));

	const StringName merge_mode_enum("MergeMode");
	ClassDB::bind_integer_constant(get_class_static(), merge_mode_enum, "MERGE_DISABLE", MERGE_DISABLE);
	ClassDB::bind_integer_constant(get_class_static(), merge_mode_enum, "MERGE_ENDS", MERGE_ENDS);
	ClassDB::bind_integer_constant(get_class_static(), merge_mode_enum, "MERGE_ALL", MERGE_ALL);
}
