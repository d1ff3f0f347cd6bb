// Node's processing control: the processing and input switches, priorities, the process mode and
// the pause passes, process thread groups with their deferred and thread-safe calls, physics
// interpolation, and group memberships on the node's side.

#include "core/object/message_queue.h"
#include "core/os/thread.h"
#include "core/os/thread_safe_for_nodes.h"
#include "scene/main/node.h"
#include "scene/main/node_internal.h"
#include "scene/main/scene_tree.h"

// Keeps each node's processing state in step with the tree's process groups, node groups and
// notifications. Most setters return early when nothing changes, store the value alone when
// outside a tree, and otherwise update the tree's lists or walk the subtree. Inherited settings
// are either pushed down at once, as with the process mode owner, thread group and interpolation,
// or marked stale and resolved when read, as with translation. Calls from other threads are run
// directly or queued on the node's thread group, depending on this per-thread owner, which is null
// when the thread is running no group.
thread_local Node *Node::running_thread_group_owner = nullptr;

// ---- Processing switches.

void Node::_add_to_process_group() {
	data.tree->_add_node_to_process_group(this, data.thread_group_owner);
}

void Node::_remove_from_process_group() {
	data.tree->_remove_node_from_process_group(this, data.thread_group_owner);
}

// p_which selects process, physics process, internal process or internal physics process, as 0 to
// 3. The node leaves its process group while the old flags still hold and joins again under the
// new ones, so removal sees the same flags as the earlier add. Turning on the first switch
// therefore only adds, and turning off the last only removes.
void Node::_set_processing_switch(int p_which, bool p_enable) {
	auto read = [this](int p_index) -> bool {
		switch (p_index) {
			case 0:
				return data.process;
			case 1:
				return data.physics_process;
			case 2:
				return data.process_internal;
			default:
				return data.physics_process_internal;
		}
	};
	if (read(p_which) == p_enable) {
		return;
	}
	const bool in_tree = data.tree != nullptr;
	if (in_tree && _has_any_processing()) {
		_remove_from_process_group();
	}
	switch (p_which) {
		case 0:
			data.process = p_enable;
			break;
		case 1:
			data.physics_process = p_enable;
			break;
		case 2:
			data.process_internal = p_enable;
			break;
		default:
			data.physics_process_internal = p_enable;
			break;
	}
	if (in_tree && _has_any_processing()) {
		_add_to_process_group();
	}
}

void Node::set_process(bool p_enable) {
	_set_processing_switch(0, p_enable);
}

void Node::set_physics_process(bool p_enable) {
	_set_processing_switch(1, p_enable);
}

void Node::set_process_internal(bool p_enable) {
	_set_processing_switch(2, p_enable);
}

void Node::set_physics_process_internal(bool p_enable) {
	_set_processing_switch(3, p_enable);
}

void Node::set_process_priority(int p_priority) {
	if (data.process_priority == p_priority) {
		return;
	}
	// The node is taken out under its old priority and put back under the new one, so it never
	// sits in the group with a priority that changed in place.
	const bool regroup = data.tree && _has_any_processing();
	if (regroup) {
		_remove_from_process_group();
	}
	data.process_priority = p_priority;
	if (regroup) {
		_add_to_process_group();
	}
}

void Node::set_physics_process_priority(int p_priority) {
	if (data.physics_process_priority == p_priority) {
		return;
	}
	const bool regroup = data.tree && _has_any_processing();
	if (regroup) {
		_remove_from_process_group();
	}
	data.physics_process_priority = p_priority;
	if (regroup) {
		_add_to_process_group();
	}
}

double Node::get_process_delta_time() const {
	return data.tree ? data.tree->process_time : 0.0;
}

double Node::get_physics_process_delta_time() const {
	return data.tree ? data.tree->physics_process_time : 0.0;
}

// ---- Input switches: membership of the viewport's input groups.

bool Node::_input_switch(int p_which) const {
	switch (p_which) {
		case 0:
			return data.input;
		case 1:
			return data.shortcut_input;
		case 2:
			return data.unhandled_input;
		default:
			return data.unhandled_key_input;
	}
}

// Joins the prefix and the viewport's instance id, so each viewport has its own four groups: id
// 1234 and switch 0 give "_vp_input1234". Without a viewport the id part is 0. The order of the
// prefixes must match the indexes in _input_switch.
StringName Node::_input_group_name(int p_which) const {
	static const char *const prefixes[4] = { "_vp_input", "_vp_shortcut_input", "_vp_unhandled_input", "_vp_unhandled_key_input" };
	const uint64_t viewport_id = data.nearest_viewport ? uint64_t(reinterpret_cast<Object *>(data.nearest_viewport)->get_instance_id()) : 0;
	return StringName(String(prefixes[p_which]) + itos(int64_t(viewport_id)));
}

void Node::_set_input_switch(int p_which, bool p_enable) {
	if (_input_switch(p_which) == p_enable) {
		return;
	}
	switch (p_which) {
		case 0:
			data.input = p_enable;
			break;
		case 1:
			data.shortcut_input = p_enable;
			break;
		case 2:
			data.unhandled_input = p_enable;
			break;
		default:
			data.unhandled_key_input = p_enable;
			break;
	}
	// Outside a tree only the flag is kept. Inside, the group name is worked out from the current
	// nearest viewport, so a node must leave its groups before that viewport changes, or the name
	// no longer matches the group it joined.
	if (!data.tree) {
		return;
	}
	if (p_enable) {
		add_to_group(_input_group_name(p_which));
	} else {
		remove_from_group(_input_group_name(p_which));
	}
}

// ---- Process mode and pause.

Node::ProcessMode Node::_effective_process_mode() const {
	if (data.process_mode != PROCESS_MODE_INHERIT) {
		return data.process_mode;
	}
	return data.process_mode_owner ? data.process_mode_owner->data.process_mode : PROCESS_MODE_PAUSABLE;
}

// Takes the pause state as an argument so that the pause pass can ask about the states before and
// after a change. The default case is the pausable mode; an owner that itself says inherit is an
// error.
bool Node::_can_process_with(bool p_paused) const {
	const ProcessMode process_mode = _effective_process_mode();
	CHECK_FAIL_V(process_mode == PROCESS_MODE_INHERIT, false);
	switch (process_mode) {
		case PROCESS_MODE_DISABLED:
			return false;
		case PROCESS_MODE_ALWAYS:
			return true;
		case PROCESS_MODE_WHEN_PAUSED:
			return p_paused;
		default:
			return !p_paused;
	}
}

bool Node::can_process() const {
	if (!data.tree) {
		return false;
	}
	return _can_process_with(data.tree->is_paused());
}

bool Node::is_enabled() const {
	CHECK_FAIL_V(!is_inside_tree(), false);
	return _effective_process_mode() != PROCESS_MODE_DISABLED;
}

void Node::set_process_mode(ProcessMode p_mode) {
	if (data.process_mode == p_mode) {
		return;
	}
	if (!data.tree) {
		data.process_mode = p_mode;
		return;
	}
	// Both answers must be taken before the mode and its owner change, since they are compared
	// with the new ones to choose the notifications.
	const bool could_process = can_process();
	const bool was_enabled = _effective_process_mode() != PROCESS_MODE_DISABLED;

	if (p_mode == PROCESS_MODE_INHERIT) {
		// The root has no parent to inherit from. Returning here leaves the mode and the owner as
		// they were.
		if (!data.parent) {
			FAIL_MSG("The root node can't be set to Inherit process mode.");
		}
		data.process_mode_owner = data.parent->data.process_mode_owner;
	} else {
		data.process_mode_owner = this;
	}
	data.process_mode = p_mode;

	const bool can_process_now = can_process();
	const bool enabled_now = _effective_process_mode() != PROCESS_MODE_DISABLED;
	// Pausing and enabling are judged separately. Going from always to disabled in a running tree
	// sends both PAUSED and DISABLED, while going from pausable to always in a paused tree sends
	// only UNPAUSED.
	int pause_notification = 0;
	if (could_process && !can_process_now) {
		pause_notification = NOTIFICATION_PAUSED;
	} else if (!could_process && can_process_now) {
		pause_notification = NOTIFICATION_UNPAUSED;
	}
	int enabled_notification = 0;
	if (was_enabled && !enabled_now) {
		enabled_notification = NOTIFICATION_DISABLED;
	} else if (!was_enabled && enabled_now) {
		enabled_notification = NOTIFICATION_ENABLED;
	}
	_propagate_process_owner(data.process_mode_owner, pause_notification, enabled_notification);
}

// Hands the new owner and the same notifications to inheriting descendants, whose effective mode
// changes exactly as this node's does. A child with a mode of its own ends the walk there, because
// it owns the mode for its subtree.
void Node::_propagate_process_owner(Node *p_owner, int p_pause_notification, int p_enabled_notification) {
	data.process_mode_owner = p_owner;
	if (p_pause_notification != 0) {
		notification(p_pause_notification);
	}
	if (p_enabled_notification != 0) {
		notification(p_enabled_notification);
	}
	// Stays raised while the map of children is being walked, since the notifications below can
	// run arbitrary node code. It is a counter, so nested walks each undo only their own
	// increment.
	data.blocked++;
	for (KeyValue<StringName, Node *> &E : data.children) {
		if (E.value->data.process_mode == PROCESS_MODE_INHERIT) {
			E.value->_propagate_process_owner(p_owner, p_pause_notification, p_enabled_notification);
		}
	}
	data.blocked--;
}

// Compares the answers for the opposite pause state and for p_enable, without reading the tree's
// current state. With p_enable true, a pausable node gets PAUSED and a when-paused node gets
// UNPAUSED. All children are visited, since each may have its own mode.
void Node::_propagate_pause_notification(bool p_enable) {
	const bool could_process = _can_process_with(!p_enable);
	const bool can_process_now = _can_process_with(p_enable);
	if (could_process && !can_process_now) {
		notification(NOTIFICATION_PAUSED);
	} else if (!could_process && can_process_now) {
		notification(NOTIFICATION_UNPAUSED);
	}
	data.blocked++;
	for (KeyValue<StringName, Node *> &E : data.children) {
		E.value->_propagate_pause_notification(p_enable);
	}
	data.blocked--;
}

// ---- Process thread groups.

void Node::set_process_thread_group(ProcessThreadGroup p_group) {
	CHECK_FAIL_MSG(data.tree && !Thread::is_main_thread(), "Changing the process thread group can only be done from the main thread. Use call_deferred(\"set_process_thread_group\",mode).");
	if (data.process_thread_group == p_group) {
		return;
	}
	if (!data.tree) {
		data.process_thread_group = p_group;
		return;
	}
	// Nodes must leave the old group while data.thread_group_owner still names it, and before that
	// group is removed from the tree.
	_thread_group_detach_pass();
	if (data.process_thread_group != PROCESS_THREAD_GROUP_INHERIT) {
		data.tree->_remove_process_group(this);
	}
	data.process_thread_group = p_group;
	if (p_group == PROCESS_THREAD_GROUP_INHERIT) {
		data.thread_group_owner = data.parent ? data.parent->data.thread_group_owner : nullptr;
	} else {
		data.thread_group_owner = this;
		// The group has to be registered before the attach pass, which copies the owner's
		// process_group_record and adds processing nodes to that owner's group.
		data.tree->_add_process_group(this);
	}
	_thread_group_attach_pass(data.thread_group_owner);
	notify_property_list_changed();
}

// Only takes nodes out of the lists; the owner pointers stay in place for
// _thread_group_attach_pass to overwrite. Children with a group of their own are left alone, with
// their subtrees.
void Node::_thread_group_detach_pass() {
	for (KeyValue<StringName, Node *> &E : data.children) {
		if (E.value->data.process_thread_group == PROCESS_THREAD_GROUP_INHERIT) {
			E.value->_thread_group_detach_pass();
		}
	}
	if (_has_any_processing()) {
		_remove_from_process_group();
	}
}

void Node::_thread_group_attach_pass(Node *p_owner) {
	data.thread_group_owner = p_owner;
	// A null owner stands for the tree's root group. The record is set before the node joins, and
	// each inheriting child receives the same owner.
	data.process_group_record = p_owner ? p_owner->data.process_group_record : &data.tree->root_process_group;
	if (_has_any_processing()) {
		_add_to_process_group();
	}
	for (KeyValue<StringName, Node *> &E : data.children) {
		if (E.value->data.process_thread_group == PROCESS_THREAD_GROUP_INHERIT) {
			E.value->_thread_group_attach_pass(p_owner);
		}
	}
}

void Node::set_process_thread_group_order(int p_order) {
	if (data.process_thread_group_order == p_order) {
		return;
	}
	data.process_thread_group_order = p_order;
	// The order only matters for a node that owns a group, so other nodes just store it. The list
	// is marked for sorting under the tree's mutex, not sorted here.
	if (data.tree && data.thread_group_owner == this) {
		MutexLock lock(data.tree->tree_mutex);
		data.tree->process_group_list_dirty = true;
	}
}

// A thread that is running a group may touch only nodes of that same group. Any other thread may
// touch nodes outside a tree, and nodes inside one only if it is marked as allowed to handle
// nodes.
bool Node::is_accessible_from_caller_thread() const {
	if (running_thread_group_owner) {
		return data.thread_group_owner == running_thread_group_owner;
	}
	return !data.tree || is_thread_safe_for_nodes();
}

// Queues the call on the node's own thread group instead of a global queue. The node must be
// inside the tree, because the queue is reached through its current group's record.
void Node::call_deferred_thread_groupp(const StringName &p_method, const Variant **p_args, int p_argcount, bool p_show_error) {
	CHECK_FAIL(!is_inside_tree());
	data.process_group_record->call_queue.push_callablep(Callable(this, p_method), p_args, p_argcount, p_show_error);
}

void Node::set_deferred_thread_group(const StringName &p_property, const Variant &p_value) {
	CHECK_FAIL(!is_inside_tree());
	data.process_group_record->call_queue.push_set(this, p_property, p_value);
}

void Node::notify_deferred_thread_group(int p_notification) {
	CHECK_FAIL(!is_inside_tree());
	data.process_group_record->call_queue.push_notification(this, p_notification);
}

// Runs the method at once when the caller may access the node, otherwise queues it, so callers
// can't rely on it having finished on return.
void Node::call_thread_safep(const StringName &p_method, const Variant **p_args, int p_argcount, bool p_show_error) {
	if (is_accessible_from_caller_thread()) {
		Callable::CallError error;
		callp(p_method, p_args, p_argcount, error);
		if (error.error != Callable::CallError::CALL_OK) {
			FAIL_MSG("Error calling method from 'call_threadp': " + Variant::get_call_error_text(this, p_method, p_args, p_argcount, error) + ".");
		}
	} else {
		call_deferred_thread_groupp(p_method, p_args, p_argcount, p_show_error);
	}
}

// Checks the method-name argument of a variadic entry; false with the call error set when it is
// missing or not a name.
static bool node_method_argument(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	if (p_argcount < 1) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 1;
		return false;
	}
	if (p_args[0]->get_type() != Variant::STRING && p_args[0]->get_type() != Variant::STRING_NAME) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::STRING_NAME;
		return false;
	}
	r_error.error = Callable::CallError::CALL_OK;
	return true;
}

// The first argument is the method name and the rest are passed on: three arguments mean a name
// and two parameters. The returned Variant is empty, as a queued call has no result yet.
Variant Node::_call_deferred_thread_group_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	if (node_method_argument(p_args, p_argcount, r_error)) {
		call_deferred_thread_groupp(*p_args[0], p_args + 1, p_argcount - 1, true);
	}
	return Variant();
}

Variant Node::_call_thread_safe_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	if (node_method_argument(p_args, p_argcount, r_error)) {
		call_thread_safep(*p_args[0], p_args + 1, p_argcount - 1, true);
	}
	return Variant();
}

void Node::set_thread_safe(const StringName &p_property, const Variant &p_value) {
	if (is_accessible_from_caller_thread()) {
		set(p_property, p_value);
	} else {
		set_deferred_thread_group(p_property, p_value);
	}
}

void Node::notify_thread_safe(int p_notification) {
	if (is_accessible_from_caller_thread()) {
		notification(p_notification);
	} else {
		notify_deferred_thread_group(p_notification);
	}
}

// ---- Physics interpolation.

void Node::_propagate_physics_interpolated(bool p_interpolated) {
	bool value = p_interpolated;
	if (data.physics_interpolation_mode == PHYSICS_INTERPOLATION_MODE_ON) {
		value = true;
	} else if (data.physics_interpolation_mode == PHYSICS_INTERPOLATION_MODE_OFF) {
		value = false;
	}
	if (value == data.physics_interpolated) {
		return;
	}
	data.physics_interpolated = value;
	_on_physics_interpolated_changed();
	data.blocked++;
	for (KeyValue<StringName, Node *> &E : data.children) {
		E.value->_propagate_physics_interpolated(value);
	}
	data.blocked--;
}

void Node::set_physics_interpolation_mode(PhysicsInterpolationMode p_mode) {
	if (data.physics_interpolation_mode == p_mode) {
		return;
	}
	data.physics_interpolation_mode = p_mode;
	bool start = true;
	switch (p_mode) {
		case PHYSICS_INTERPOLATION_MODE_INHERIT:
			// Outside a tree, or without a parent, inheriting starts from true.
			start = (data.tree && data.parent) ? data.parent->data.physics_interpolated : true;
			break;
		case PHYSICS_INTERPOLATION_MODE_OFF:
			start = false;
			break;
		case PHYSICS_INTERPOLATION_MODE_ON:
			start = true;
			break;
	}
	_propagate_physics_interpolated(start);
	// Sent even if the value itself stayed the same, for instance when moving from inherit to on
	// under an interpolated parent.
	if (data.physics_interpolated && data.tree) {
		propagate_notification(NOTIFICATION_RESET_PHYSICS_INTERPOLATION);
	}
}

bool Node::is_physics_interpolated_and_enabled() const {
	return SceneTree::is_physics_interpolation_enabled() && data.physics_interpolated;
}

void Node::reset_physics_interpolation() {
	if (!SceneTree::is_physics_interpolation_enabled() || !data.tree) {
		return;
	}
	propagate_notification(NOTIFICATION_RESET_PHYSICS_INTERPOLATION);
	// Clear the pending automatic reset over the subtree, on interpolated nodes.
	List<Node *> pending;
	pending.push_back(this);
	while (!pending.is_empty()) {
		Node *node = pending.front()->get();
		pending.pop_front();
		if (node->data.physics_interpolated) {
			node->data.interpolation_reset_pending = false;
		}
		// Children are queued even under a node that isn't interpolated, because one of them may
		// be set to on.
		for (KeyValue<StringName, Node *> &E : node->data.children) {
			pending.push_back(E.value);
		}
	}
}

// ---- Groups, node side.

void Node::add_to_group(const StringName &p_identifier, bool p_persistent) {
	CHECK_FAIL_MSG(p_identifier.is_empty(), vformat("Cannot add node '%s' to a group with an empty name.", get_name()));
	// A repeated add changes nothing, not even the persistent flag of the existing membership.
	if (data.group_memberships.has(p_identifier)) {
		return;
	}
	GroupData group_data;
	group_data.persistent = p_persistent;
	// Outside a tree the membership is recorded without a group from the tree.
	if (data.tree) {
		group_data.group = data.tree->add_to_group(p_identifier, this);
	}
	data.group_memberships.insert(p_identifier, group_data);
}

void Node::remove_from_group(const StringName &p_identifier) {
	if (!data.group_memberships.has(p_identifier)) {
		return;
	}
	if (data.tree) {
		data.tree->remove_from_group(p_identifier, this);
	}
	data.group_memberships.erase(p_identifier);
}

TypedArray<StringName> Node::get_groups() const {
	TypedArray<StringName> groups;
	for (const KeyValue<StringName, GroupData> &E : data.group_memberships) {
		groups.push_back(E.key);
	}
	return groups;
}

// Appends to the caller's list without clearing it. The input groups joined through
// _set_input_switch are listed too.
void Node::list_groups(List<GroupInfo> *p_groups) const {
	for (const KeyValue<StringName, GroupData> &E : data.group_memberships) {
		GroupInfo info;
		info.name = E.key;
		info.persistent = E.value.persistent;
		p_groups->push_back(info);
	}
}

// Group members are kept in tree order, so when a node's position changes, the groups of its whole
// subtree need sorting again. Memberships with no group attached are skipped.
void Node::_groups_dirty_pass() {
	for (KeyValue<StringName, GroupData> &E : data.group_memberships) {
		if (E.value.group) {
			E.value.group->order_dirty = true;
		}
	}
	for (KeyValue<StringName, Node *> &E : data.children) {
		E.value->_groups_dirty_pass();
	}
}

// ---- Automatic translation and the translation domain.

void Node::set_auto_translate_mode(AutoTranslateMode p_mode) {
	if (data.auto_translate_mode == p_mode) {
		return;
	}
	if (p_mode == AUTO_TRANSLATE_MODE_INHERIT && data.tree && !data.parent) {
		FAIL_MSG("The root node can't be set to Inherit auto translate mode.");
	}
	data.auto_translate_mode = p_mode;
	// For inherit this is only a provisional true; the stale flag makes can_auto_translate look up
	// the real value on the next read.
	data.auto_translate_cached = p_mode != AUTO_TRANSLATE_MODE_DISABLED;
	data.auto_translate_stale = true;
	propagate_notification(NOTIFICATION_TRANSLATION_CHANGED);
}

// Resolves an inherited mode on first use: the nearest ancestor with its own mode decides, and the
// result is cached. If none has one, the cached value stands.
bool Node::can_auto_translate() const {
	if (!data.auto_translate_stale || data.auto_translate_mode != AUTO_TRANSLATE_MODE_INHERIT) {
		return data.auto_translate_cached;
	}
	data.auto_translate_stale = false;
	for (const Node *parent = data.parent; parent; parent = parent->data.parent) {
		if (parent->data.auto_translate_mode != AUTO_TRANSLATE_MODE_INHERIT) {
			data.auto_translate_cached = parent->data.auto_translate_mode == AUTO_TRANSLATE_MODE_ALWAYS;
			break;
		}
	}
	return data.auto_translate_cached;
}

String Node::atr(const String &p_message, const StringName &p_context) const {
	if (!can_auto_translate()) {
		return p_message;
	}
	return tr(p_message, _translation_context_for(p_context));
}

// Without translation, only a count of exactly 1 picks the singular, so 0 uses the plural.
String Node::atr_n(const String &p_message, const StringName &p_message_plural, int p_n, const StringName &p_context) const {
	if (can_auto_translate()) {
		return tr_n(p_message, p_message_plural, p_n, _translation_context_for(p_context));
	}
	return p_n == 1 ? p_message : String(p_message_plural);
}

StringName Node::get_translation_domain() const {
	if (data.translation_domain_inherited && data.translation_domain_stale) {
		const StringName domain = data.parent ? data.parent->get_translation_domain() : StringName();
		// Calls the Object version, because Node's own setter would mark the domain as explicitly
		// set and start a dirty pass. Asking the parent resolves any stale ancestors on the way.
		const_cast<Node *>(this)->Object::set_translation_domain(domain);
		data.translation_domain_stale = false;
	}
	return Object::get_translation_domain();
}

void Node::set_translation_domain(const StringName &p_domain) {
	// Setting the same domain on a node that merely inherits it still goes through, since it
	// becomes explicit and later changes above no longer apply.
	if (!data.translation_domain_inherited && Object::get_translation_domain() == p_domain) {
		return;
	}
	Object::set_translation_domain(p_domain);
	data.translation_domain_inherited = false;
	data.translation_domain_stale = false;
	_translation_domain_dirty_pass();
}

void Node::set_translation_domain_inherited() {
	if (data.translation_domain_inherited) {
		return;
	}
	data.translation_domain_inherited = true;
	data.translation_domain_stale = true;
	_translation_domain_dirty_pass();
}

// Marks inheriting descendants stale before notifying them, so a handler that reads the domain
// gets the new one. Explicit children shield their subtrees. Nodes with translation disabled get
// no notification, but their children are still visited.
void Node::_translation_domain_dirty_pass() {
	for (KeyValue<StringName, Node *> &E : data.children) {
		if (E.value->data.translation_domain_inherited) {
			E.value->data.translation_domain_stale = true;
			E.value->_translation_domain_dirty_pass();
		}
	}
	if (data.tree && data.auto_translate_mode != AUTO_TRANSLATE_MODE_DISABLED) {
		notification(NOTIFICATION_TRANSLATION_CHANGED);
	}
}
