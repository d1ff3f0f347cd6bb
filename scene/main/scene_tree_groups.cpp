// SceneTree's groups and process groups: the registry of group members in tree order, calls,
// notifications and assignments over a group (immediate, deferred or merged per frame), and the
// per-frame processing pass over the process groups, some of them on worker threads.

#include "core/object/message_queue.h"
#include "core/object/worker_thread_pool.h"
#include "core/templates/sort_array.h"
#include "scene/gui/control.h"
#include "scene/main/viewport.h"
#include "scene/main/node_internal.h"
#include "scene/main/scene_tree.h"

namespace {
// Tree order: a before b when b comes later.
struct SceneTreeNodeTreeOrder {
	bool operator()(const Node *p_a, const Node *p_b) const { return p_b->is_greater_than(p_a); }
};
// Lower priorities run first and ties fall back to tree order, so priorities 5, -1, 0, 0 run as
// -1, then the two zeros by tree position, then 5.
struct SceneTreeNodeProcessOrder {
	bool operator()(const Node *p_a, const Node *p_b) const {
		if (p_a->get_process_priority() == p_b->get_process_priority()) {
			return p_b->is_greater_than(p_a);
		}
		return p_a->get_process_priority() < p_b->get_process_priority();
	}
};
// Uses the separate physics priority, so one node may take different places in the physics and the
// per-frame pass.
struct SceneTreeNodePhysicsOrder {
	bool operator()(const Node *p_a, const Node *p_b) const {
		if (p_a->get_physics_process_priority() == p_b->get_physics_process_priority()) {
			return p_b->is_greater_than(p_a);
		}
		return p_a->get_physics_process_priority() < p_b->get_physics_process_priority();
	}
};
// Records by (order, sub-thread first).
struct SceneTreeProcessGroupOrder {
	// A null owner counts as order 0 on the main thread. This covers both the root group and a
	// removed record, whose owner has been cleared.
	static int order(const SceneTreeProcessGroup *p_group) { return p_group->owner ? p_group->owner->get_process_thread_group_order() : 0; }
	static bool sub_thread(const SceneTreeProcessGroup *p_group) { return p_group->owner && p_group->owner->get_process_thread_group() == Node::PROCESS_THREAD_GROUP_SUB_THREAD; }
	bool operator()(const SceneTreeProcessGroup *p_a, const SceneTreeProcessGroup *p_b) const {
		const int order_a = order(p_a);
		const int order_b = order(p_b);
		if (order_a == order_b) {
			// Within one order the sub-thread groups sort together ahead of the main-thread ones.
			// _run_process_groups depends on this grouping to find runs it can hand to workers in
			// one batch.
			return sub_thread(p_a) && !sub_thread(p_b);
		}
		return order_a < order_b;
	}
};

// Script callers may pass a group or method name as either string type, so both are accepted.
bool scene_tree_is_string(const Variant &p_value) {
	return p_value.get_type() == Variant::STRING || p_value.get_type() == Variant::STRING_NAME;
}

bool scene_tree_is_number(const Variant &p_value) {
	return p_value.get_type() == Variant::INT || p_value.get_type() == Variant::FLOAT;
}
} // namespace

// ---- Registry.

SceneTreeGroup *SceneTree::add_to_group(const StringName &p_group, Node *p_node) {
	MutexLock lock(tree_mutex);
	HashMap<StringName, SceneTreeGroup>::Iterator E = group_registry.find(p_group);
	if (!E) {
		E = group_registry.insert(p_group, SceneTreeGroup());
	}
	// Adding a node twice leaves the member list unchanged and still hands back the group's
	// record.
	CHECK_FAIL_V_MSG(E->value.nodes.has(p_node), &E->value, "Already in group: " + String(p_group) + ".");
	E->value.nodes.push_back(p_node);
	// Sorting waits until somebody needs the order, so adding many nodes in a row costs one sort
	// instead of one per node.
	E->value.order_dirty = true;
	return &E->value;
}

void SceneTree::remove_from_group(const StringName &p_group, Node *p_node) {
	MutexLock lock(tree_mutex);
	HashMap<StringName, SceneTreeGroup>::Iterator E = group_registry.find(p_group);
	CHECK_FAIL(!E);
	E->value.nodes.erase(p_node);
	// Erasing keeps the remaining members in order, so the group is not marked dirty. The entry
	// goes with its last member, which makes has_group false and ends the life of the record that
	// add_to_group returned.
	if (E->value.nodes.is_empty()) {
		group_registry.erase(p_group);
	}
}

// Call with tree_mutex held, because this rewrites the member list in place. Lists handed out
// earlier are copy-on-write and keep the order they had.
void SceneTree::_sort_group(SceneTreeGroup &p_group) {
	if (!p_group.order_dirty) {
		return;
	}
	SortArray<Node *, SceneTreeNodeTreeOrder> sorter;
	sorter.sort(p_group.nodes.ptrw(), p_group.nodes.size());
	p_group.order_dirty = false;
}

// On false nothing was raised, so the caller must not call _end_group_iteration; on true it must
// do so exactly once.
bool SceneTree::_begin_group_iteration(const StringName &p_group, Vector<Node *> &r_nodes) {
	MutexLock lock(tree_mutex);
	HashMap<StringName, SceneTreeGroup>::Iterator E = group_registry.find(p_group);
	if (!E || E->value.nodes.is_empty()) {
		return false;
	}
	_sort_group(E->value);
	// The copy shares storage until one side is written, so members that join or leave during the
	// iteration do not disturb the list being walked.
	r_nodes = E->value.nodes;
	group_call_depth++;
	return true;
}

void SceneTree::_end_group_iteration() {
	MutexLock lock(tree_mutex);
	group_call_depth--;
	// Iterations nest when a member's callback starts another group call. Going from depth 2 to 1
	// keeps the removed set, since the outer loop may still have such a node ahead of it; only
	// going from 1 to 0 clears it.
	if (group_call_depth == 0 && !removed_during_group_call.is_empty()) {
		removed_during_group_call.clear();
	}
}

// Compares the pointer without following it, so the question can be asked about a node that has
// already been freed.
bool SceneTree::_was_removed_during_call(Node *p_node) const {
	return !removed_during_group_call.is_empty() && removed_during_group_call.has(p_node);
}

// ---- Calls over a group.

template <typename F>
void SceneTree::_for_each_group_member(uint32_t p_call_flags, const StringName &p_group, F &&p_action) {
	// Deferred work goes to the calling thread's queue (its own, else the main one).
	CallQueue *queue = (p_call_flags & GROUP_CALL_DEFERRED) ? MessageQueue::get_singleton() : nullptr;
	// Checked before the iteration begins, so giving up here leaves group_call_depth as it was.
	if ((p_call_flags & GROUP_CALL_DEFERRED) && !queue) {
		FAIL_MSG("No message queue to defer the group operation to.");
	}
	Vector<Node *> nodes;
	if (!_begin_group_iteration(p_group, nodes)) {
		return;
	}
	const int count = nodes.size();
	Node **node_list = nodes.ptrw();
	for (int n = 0; n < count; n++) {
		// With three members, the reverse flag turns n = 0, 1, 2 into indices 2, 1, 0.
		Node *node = node_list[(p_call_flags & GROUP_CALL_REVERSE) ? count - 1 - n : n];
		// The lock is not held while the action runs, so the action may change groups or start
		// another group call. A member that was removed meanwhile is skipped, and one that joined
		// meanwhile is not visited.
		if (!_was_removed_during_call(node)) {
			p_action(node, queue);
		}
	}
	_end_group_iteration();
}

void SceneTree::call_group_flagsp(uint32_t p_call_flags, const StringName &p_group, const StringName &p_function, const Variant **p_args, int p_argcount) {
	{
		// The lock covers the lookup and the merged-call table only; the block ends before any
		// member is called.
		MutexLock lock(tree_mutex);
		HashMap<StringName, SceneTreeGroup>::Iterator E = group_registry.find(p_group);
		// An empty group drops even a merged call at once: a node that joins before the next flush
		// will not receive it.
		if (!E || E->value.nodes.is_empty()) {
			return;
		}
		// Merging needs both flags. GROUP_CALL_UNIQUE alone falls through to an ordinary immediate
		// call.
		if ((p_call_flags & GROUP_CALL_UNIQUE) && (p_call_flags & GROUP_CALL_DEFERRED)) {
			// Merged calls are refused while _flush_unique_group_calls runs. A method that
			// requested itself again from there would otherwise keep the flush loop going forever.
			CHECK_FAIL(ugc_locked);
			UGCall key;
			key.group = p_group;
			key.call = p_function;
			// The first request wins, because the key leaves out the arguments: asking for the
			// same group and method with 1 and then with 2 delivers only 1.
			if (pending_unique_calls.has(key)) {
				return;
			}
			// The arguments are copied by value, since the caller's pointers need not outlive this
			// call.
			Vector<Variant> args;
			for (int i = 0; i < p_argcount; i++) {
				args.push_back(*p_args[i]);
			}
			pending_unique_calls.insert(key, args);
			return;
		}
	}
	_for_each_group_member(p_call_flags, p_group, [&](Node *p_node, CallQueue *p_queue) {
		// A deferred call queues one message per member, so the receivers are fixed now. A merged
		// call instead looks up its members when it is flushed.
		if (p_queue) {
			p_queue->push_callablep(Callable(p_node, p_function), p_args, p_argcount, false);
			return;
		}
		Callable::CallError error;
		p_node->callp(p_function, p_args, p_argcount, error);
		// A member that lacks the method is passed over silently, because a group may mix nodes of
		// different types.
		if (error.error != Callable::CallError::CALL_OK && error.error != Callable::CallError::CALL_ERROR_INVALID_METHOD) {
			ERROR_MSG(vformat("Error calling group method on node \"%s\": %s.", p_node->get_name(), Variant::get_callable_error_text(Callable(p_node, p_function), p_args, p_argcount, error)));
		}
	});
}

void SceneTree::notify_group_flags(uint32_t p_call_flags, const StringName &p_group, int p_notification) {
	_for_each_group_member(p_call_flags, p_group, [&](Node *p_node, CallQueue *p_queue) {
		if (p_queue) {
			p_queue->push_notification(p_node, p_notification);
		} else {
			// The reverse flag applies twice: to the order of the nodes and to the order in which
			// each node's class levels handle the notification.
			p_node->notification(p_notification, (p_call_flags & GROUP_CALL_REVERSE) != 0);
		}
	});
}

void SceneTree::set_group_flags(uint32_t p_call_flags, const StringName &p_group, const String &p_name, const Variant &p_value) {
	// Converted once here, so the loop does not build a StringName for each member.
	const StringName name = p_name;
	_for_each_group_member(p_call_flags, p_group, [&](Node *p_node, CallQueue *p_queue) {
		if (p_queue) {
			p_queue->push_set(p_node, name, p_value);
		} else {
			p_node->set(name, p_value);
		}
	});
}

void SceneTree::_flush_unique_group_calls() {
	ugc_locked = true;
	while (!pending_unique_calls.is_empty()) {
		HashMap<UGCall, Vector<Variant>, UGCall>::Iterator E = pending_unique_calls.begin();
		// Key and arguments are copied out because erasing the entry invalidates E. Erasing before
		// the call also means the loop moves on whatever the called methods do.
		const UGCall key = E->key;
		const Vector<Variant> args = E->value;
		pending_unique_calls.erase(key);
		Vector<const Variant *> pointers;
		// These point into args, which is not changed again and lives until the call below has
		// returned.
		for (int i = 0; i < args.size(); i++) {
			pointers.push_back(&args[i]);
		}
		// The default flags make the call immediate, in tree order, on the members the group has
		// at this moment.
		call_group_flagsp(GROUP_CALL_DEFAULT, key.group, key.call, args.is_empty() ? nullptr : pointers.ptrw(), args.size());
	}
	ugc_locked = false;
}

Vector<Node *> SceneTree::get_group_nodes(const StringName &p_group) {
	MutexLock lock(tree_mutex);
	HashMap<StringName, SceneTreeGroup>::Iterator E = group_registry.find(p_group);
	if (!E) {
		return Vector<Node *>();
	}
	_sort_group(E->value);
	// The caller gets its own view of the list, unaffected by later group changes. It holds plain
	// pointers, which do not keep the nodes alive.
	return E->value.nodes;
}

TypedArray<Node> SceneTree::get_nodes_in_group(const StringName &p_group) {
	MutexLock lock(tree_mutex);
	TypedArray<Node> result;
	HashMap<StringName, SceneTreeGroup>::Iterator E = group_registry.find(p_group);
	if (!E) {
		return result;
	}
	_sort_group(E->value);
	result.resize(E->value.nodes.size());
	for (int i = 0; i < E->value.nodes.size(); i++) {
		result[i] = E->value.nodes[i];
	}
	return result;
}

Node *SceneTree::get_first_node_in_group(const StringName &p_group) {
	MutexLock lock(tree_mutex);
	HashMap<StringName, SceneTreeGroup>::Iterator E = group_registry.find(p_group);
	if (!E || E->value.nodes.is_empty()) {
		return nullptr;
	}
	// Without the sort, index 0 could be the node added first instead of the one that comes first
	// in the tree.
	_sort_group(E->value);
	return E->value.nodes[0];
}

int SceneTree::get_node_count_in_group(const StringName &p_group) const {
	MutexLock lock(tree_mutex);
	// A count does not depend on order, so no sort is needed, and looking up an unknown group does
	// not create it.
	const SceneTreeGroup *group = group_registry.getptr(p_group);
	return group ? group->nodes.size() : 0;
}

bool SceneTree::has_group(const StringName &p_identifier) const {
	MutexLock lock(tree_mutex);
	return group_registry.has(p_identifier);
}

Variant SceneTree::_call_group(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	r_error.error = Callable::CallError::CALL_OK;
	CHECK_FAIL_V(p_argcount < 2, Variant());
	CHECK_FAIL_V_AS(!scene_tree_is_string(*p_args[0]), "!p_args[0]->is_string()", Variant());
	CHECK_FAIL_V_AS(!scene_tree_is_string(*p_args[1]), "!p_args[1]->is_string()", Variant());
	// The first two arguments name the group and the method and the rest are forwarded: with four
	// arguments, the method receives the last two.
	call_group_flagsp(GROUP_CALL_DEFAULT, *p_args[0], *p_args[1], p_args + 2, p_argcount - 2);
	return Variant();
}

Variant SceneTree::_call_group_flags(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	r_error.error = Callable::CallError::CALL_OK;
	CHECK_FAIL_V(p_argcount < 3, Variant());
	CHECK_FAIL_V_AS(!scene_tree_is_number(*p_args[0]), "!p_args[0]->is_num()", Variant());
	CHECK_FAIL_V_AS(!scene_tree_is_string(*p_args[1]), "!p_args[1]->is_string()", Variant());
	CHECK_FAIL_V_AS(!scene_tree_is_string(*p_args[2]), "!p_args[2]->is_string()", Variant());
	// The flags may arrive as a float, as scripts can pass one; 2.0 becomes 2, which is
	// GROUP_CALL_DEFERRED.
	call_group_flagsp(uint32_t(int64_t(*p_args[0])), *p_args[1], *p_args[2], p_args + 3, p_argcount - 3);
	return Variant();
}

// ---- Process groups.

void SceneTree::_add_process_group(Node *p_node) {
	CHECK_NULL(p_node);
	MutexLock lock(tree_mutex);
	ProcessGroup *group = memnew(ProcessGroup);
	group->owner = p_node;
	// _add_node_to_process_group finds the group through this field, so the record must exist
	// before any node is added under this owner.
	p_node->data.process_group_record = group;
	process_group_list.push_back(group);
	process_group_list_dirty = true;
}

void SceneTree::_remove_process_group(Node *p_node) {
	MutexLock lock(tree_mutex);
	ProcessGroup *pg = p_node->data.process_group_record;
	CHECK_NULL(pg);
	CHECK_FAIL(pg->removed);
	// The record is only marked here, because a pass may be walking the list and the queue may
	// still hold calls. The next pass frees it at its start. The owner is cleared now since the
	// node may be gone by then.
	pg->removed = true;
	pg->owner = nullptr;
	p_node->data.process_group_record = nullptr;
	process_group_list_dirty = true;
}

void SceneTree::_add_node_to_process_group(Node *p_node, Node *p_owner) {
	MutexLock lock(tree_mutex);
	// A null owner means the node belongs to the root group, which is a member of the tree and has
	// no record on any node.
	ProcessGroup *group = p_owner ? p_owner->data.process_group_record : &root_process_group;
	if (p_node->is_processing() || p_node->is_processing_internal()) {
		group->process_nodes.push_back(p_node);
		group->process_order_dirty = true;
	}
	if (p_node->is_physics_processing() || p_node->is_physics_processing_internal()) {
		group->physics_nodes.push_back(p_node);
		group->physics_order_dirty = true;
	}
}

void SceneTree::_remove_node_from_process_group(Node *p_node, Node *p_owner) {
	MutexLock lock(tree_mutex);
	ProcessGroup *group = p_owner ? p_owner->data.process_group_record : &root_process_group;
	// The node's processing flags decide which lists are searched, so they must be the same here
	// as when it was added. To change a flag, take the node out first, then change it and add the
	// node again; otherwise it would stay behind in a list.
	if (p_node->is_processing() || p_node->is_processing_internal()) {
		const int index = group->process_nodes.find(p_node);
		CHECK_FAIL(index == -1);
		// Removal keeps the order of the others, so the list needs no new sort.
		group->process_nodes.remove_at(index);
	}
	if (p_node->is_physics_processing() || p_node->is_physics_processing_internal()) {
		const int index = group->physics_nodes.find(p_node);
		CHECK_FAIL(index == -1);
		group->physics_nodes.remove_at(index);
	}
}

void SceneTree::_drop_process_group(ProcessGroup *p_group) {
	// A dropped group's queued calls are still delivered, here on the main thread, before the
	// record goes: callers that deferred to the group must not lose them.
	if (p_group->call_queue.has_messages()) {
		p_group->call_queue.flush();
	}
	memdelete(p_group);
}

void SceneTree::_run_process_group(ProcessGroup *p_group, bool p_physics) {
	// Calls deferred to the group since its last run arrive before its nodes process. This comes
	// ahead of the empty-list return, so a group without nodes still gets its messages.
	p_group->call_queue.flush();

	Vector<Node *> &list = p_physics ? p_group->physics_nodes : p_group->process_nodes;
	if (list.is_empty()) {
		return;
	}
	bool &order_dirty = p_physics ? p_group->physics_order_dirty : p_group->process_order_dirty;
	if (order_dirty) {
		if (p_physics) {
			SortArray<Node *, SceneTreeNodePhysicsOrder> sorter;
			sorter.sort(list.ptrw(), list.size());
		} else {
			SortArray<Node *, SceneTreeNodeProcessOrder> sorter;
			sorter.sort(list.ptrw(), list.size());
		}
		order_dirty = false;
	}
	// Callbacks may switch processing on or off, which edits the live list. The pass walks this
	// copy, so a node that starts processing now waits for the next pass.
	const Vector<Node *> snapshot = list;
	for (int i = 0; i < snapshot.size(); i++) {
		Node *node = snapshot[i];
		// The removed check must come first: such a node may already be freed, and the other two
		// tests read from it.
		if (_was_removed_during_call(node) || !node->can_process() || !node->is_inside_tree()) {
			continue;
		}
		if (p_physics) {
			if (node->is_physics_processing_internal()) {
				node->notification(Node::NOTIFICATION_INTERNAL_PHYSICS_PROCESS);
			}
			// Asked again after the internal notification, which may have switched processing off.
			// A node is also listed when only one of the two kinds is on, and then gets just that
			// one.
			if (node->is_physics_processing()) {
				node->notification(Node::NOTIFICATION_PHYSICS_PROCESS);
			}
		} else {
			if (node->is_processing_internal()) {
				node->notification(Node::NOTIFICATION_INTERNAL_PROCESS);
			}
			if (node->is_processing()) {
				node->notification(Node::NOTIFICATION_PROCESS);
			}
		}
	}
	// Delivers what the nodes deferred to their group during this run, so it does not wait for the
	// next pass.
	p_group->call_queue.flush();
}

void SceneTree::_run_process_group_task(uint32_t p_index, bool p_physics) {
	ProcessGroup *group = threaded_batch[p_index];
	// Marks which group is running for the length of the task, and is cleared afterwards so that
	// the owner is not left set once the group is done.
	Node::running_thread_group_owner = group->owner;
	_run_process_group(group, p_physics);
	Node::running_thread_group_owner = nullptr;
}

void SceneTree::_run_process_groups(bool p_physics) {
	if (process_group_list_dirty) {
		MutexLock lock(tree_mutex);
		for (uint32_t i = 0; i < process_group_list.size();) {
			ProcessGroup *group = process_group_list[i];
			if (group->removed) {
				_drop_process_group(group);
				// The last record moves into slot i, so i stays put and that record is checked
				// next. The sort below repairs the order this disturbs.
				process_group_list.remove_at_unordered(i);
			} else {
				i++;
			}
		}
		SortArray<ProcessGroup *, SceneTreeProcessGroupOrder> sorter;
		sorter.sort(process_group_list.ptr(), process_group_list.size());
		process_group_list_dirty = false;
	}
	if (process_group_list.is_empty()) {
		return;
	}
	{
		MutexLock lock(tree_mutex);
		// A new number makes every older pass_stamp stale, so the stamps never need resetting.
		pass_counter++;
		// Counts the whole pass as a group iteration, so removed nodes stay remembered until the
		// _end_group_iteration call at the end.
		group_call_depth++;
	}

	const uint32_t flag = p_physics ? Node::FLAG_PROCESS_THREAD_MESSAGES_PHYSICS : Node::FLAG_PROCESS_THREAD_MESSAGES;
	// Records added during the pass are not visited by it.
	const uint32_t list_size = process_group_list.size();
	// A run is a stretch of neighbours with equal order and equal threading. Records sorted as (0,
	// sub), (0, sub), (0, main), (1, main) form three runs: the first two together, then one each.
	// A run is examined only after the earlier ones have finished, so messages they queued for it
	// count.
	uint32_t run_start = 0;
	bool run_has_eligible = false;
	for (uint32_t i = 0; i < list_size; i++) {
		ProcessGroup *group = process_group_list[i];
		if (!group->removed) {
			const bool has_nodes = !(p_physics ? group->physics_nodes : group->process_nodes).is_empty();
			// This matters only for a group with no nodes in this pass: its messages alone make it
			// run if its owner asked for messages in this kind of pass. The root group always
			// takes them.
			const bool takes_messages = group == &root_process_group || (group->owner && (group->owner->get_process_thread_messages() & flag));
			if (has_nodes || (takes_messages && group->call_queue.has_messages())) {
				group->pass_stamp = pass_counter;
				run_has_eligible = true;
			}
		}
		// The test for the last index comes first, so the later ones never read past the end of
		// the list.
		const bool run_ends = i + 1 == list_size || SceneTreeProcessGroupOrder::order(process_group_list[i + 1]) != SceneTreeProcessGroupOrder::order(process_group_list[run_start]) || SceneTreeProcessGroupOrder::sub_thread(process_group_list[i + 1]) != SceneTreeProcessGroupOrder::sub_thread(process_group_list[run_start]);
		if (!run_ends) {
			continue;
		}
		if (run_has_eligible) {
			// With single_threaded_scene set, sub-thread groups take the branch below and run one
			// after another on the calling thread.
			if (SceneTreeProcessGroupOrder::sub_thread(process_group_list[run_start]) && !single_threaded_scene) {
				threaded_batch.clear();
				for (uint32_t j = run_start; j <= i; j++) {
					ProcessGroup *candidate = process_group_list[j];
					if (!candidate->removed && candidate->pass_stamp == pass_counter) {
						threaded_batch.push_back(candidate);
					}
				}
				if (!threaded_batch.is_empty()) {
					WorkerThreadPool::GroupID id = WorkerThreadPool::get_singleton()->add_template_group_task(this, &SceneTree::_run_process_group_task, p_physics, int(threaded_batch.size()), -1, true, String());
					// Waiting here keeps the orders apart, since no later run starts before this
					// one is done. It also keeps threaded_batch unchanged while the tasks index
					// into it.
					WorkerThreadPool::get_singleton()->wait_for_group_task_completion(id);
				}
			} else {
				for (uint32_t j = run_start; j <= i; j++) {
					ProcessGroup *candidate = process_group_list[j];
					// Removal is tested again because a group that ran earlier in this loop may
					// have removed this one.
					if (!candidate->removed && candidate->pass_stamp == pass_counter) {
						_run_process_group(candidate, p_physics);
					}
				}
			}
		}
		run_start = i + 1;
		run_has_eligible = false;
	}

	_end_group_iteration();
}

// ---- Input dispatch.

void SceneTree::_dispatch_group_input(const StringName &p_group, GroupInputKind p_kind, const Ref<InputEvent> &p_event, Viewport *p_viewport) {
	Vector<Node *> nodes;
	if (!_begin_group_iteration(p_group, nodes)) {
		return;
	}
	// Controls without a shortcut context see a shortcut after everything else. A handler may free
	// the viewport: it is looked up by id before each node.
	const ObjectID viewport_id = p_viewport->get_instance_id();
	// Ids are kept instead of pointers, because a handler may free one of these controls before
	// its turn comes.
	LocalVector<ObjectID> no_context;
	// Walking tree order backwards offers the event to children before their parents.
	for (int i = nodes.size() - 1; i >= 0; i--) {
		const Viewport *viewport = ObjectDB::get_instance<Viewport>(viewport_id);
		if (!viewport || viewport->is_input_handled()) {
			// Leaves the loop instead of returning, so that _end_group_iteration is still reached.
			break;
		}
		Node *node = nodes[i];
		if (_was_removed_during_call(node) || !node->can_process()) {
			continue;
		}
		switch (p_kind) {
			case GROUP_INPUT:
				node->_deliver_input(p_event);
				break;
			case GROUP_SHORTCUT_INPUT: {
				Control *control = Object::down_cast<Control>(node);
				if (control) {
					if (!control->get_shortcut_context()) {
						no_context.push_back(control->get_instance_id());
						break;
					}
					// A control with a shortcut context hears the shortcut only while the focus
					// owner lies within that context.
					if (!control->is_focus_owner_in_shortcut_context()) {
						break;
					}
				}
				node->_deliver_shortcut_input(p_event);
			} break;
			case GROUP_UNHANDLED_INPUT:
				node->_deliver_unhandled_input(p_event);
				break;
			case GROUP_UNHANDLED_KEY_INPUT:
				node->_deliver_unhandled_key_input(p_event);
				break;
		}
	}
	// These were collected last first and keep that order. If C, B and A are visited in turn and
	// only B has no context, delivery goes C, A, B.
	for (const ObjectID &id : no_context) {
		const Viewport *viewport = ObjectDB::get_instance<Viewport>(viewport_id);
		if (!viewport || viewport->is_input_handled()) {
			break;
		}
		Node *node = ObjectDB::get_instance<Node>(id);
		if (node) {
			node->_deliver_shortcut_input(p_event);
		}
	}
	_end_group_iteration();
}
