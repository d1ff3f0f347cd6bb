// Node: the record, the notification handler and the tree passes (enter, ready, exit, after exit),
// deletion and queued deletion, and the propagation helpers. Children and names, paths, processing
// and groups live in their own sources (node_children.cpp, node_paths.cpp, node_processing.cpp).

#include "scene/main/node.h"

#include "core/input/input_event.h"
#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "core/object/script_language.h"
#include "core/os/thread.h"
#include "scene/animation/tween.h"
#include "scene/main/node_internal.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/main/window.h"

// Carries a node through its life in a scene tree. _assign_tree runs the exit pass for the old
// tree, then the enter pass and, if the parent is ready, the ready pass for the new one; entering
// goes from parent to children, while ready and exit reach the children first. The passes send
// notifications, and _notification does the bookkeeping for processing, input groups and cached
// paths in data, so the tree and viewport must be set before entering and cleared only after
// exiting. Deletion undoes owner, parent and child links in the predelete notification, before the
// destructor runs.
std::atomic<uint32_t> Node::node_hrcr_count{ 0 };

// All of these are optional. The record and slot behind most of them are also examined at
// NOTIFICATION_READY, to switch on the processing or input that an override needs.
ZN_OVERRIDABLE_DEFINE(Node, process, "scene/main/node.h", METHOD_FLAG_VIRTUAL, void, double)
ZN_OVERRIDABLE_DEFINE(Node, physics_process, "scene/main/node.h", METHOD_FLAG_VIRTUAL, void, double)
ZN_OVERRIDABLE_DEFINE(Node, enter_tree, "scene/main/node.h", METHOD_FLAG_VIRTUAL, void)
ZN_OVERRIDABLE_DEFINE(Node, exit_tree, "scene/main/node.h", METHOD_FLAG_VIRTUAL, void)
ZN_OVERRIDABLE_DEFINE(Node, ready, "scene/main/node.h", METHOD_FLAG_VIRTUAL, void)
ZN_OVERRIDABLE_DEFINE(Node, input, "scene/main/node.h", METHOD_FLAG_VIRTUAL, void, Ref<InputEvent>)
ZN_OVERRIDABLE_DEFINE(Node, shortcut_input, "scene/main/node.h", METHOD_FLAG_VIRTUAL, void, Ref<InputEvent>)
ZN_OVERRIDABLE_DEFINE(Node, unhandled_input, "scene/main/node.h", METHOD_FLAG_VIRTUAL, void, Ref<InputEvent>)
ZN_OVERRIDABLE_DEFINE(Node, unhandled_key_input, "scene/main/node.h", METHOD_FLAG_VIRTUAL, void, Ref<InputEvent>)

Node::Data::Data() :
		process_mode(PROCESS_MODE_INHERIT),
		physics_interpolation_mode(PHYSICS_INTERPOLATION_MODE_INHERIT),
		auto_translate_mode(AUTO_TRANSLATE_MODE_INHERIT),
		physics_process(false),
		process(false),
		physics_process_internal(false),
		process_internal(false),
		input(false),
		shortcut_input(false),
		unhandled_input(false),
		unhandled_key_input(false),
		physics_interpolated(true),
		interpolation_reset_pending(false),
		client_side_interpolation(false),
		identity_transform(false),
		load_as_placeholder(false),
		display_folded(false),
		editable_instance(false),
		ready_delivered(false),
		ready_pending(true),
		auto_translate_cached(true),
		auto_translate_stale(true),
		translation_domain_inherited(true),
		translation_domain_stale(true) {}

Node::Node() {
	_set_ancestor_flag(ANCESTOR_NODE);
}

Node::~Node() {
	// Clearing these containers drops pointers and deletes no node; children are deleted earlier,
	// during NOTIFICATION_PREDELETE.
	data.group_memberships.clear();
	data.owned_nodes.clear();
	data.children.clear();
	data.children_cache.clear();
	// A parent still set here would keep a pointer to freed memory in its children map. The
	// predelete branch normally detaches the node first.
	if (data.parent) {
		// Reported, and the destruction goes on.
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"data.parent\" is true.");
	}
	if (data.cached_path) {
		memdelete(data.cached_path);
	}
}

String Node::_to_string() {
	const String object_text = Object::_to_string();
	// A node named Player gives "Player:" followed by the object text; a nameless one gives the
	// object text alone.
	if (data.name.is_empty()) {
		return object_text;
	}
	return String(data.name) + ":" + object_text;
}

SceneTree *Node::get_tree() const {
	// Asking outside a tree is reported as an error as well as giving null, so callers that are
	// unsure test is_inside_tree() first.
	CHECK_NULL_V(data.tree, nullptr);
	return data.tree;
}

Window *Node::get_window() const {
	// The exit pass clears the viewport, so outside a tree this gives null without reporting
	// anything, unlike get_tree.
	if (!data.nearest_viewport) {
		return nullptr;
	}
	return data.nearest_viewport->get_base_window();
}

// ---- Notifications.

void Node::_notification(int p_notification) {
	switch (p_notification) {
		case NOTIFICATION_ENTER_TREE: {
			// _enter_tree_pass sets the tree and the nearest viewport before it sends this
			// notification; without them nothing below is done.
			CHECK_NULL(get_viewport());
			CHECK_NULL(data.tree);

			_accessibility_report_entry(false);

			// The owner is the nearest node, counting this one, whose mode is not inherit. Parents
			// enter first, so one look at the parent is enough: under a pausable root, an
			// inheriting child takes the root as owner, and an always-processing grandchild
			// becomes its own.
			if (data.process_mode != PROCESS_MODE_INHERIT) {
				data.process_mode_owner = this;
			} else if (data.parent) {
				data.process_mode_owner = data.parent->data.process_mode_owner;
			} else {
				ERROR_MSG("The root node can't be set to Inherit process mode, reverting to Pausable instead.");
				data.process_mode = PROCESS_MODE_PAUSABLE;
				data.process_mode_owner = this;
			}

			// A node with its own thread group setting becomes the owner of a group and registers
			// it. Others share the parent's group, or the tree's root group when no ancestor owns
			// one.
			if (data.process_thread_group != PROCESS_THREAD_GROUP_INHERIT) {
				data.thread_group_owner = this;
				data.tree->_add_process_group(this);
			} else {
				data.thread_group_owner = data.parent ? data.parent->data.thread_group_owner : nullptr;
				data.process_group_record = data.thread_group_owner ? data.thread_group_owner->data.process_group_record : &data.tree->root_process_group;
			}

			// This has to follow the choice of group above, since the node is filed under its
			// group owner.
			if (_has_any_processing()) {
				data.tree->_add_node_to_process_group(this, data.thread_group_owner);
			}

			if (data.physics_interpolation_mode == PHYSICS_INTERPOLATION_MODE_INHERIT) {
				// The parent has already settled its own value, so it can be copied down; a node
				// without a parent takes true.
				_propagate_physics_interpolated(data.parent ? data.parent->data.physics_interpolated : true);
			}

			if (data.auto_translate_mode == AUTO_TRANSLATE_MODE_INHERIT && !data.parent) {
				ERROR_MSG("The root node can't be set to Inherit auto translate mode, reverting to Always instead.");
				data.auto_translate_mode = AUTO_TRANSLATE_MODE_ALWAYS;
			}
			// Both cached answers can depend on the ancestors, which may have changed since the
			// node was last inside a tree.
			data.auto_translate_stale = true;
			data.translation_domain_stale = true;

			// Input groups are joined only for the switches already on. The exit branch leaves the
			// groups but keeps the switches, so a node that comes back joins them again.
			for (int i = 0; i < 4; i++) {
				if (_input_switch(i)) {
					add_to_group(_input_group_name(i));
				}
			}

			data.tree->node_count++;
		} break;

		// Undoes the enter branch. The tree pointer is still valid because _exit_tree_pass clears
		// it after this notification.
		case NOTIFICATION_EXIT_TREE: {
			CHECK_NULL(get_viewport());
			CHECK_NULL(data.tree);

			_accessibility_report_entry(true);
			data.tree->node_count--;

			for (int i = 0; i < 4; i++) {
				if (_input_switch(i)) {
					remove_from_group(_input_group_name(i));
				}
			}

			// The node leaves its process group while thread_group_owner still says which one that
			// is; then, if it owns the group, the group itself is removed. Clearing the owner
			// first would lose both facts.
			if (_has_any_processing()) {
				data.tree->_remove_node_from_process_group(this, data.thread_group_owner);
			}
			if (data.thread_group_owner == this) {
				data.tree->_remove_process_group(this);
			}
			data.thread_group_owner = nullptr;
			data.process_mode_owner = nullptr;
			// A cached path describes a place in the tree that the node is leaving.
			if (data.cached_path) {
				memdelete(data.cached_path);
			}
			data.cached_path = nullptr;
		} break;

		case NOTIFICATION_READY: {
			// Processing and input are switched on for the callbacks that are overridden. This
			// happens before the ready override runs, so that override can still switch any of
			// them off.
			if (node_overridden(this, _qzvirtual__input_record(), _qzvirtual__input_slot)) {
				set_process_input(true);
			}
			if (node_overridden(this, _qzvirtual__shortcut_input_record(), _qzvirtual__shortcut_input_slot)) {
				set_process_shortcut_input(true);
			}
			if (node_overridden(this, _qzvirtual__unhandled_input_record(), _qzvirtual__unhandled_input_slot)) {
				set_process_unhandled_input(true);
			}
			if (node_overridden(this, _qzvirtual__unhandled_key_input_record(), _qzvirtual__unhandled_key_input_slot)) {
				set_process_unhandled_key_input(true);
			}
			if (node_overridden(this, _qzvirtual__process_record(), _qzvirtual__process_slot)) {
				set_process(true);
			}
			if (node_overridden(this, _qzvirtual__physics_process_record(), _qzvirtual__physics_process_slot)) {
				set_physics_process(true);
			}
			ZN_OVERRIDABLE_CALL_VOID(ready);
		} break;

		case NOTIFICATION_PHYSICS_PROCESS: {
			ZN_OVERRIDABLE_CALL_VOID(physics_process, get_physics_process_delta_time());
		} break;

		case NOTIFICATION_PROCESS: {
			ZN_OVERRIDABLE_CALL_VOID(process, get_process_delta_time());
		} break;

		case NOTIFICATION_PAUSED: {
			// Interpolation restarts on pause only if it is enabled globally and for this node,
			// and the node is inside a tree.
			if (SceneTree::is_physics_interpolation_enabled() && data.physics_interpolated && is_inside_tree()) {
				reset_physics_interpolation();
			}
		} break;

		case NOTIFICATION_PATH_RENAMED: {
			if (data.cached_path) {
				memdelete(data.cached_path);
			}
			data.cached_path = nullptr;
		} break;

		case NOTIFICATION_POST_ENTER_TREE: {
			// _ready_pass sends the post-enter notification on every entry, even when ready itself
			// is not repeated, so translated text is refreshed each time the node enters.
			notification(NOTIFICATION_TRANSLATION_CHANGED);
		} break;

		case NOTIFICATION_TRANSLATION_CHANGED: {
			// Outside a tree there is nothing to mark, because entering one marks the cache stale
			// anyway.
			if (data.tree) {
				data.auto_translate_stale = true;
			}
		} break;

		case NOTIFICATION_ACCESSIBILITY_UPDATE:
		case NOTIFICATION_ACCESSIBILITY_INVALIDATE: {
			_accessibility_notification(p_notification);
		} break;

		case NOTIFICATION_PREDELETE: {
			// The deletion is cancelled and the function returns before any link is undone, so the
			// node stays whole in its tree.
			if (data.tree && !Thread::is_main_thread()) {
				cancel_free();
				ERROR_MSG("Attempted to free a node that is currently added to the SceneTree from a thread. This is not permitted, use queue_free() instead. Node has not been freed.");
				return;
			}
			if (data.owner) {
				_clean_up_owner();
			}
			// _clean_up_owner erases the node's entry from this list, so each turn shortens it and
			// the loop ends.
			while (!data.owned_nodes.is_empty()) {
				data.owned_nodes.back()->get()->_clean_up_owner();
			}
			// The node leaves its parent while its own children are still attached; they are
			// deleted afterwards, last child first.
			if (data.parent) {
				data.parent->remove_child(this);
			}
			// Each child removes itself from the map as it is deleted.
			while (data.children.size()) {
				Node *child = data.children.last()->value;
				memdelete(child);
			}
		} break;
	}
}

// ---- Tree passes.

void Node::_assign_tree(SceneTree *p_tree) {
	// The old tree is left completely before data.tree changes, because the exit pass still needs
	// the old pointer.
	if (data.tree) {
		_exit_tree_pass();
	}
	data.tree = p_tree;
	if (p_tree) {
		_enter_tree_pass();
		// If the parent is not ready yet, its own ready pass will reach this node later; running
		// the pass here too would visit it twice. A root has no parent to wait for.
		if (!data.parent || data.parent->data.ready_delivered) {
			_ready_pass();
		}
		p_tree->tree_changed();
	}
}

void Node::_enter_tree_pass() {
	if (data.parent) {
		// _assign_tree sets the tree on the top node of a branch alone, so descendants copy it
		// from their parents here. Depth counts from 1: a root has 1, its child 2.
		data.tree = data.parent->data.tree;
		data.depth = data.parent->data.depth + 1;
	} else {
		data.depth = 1;
	}

	Viewport *viewport = Object::down_cast<Viewport>(this);
	// A viewport is its own nearest viewport; other nodes take their parent's, which is already
	// set because parents enter first.
	data.nearest_viewport = viewport ? viewport : (data.parent ? data.parent->data.nearest_viewport : nullptr);

	for (KeyValue<StringName, GroupData> &E : data.group_memberships) {
		// Memberships are kept while the node is outside a tree; here each one is registered with
		// the new tree and its group pointer filled in again.
		E.value.group = data.tree->add_to_group(E.key, this);
	}

	notification(NOTIFICATION_ENTER_TREE);
	ZN_OVERRIDABLE_CALL_VOID(enter_tree);
	emit_signal(SCENE_NAME("tree_entered"));
	data.tree->node_added(this);
	if (data.parent) {
		data.parent->emit_signal(SCENE_NAME("child_entered_tree"), this);
	}

	// The count is raised while the children map is being walked. It is a counter because walks
	// can nest: a propagate_notification started from a child raises it from 1 to 2 and back to 1,
	// leaving the outer walk still marked.
	data.blocked++;
	for (KeyValue<StringName, Node *> &E : data.children) {
		// A child added by the enter_tree override or a signal handler above may have entered
		// already, and must not enter twice.
		if (!E.value->is_inside_tree()) {
			E.value->_enter_tree_pass();
		}
	}
	data.blocked--;
}

void Node::_ready_pass() {
	// Set before the walk, so a child given to this node from now on gets its ready pass from
	// _assign_tree.
	data.ready_delivered = true;
	data.blocked++;
	for (KeyValue<StringName, Node *> &E : data.children) {
		E.value->_ready_pass();
	}
	data.blocked--;

	notification(NOTIFICATION_POST_ENTER_TREE);
	// Ready is delivered once: leaving the tree does not set ready_pending again, so a node that
	// re-enters skips this. The flag is cleared before the notification, so a nested pass cannot
	// deliver it a second time.
	if (data.ready_pending) {
		data.ready_pending = false;
		notification(NOTIFICATION_READY);
		emit_signal(SCENE_NAME("ready"));
	}
}

void Node::_exit_tree_pass() {
	data.blocked++;
	// Children leave in the reverse of the order in which they entered, and before their parent,
	// so their exit handlers still find the parent inside the tree.
	for (HashMap<StringName, Node *>::Iterator I = data.children.last(); I; --I) {
		I->value->_exit_tree_pass();
	}
	data.blocked--;

	ZN_OVERRIDABLE_CALL_VOID(exit_tree);
	emit_signal(SCENE_NAME("tree_exiting"));
	notification(NOTIFICATION_EXIT_TREE, true);
	if (data.tree) {
		data.tree->node_removed(this);
	}
	if (data.parent) {
		data.parent->emit_signal(SCENE_NAME("child_exiting_tree"), this);
	}
	for (KeyValue<StringName, GroupData> &E : data.group_memberships) {
		if (data.tree) {
			data.tree->remove_from_group(E.key, this);
		}
		// The membership entry stays and only its group pointer is cleared; the enter pass uses
		// the entry to rejoin.
		E.value.group = nullptr;
	}
	data.nearest_viewport = nullptr;
	if (data.tree) {
		data.tree->tree_changed();
	}
	// These fields are reset last, since the handlers, signals and group removal above rely on the
	// tree pointer.
	data.ready_delivered = false;
	data.tree = nullptr;
	data.depth = -1;
}

void Node::_after_exit_tree_pass() {
	// An owner inside the removed branch is kept, and one outside it is dropped. If scene root S
	// owns A and A owns its child B, removing A clears A's owner but leaves B's. The branch must
	// already be cut from its old parent for the ancestor test to tell them apart.
	if (data.owner && !data.owner->is_ancestor_of(this)) {
		_clean_up_owner();
	}
	data.blocked++;
	for (HashMap<StringName, Node *>::Iterator I = data.children.last(); I; --I) {
		I->value->_after_exit_tree_pass();
	}
	data.blocked--;
	emit_signal(SCENE_NAME("tree_exited"));
}

// ---- Deletion and propagation.

void Node::queue_free() {
	// A node outside any tree can still be queued, through the main SceneTree.
	SceneTree *tree = data.tree ? data.tree : SceneTree::get_singleton();
	CHECK_NULL_MSG(tree, "Can't queue free a node when no SceneTree is available.");
	tree->queue_delete(this);
}

void Node::propagate_notification(int p_notification) {
	data.blocked++;
	notification(p_notification);
	for (KeyValue<StringName, Node *> &E : data.children) {
		E.value->propagate_notification(p_notification);
	}
	data.blocked--;
}

void Node::propagate_call(const StringName &p_method, const Array &p_args, bool p_parent_first) {
	data.blocked++;
	// The method is called once per node that has it, either before its children or after them;
	// nodes without it are passed over, but their children are still visited.
	if (p_parent_first && has_method(p_method)) {
		callv(p_method, p_args);
	}
	for (KeyValue<StringName, Node *> &E : data.children) {
		E.value->propagate_call(p_method, p_args, p_parent_first);
	}
	if (!p_parent_first && has_method(p_method)) {
		callv(p_method, p_args);
	}
	data.blocked--;
}

Ref<Tween> Node::create_tween() {
	SceneTree *tree = data.tree ? data.tree : SceneTree::get_singleton();
	CHECK_NULL_V_MSG(tree, Ref<Tween>(), "No available SceneTree to create the Tween.");
	Ref<Tween> tween = tree->create_tween();
	tween->bind_node(this);
	return tween;
}

void Node::set_editor_description(const String &p_text) {
	if (data.editor_description == p_text) {
		return;
	}
	data.editor_description = p_text;
	emit_signal(SCENE_NAME("editor_description_changed"), this);
}

// ---- Input delivery.

// Engine-generated events carry this device id; scripts never see them.
static constexpr int NODE_INTERNAL_DEVICE_ID = -2;

static bool node_input_still_open(const Node *p_node) {
	const Viewport *viewport = p_node->get_viewport();
	return p_node->is_inside_tree() && viewport && !viewport->is_input_handled();
}

void Node::_deliver_input_pass(int p_pass, const Ref<InputEvent> &p_event) {
	// A script's handler may free this node; the class hook then must not run on it.
	const ObjectID self = get_instance_id();
	if (p_event.is_valid() && p_event->get_device() != NODE_INTERNAL_DEVICE_ID) {
		switch (p_pass) {
			case 0:
				ZN_OVERRIDABLE_CALL_VOID(input, p_event);
				break;
			case 1:
				ZN_OVERRIDABLE_CALL_VOID(shortcut_input, p_event);
				break;
			case 2:
				ZN_OVERRIDABLE_CALL_VOID(unhandled_input, p_event);
				break;
			default:
				ZN_OVERRIDABLE_CALL_VOID(unhandled_key_input, p_event);
				break;
		}
	}
	// The handler may have freed the node, taken it out of the tree or marked the event as
	// handled. The lookup uses the id saved locally and comes first, so no member is read if the
	// object is gone.
	if (!ObjectDB::get_instance(self) || !node_input_still_open(this)) {
		return;
	}
	switch (p_pass) {
		case 0:
			on_input(p_event);
			break;
		case 1:
			on_shortcut_input(p_event);
			break;
		case 2:
			on_unhandled_input(p_event);
			break;
		default:
			on_unhandled_key_input(p_event);
			break;
	}
}

// ---- Owner (the least that names and deletion need).

void Node::_set_owner_nocheck(Node *p_owner) {
	// Setting the same owner again does nothing. A different current owner is refused, so callers
	// run _clean_up_owner first; p_owner must not be null, as it is dereferenced below.
	if (data.owner == p_owner) {
		return;
	}
	CHECK_FAIL(data.owner);
	data.owner = p_owner;
	// The list entry is remembered so that _clean_up_owner can erase it without searching.
	data.owner_list_entry = p_owner->data.owned_nodes.push_back(this);
	_owner_changed();
}

void Node::_clean_up_owner() {
	CHECK_NULL(data.owner);
	// The unique name is given up while data.owner still points to the owner that it is registered
	// with.
	if (data.unique_name_in_owner) {
		_release_unique_name_in_owner();
	}
	data.owner->data.owned_nodes.erase(data.owner_list_entry);
	data.owner_list_entry = nullptr;
	data.owner = nullptr;
	_owner_changed();
}

void Node::set_owner(Node *p_owner) {
	if (data.owner) {
		_clean_up_owner();
	}
	// The old owner is dropped before any check: a refused owner leaves the node with none.
	CHECK_FAIL(p_owner == this);
	if (!p_owner) {
		return;
	}
	const bool owner_valid = p_owner->is_ancestor_of(this);
	CHECK_FAIL_MSG(!owner_valid, "Invalid owner. Owner must be an ancestor in the tree.");
	_set_owner_nocheck(p_owner);
	// The flag can outlast a change of owner, so the name is claimed again under the new one.
	if (data.unique_name_in_owner) {
		_acquire_unique_name_in_owner();
	}
}

void Node::set_editable_instance(Node *p_node, bool p_editable) {
	NODE_CHECK_REQUIRED(p_node, "node");
	CHECK_FAIL(!is_ancestor_of(p_node));
	// The flag is stored on p_node; this node serves for the ancestor check, and it is this node's
	// fold that is cleared when editing is turned off.
	p_node->data.editable_instance = p_editable;
	if (!p_editable) {
		data.display_folded = false;
	}
}

bool Node::is_editable_instance(const Node *p_node) const {
	// Null gives a quiet false, while a node outside this one's branch is reported as an error.
	if (!p_node) {
		return false;
	}
	CHECK_FAIL_V(!is_ancestor_of(p_node), false);
	return p_node->data.editable_instance;
}

