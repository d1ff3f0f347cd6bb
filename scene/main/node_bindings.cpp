// Node's script interface: the methods scripts and extensions call, in their fixed order with their
// defaults, the notification and enumeration constants, the signals and the properties with
// their groups; and the path lookup through resources that two of the methods expose.

#include "scene/main/node.h"

#include "core/config/project_settings.h"
#include "core/io/resource.h"
#include "core/object/class_db.h"
#include "scene/animation/tween.h"
#include "scene/main/multiplayer_api.h"
#include "scene/main/node_internal.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/main/window.h"

// ---- Lookups through resources.

Node *Node::get_node_and_resource(const NodePath &p_path, Ref<Resource> &r_res, Vector<StringName> &r_leftover_subpath, bool p_last_is_property) const {
	// Walks the subnames from the node through nested resources and hands back what could not be
	// followed. Both outputs are cleared first, so a missing node leaves nothing from an earlier
	// call. When a later subname is unknown the result is nullptr, yet r_res may already hold the
	// last resource reached, so callers must test the returned node first.
	r_res = Ref<Resource>();
	r_leftover_subpath = Vector<StringName>();
	Node *node = get_node_or_null(p_path);
	if (!node) {
		return nullptr;
	}
	const int count = p_path.get_subname_count();
	int j = 0;
	// With p_last_is_property the last subname is kept out of the walk and ends up as leftover.
	// For "Sprite:texture:size" the flag limits the walk to texture; without it size is read as
	// well, and becomes a leftover only because its value is no resource.
	for (; j < count - (p_last_is_property ? 1 : 0); j++) {
		bool valid = false;
		// r_res is valid whenever j is above 0, because a null resource breaks out of the loop
		// before j advances.
		const Variant value = j == 0 ? node->get(p_path.get_subname(j), &valid) : r_res->get(p_path.get_subname(j), &valid);
		// An unknown property fails the whole lookup instead of becoming a leftover.
		if (!valid) {
			return nullptr;
		}
		const Ref<Resource> res = value;
		if (res.is_null()) {
			break; // The rest of the subnames read into a plain value.
		}
		r_res = res;
	}
	// After a break j still points at the subname that read the plain value, so that one is the
	// first leftover.
	for (; j < count; j++) {
		r_leftover_subpath.push_back(p_path.get_subname(j));
	}
	return node;
}

bool Node::has_node_and_resource(const NodePath &p_path) const {
	// Checks the path only as far as it runs through resources: in "Body:position:x" position is
	// read, found to be a plain value, and x is not tried. A path without subnames needs just the
	// node.
	Ref<Resource> res;
	Vector<StringName> leftover;
	return get_node_and_resource(p_path, res, leftover, false) != nullptr;
}

Array Node::_get_node_and_resource_bind(const NodePath &p_path) {
	Ref<Resource> res;
	Vector<StringName> leftover;
	Node *node = get_node_and_resource(p_path, res, leftover, false);
	// Scripts have no output parameters, so the outcome is packed into an array of three: node,
	// resource, leftovers. A missing node or resource is null and keeps its slot. The leftovers
	// become a relative path with no node names, just subnames.
	Array result;
	result.push_back(node ? Variant(node) : Variant());
	result.push_back(res.is_valid() ? Variant(res) : Variant());
	result.push_back(NodePath(Vector<StringName>(), leftover, false));
	return result;
}

// ---- Property check.

void Node::_validate_property(PropertyInfo &r_property) const {
	// The order and the messages of a thread group mean nothing while the node inherits its group.
	if (data.process_thread_group == PROCESS_THREAD_GROUP_INHERIT && (r_property.name == SCENE_NAME("process_thread_group_order") || r_property.name == SCENE_NAME("process_thread_messages"))) {
		// Without usage flags the property is neither saved nor shown in the inspector, while its
		// setter and getter stay callable.
		r_property.usage = PROPERTY_USAGE_NONE;
	}
}

// ---- Registration.

void Node::_bind_methods() {
	// Registration can run without project settings; the two naming options are then skipped, and
	// _make_serial_child_name likewise falls back to no separator.
	if (ProjectSettings::get_singleton()) {
		// The position of a label is the stored number, and node_name_separator switches on it: 0
		// None, 1 Space, 2 Underscore, 3 Dash. Reordering this list without that switch would
		// change the meaning of values already saved in projects.
		ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "editor/naming/node_name_num_separator", PROPERTY_HINT_ENUM, "None,Space,Underscore,Dash"), 0, false, false, false, false);
		ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "editor/naming/node_name_casing", PROPERTY_HINT_ENUM, "PascalCase,camelCase,snake_case,kebab-case"), 0, false, false, false, false);
	}
	// Needed by the calls that take the class by name; bind_method can take it from the member
	// pointer.
	const StringName cls = get_class_static();

	// A static function's pointer carries no class type, so the class has to be named.
	ClassDB::bind_static_method(cls, "print_orphan_nodes", &Node::print_orphan_nodes);
	ClassDB::bind_static_method(cls, "get_orphan_node_ids", &Node::get_orphan_node_ids);
	ClassDB::bind_method("add_sibling", &Node::add_sibling, false);
	// The name a script reads back can differ from the one it set: invalid characters are dealt
	// with by validation, and a clash with a sibling adds a number.
	ClassDB::bind_method("set_name", &Node::set_name);
	ClassDB::bind_method("get_name", &Node::get_name);
	// Trailing values are defaults for the last parameters, matched from the right. Two values for
	// add_child's three parameters leave just the child required, with a generated name on a clash
	// and a place in the external section.
	ClassDB::bind_method("add_child", &Node::add_child, false, INTERNAL_MODE_DISABLED);
	ClassDB::bind_method("remove_child", &Node::remove_child);
	ClassDB::bind_method("reparent", &Node::reparent, true);
	// The defaults of these three have to agree. With false in each, the indexes from 0 to
	// get_child_count() - 1 are valid for get_child, and internal children stay out of a script's
	// loop.
	ClassDB::bind_method("get_child_count", &Node::get_child_count, false);
	ClassDB::bind_method("get_children", &Node::get_children, false);
	ClassDB::bind_method("get_child", &Node::get_child, false);
	ClassDB::bind_method("has_node", &Node::has_node);
	ClassDB::bind_method("get_node", &Node::get_node);
	ClassDB::bind_method("get_node_or_null", &Node::get_node_or_null);
	ClassDB::bind_method("get_parent", &Node::get_parent);
	ClassDB::bind_method("find_child", &Node::find_child, true, true);
	ClassDB::bind_method("find_children", &Node::find_children, String(), true, true);
	ClassDB::bind_method("find_parent", &Node::find_parent);
	ClassDB::bind_method("has_node_and_resource", &Node::has_node_and_resource);
	// The wrapper is bound in place of the C++ method, whose reference outputs a script could not
	// receive.
	ClassDB::bind_method("get_node_and_resource", &Node::_get_node_and_resource_bind);
	ClassDB::bind_method("is_inside_tree", &Node::is_inside_tree);
	ClassDB::bind_method("is_part_of_edited_scene", &Node::is_part_of_edited_scene);
	ClassDB::bind_method("is_ancestor_of", &Node::is_ancestor_of);
	ClassDB::bind_method("is_greater_than", &Node::is_greater_than);
	ClassDB::bind_method("get_path", &Node::get_path);
	ClassDB::bind_method("get_path_to", &Node::get_path_to, false);
	ClassDB::bind_method("add_to_group", &Node::add_to_group, false);
	ClassDB::bind_method("remove_from_group", &Node::remove_from_group);
	ClassDB::bind_method("is_in_group", &Node::is_in_group);
	// The index counts within the child's own section, not over all children, and negative values
	// count from that section's end.
	ClassDB::bind_method("move_child", &Node::move_child);
	ClassDB::bind_method("get_groups", &Node::get_groups);
	ClassDB::bind_method("set_owner", &Node::set_owner);
	ClassDB::bind_method("get_owner", &Node::get_owner);
	// With the default an internal child yields an error and -1, so scripts must pass true for
	// those.
	ClassDB::bind_method("get_index", &Node::get_index, false);
	// The print pair writes exactly what the get_tree_string pair returns, so a change to either
	// format shows in both.
	ClassDB::bind_method("print_tree", &Node::print_tree);
	ClassDB::bind_method("print_tree_pretty", &Node::print_tree_pretty);
	ClassDB::bind_method("get_tree_string", &Node::get_tree_string);
	ClassDB::bind_method("get_tree_string_pretty", &Node::get_tree_string_pretty);
	ClassDB::bind_method("set_scene_file_path", &Node::set_scene_file_path);
	ClassDB::bind_method("get_scene_file_path", &Node::get_scene_file_path);
	ClassDB::bind_method("propagate_notification", &Node::propagate_notification);
	ClassDB::bind_method("propagate_call", &Node::propagate_call, Array(), false);
	ClassDB::bind_method("set_physics_process", &Node::set_physics_process);
	ClassDB::bind_method("get_physics_process_delta_time", &Node::get_physics_process_delta_time);
	ClassDB::bind_method("is_physics_processing", &Node::is_physics_processing);
	ClassDB::bind_method("get_process_delta_time", &Node::get_process_delta_time);
	ClassDB::bind_method("set_process", &Node::set_process);
	ClassDB::bind_method("set_process_priority", &Node::set_process_priority);
	ClassDB::bind_method("get_process_priority", &Node::get_process_priority);
	ClassDB::bind_method("set_physics_process_priority", &Node::set_physics_process_priority);
	ClassDB::bind_method("get_physics_process_priority", &Node::get_physics_process_priority);
	ClassDB::bind_method("is_processing", &Node::is_processing);
	ClassDB::bind_method("set_process_input", &Node::set_process_input);
	ClassDB::bind_method("is_processing_input", &Node::is_processing_input);
	ClassDB::bind_method("set_process_shortcut_input", &Node::set_process_shortcut_input);
	ClassDB::bind_method("is_processing_shortcut_input", &Node::is_processing_shortcut_input);
	ClassDB::bind_method("set_process_unhandled_input", &Node::set_process_unhandled_input);
	ClassDB::bind_method("is_processing_unhandled_input", &Node::is_processing_unhandled_input);
	ClassDB::bind_method("set_process_unhandled_key_input", &Node::set_process_unhandled_key_input);
	ClassDB::bind_method("is_processing_unhandled_key_input", &Node::is_processing_unhandled_key_input);
	ClassDB::bind_method("set_process_mode", &Node::set_process_mode);
	ClassDB::bind_method("get_process_mode", &Node::get_process_mode);
	ClassDB::bind_method("can_process", &Node::can_process);
	ClassDB::bind_method("set_process_thread_group", &Node::set_process_thread_group);
	ClassDB::bind_method("get_process_thread_group", &Node::get_process_thread_group);
	ClassDB::bind_method("set_process_thread_messages", &Node::set_process_thread_messages);
	ClassDB::bind_method("get_process_thread_messages", &Node::get_process_thread_messages);
	ClassDB::bind_method("set_process_thread_group_order", &Node::set_process_thread_group_order);
	ClassDB::bind_method("get_process_thread_group_order", &Node::get_process_thread_group_order);
	// Does nothing for a node outside the tree.
	ClassDB::bind_method("queue_accessibility_update", &Node::queue_accessibility_update);
	// Not a plain getter: the first call may create the element, and it returns an empty RID while
	// no suitable window is available.
	ClassDB::bind_method("get_accessibility_element", &Node::get_accessibility_element);
	ClassDB::bind_method("set_display_folded", &Node::set_display_folded);
	ClassDB::bind_method("is_displayed_folded", &Node::is_displayed_folded);
	ClassDB::bind_method("set_process_internal", &Node::set_process_internal);
	ClassDB::bind_method("is_processing_internal", &Node::is_processing_internal);
	ClassDB::bind_method("set_physics_process_internal", &Node::set_physics_process_internal);
	ClassDB::bind_method("is_physics_processing_internal", &Node::is_physics_processing_internal);
	ClassDB::bind_method("set_physics_interpolation_mode", &Node::set_physics_interpolation_mode);
	ClassDB::bind_method("get_physics_interpolation_mode", &Node::get_physics_interpolation_mode);
	ClassDB::bind_method("is_physics_interpolated", &Node::is_physics_interpolated);
	ClassDB::bind_method("is_physics_interpolated_and_enabled", &Node::is_physics_interpolated_and_enabled);
	ClassDB::bind_method("reset_physics_interpolation", &Node::reset_physics_interpolation);
	ClassDB::bind_method("set_auto_translate_mode", &Node::set_auto_translate_mode);
	ClassDB::bind_method("get_auto_translate_mode", &Node::get_auto_translate_mode);
	ClassDB::bind_method("can_auto_translate", &Node::can_auto_translate);
	ClassDB::bind_method("set_translation_domain_inherited", &Node::set_translation_domain_inherited);
	ClassDB::bind_method("get_window", &Node::get_window);
	ClassDB::bind_method("get_last_exclusive_window", &Node::get_last_exclusive_window);
	ClassDB::bind_method("get_tree", &Node::get_tree);
	ClassDB::bind_method("create_tween", &Node::create_tween);
	// The flags default is turned into a plain int, the form in which a Variant holds enumeration
	// values.
	ClassDB::bind_method("duplicate", &Node::duplicate, int(DUPLICATE_DEFAULT));
	ClassDB::bind_method("replace_by", &Node::replace_by, false);
	ClassDB::bind_method("set_scene_instance_load_placeholder", &Node::set_scene_instance_load_placeholder);
	ClassDB::bind_method("get_scene_instance_load_placeholder", &Node::get_scene_instance_load_placeholder);
	ClassDB::bind_method("set_editable_instance", &Node::set_editable_instance);
	ClassDB::bind_method("is_editable_instance", &Node::is_editable_instance);
	ClassDB::bind_method("get_viewport", &Node::get_viewport);
	ClassDB::bind_method("queue_free", &Node::queue_free);
	ClassDB::bind_method("request_ready", &Node::request_ready);
	ClassDB::bind_method("is_node_ready", &Node::is_node_ready);
	ClassDB::bind_method("set_multiplayer_authority", &Node::set_multiplayer_authority, true);
	ClassDB::bind_method("get_multiplayer_authority", &Node::get_multiplayer_authority);
	ClassDB::bind_method("is_multiplayer_authority", &Node::is_multiplayer_authority);
	ClassDB::bind_method("get_multiplayer", &Node::get_multiplayer);
	ClassDB::bind_method("rpc_config", &Node::rpc_config);
	ClassDB::bind_method("get_node_rpc_config", &Node::get_node_rpc_config);
	ClassDB::bind_method("set_editor_description", &Node::set_editor_description);
	ClassDB::bind_method("get_editor_description", &Node::get_editor_description);
	// Enabling may not stick: if another node already holds the name in the owner, the flag is
	// reset with a warning, and is_unique_name_in_owner then returns false.
	ClassDB::bind_method("set_unique_name_in_owner", &Node::set_unique_name_in_owner);
	ClassDB::bind_method("is_unique_name_in_owner", &Node::is_unique_name_in_owner);
	ClassDB::bind_method("atr", &Node::atr, String());
	ClassDB::bind_method("atr_n", &Node::atr_n, String());

	// Only the fixed leading arguments are described; the ones that follow are accepted without a
	// declared name or type.
	ClassDB::bind_vararg_method<Node>("rpc", &Node::_rpc_bind, MethodInfo("rpc", PropertyInfo(Variant::STRING_NAME, "method")));
	// The peer comes first here, so the method name is the second argument, unlike in rpc.
	ClassDB::bind_vararg_method<Node>("rpc_id", &Node::_rpc_id_bind, MethodInfo("rpc_id", PropertyInfo(Variant::INT, "peer_id"), PropertyInfo(Variant::STRING_NAME, "method")));
	ClassDB::bind_method("update_configuration_warnings", &Node::update_configuration_warnings);
	// The empty vector states that no argument has a default, so the method name must be given.
	ClassDB::bind_vararg_method<Node>("call_deferred_thread_group", &Node::_call_deferred_thread_group_bind, MethodInfo("call_deferred_thread_group", PropertyInfo(Variant::STRING_NAME, "method")), Vector<Variant>(), false);
	ClassDB::bind_method("set_deferred_thread_group", &Node::set_deferred_thread_group);
	ClassDB::bind_method("notify_deferred_thread_group", &Node::notify_deferred_thread_group);
	ClassDB::bind_vararg_method<Node>("call_thread_safe", &Node::_call_thread_safe_bind, MethodInfo("call_thread_safe", PropertyInfo(Variant::STRING_NAME, "method")), Vector<Variant>(), false);
	ClassDB::bind_method("set_thread_safe", &Node::set_thread_safe);
	ClassDB::bind_method("notify_thread_safe", &Node::notify_thread_safe);

	// Notifications: plain class constants.
	static const struct {
		// The name is written out by hand beside the constant in each row, so the compiler does
		// not catch a mismatch. A notification without a row is unknown to scripts by name.
		const char *name;
		int value;
	} notifications[] = {
		{ "NOTIFICATION_ENTER_TREE", NOTIFICATION_ENTER_TREE },
		{ "NOTIFICATION_EXIT_TREE", NOTIFICATION_EXIT_TREE },
		{ "NOTIFICATION_MOVED_IN_PARENT", NOTIFICATION_MOVED_IN_PARENT },
		{ "NOTIFICATION_READY", NOTIFICATION_READY },
		{ "NOTIFICATION_PAUSED", NOTIFICATION_PAUSED },
		{ "NOTIFICATION_UNPAUSED", NOTIFICATION_UNPAUSED },
		{ "NOTIFICATION_PHYSICS_PROCESS", NOTIFICATION_PHYSICS_PROCESS },
		{ "NOTIFICATION_PROCESS", NOTIFICATION_PROCESS },
		{ "NOTIFICATION_PARENTED", NOTIFICATION_PARENTED },
		{ "NOTIFICATION_UNPARENTED", NOTIFICATION_UNPARENTED },
		{ "NOTIFICATION_SCENE_INSTANTIATED", NOTIFICATION_SCENE_INSTANTIATED },
		{ "NOTIFICATION_DRAG_BEGIN", NOTIFICATION_DRAG_BEGIN },
		{ "NOTIFICATION_DRAG_END", NOTIFICATION_DRAG_END },
		{ "NOTIFICATION_PATH_RENAMED", NOTIFICATION_PATH_RENAMED },
		{ "NOTIFICATION_CHILD_ORDER_CHANGED", NOTIFICATION_CHILD_ORDER_CHANGED },
		{ "NOTIFICATION_INTERNAL_PROCESS", NOTIFICATION_INTERNAL_PROCESS },
		{ "NOTIFICATION_INTERNAL_PHYSICS_PROCESS", NOTIFICATION_INTERNAL_PHYSICS_PROCESS },
		{ "NOTIFICATION_POST_ENTER_TREE", NOTIFICATION_POST_ENTER_TREE },
		{ "NOTIFICATION_DISABLED", NOTIFICATION_DISABLED },
		{ "NOTIFICATION_ENABLED", NOTIFICATION_ENABLED },
		{ "NOTIFICATION_RESET_PHYSICS_INTERPOLATION", NOTIFICATION_RESET_PHYSICS_INTERPOLATION },
		{ "NOTIFICATION_EDITOR_PRE_SAVE", NOTIFICATION_EDITOR_PRE_SAVE },
		{ "NOTIFICATION_EDITOR_POST_SAVE", NOTIFICATION_EDITOR_POST_SAVE },
		{ "NOTIFICATION_WM_MOUSE_ENTER", NOTIFICATION_WM_MOUSE_ENTER },
		{ "NOTIFICATION_WM_MOUSE_EXIT", NOTIFICATION_WM_MOUSE_EXIT },
		{ "NOTIFICATION_WM_WINDOW_FOCUS_IN", NOTIFICATION_WM_WINDOW_FOCUS_IN },
		{ "NOTIFICATION_WM_WINDOW_FOCUS_OUT", NOTIFICATION_WM_WINDOW_FOCUS_OUT },
		{ "NOTIFICATION_WM_CLOSE_REQUEST", NOTIFICATION_WM_CLOSE_REQUEST },
		{ "NOTIFICATION_WM_GO_BACK_REQUEST", NOTIFICATION_WM_GO_BACK_REQUEST },
		{ "NOTIFICATION_WM_SIZE_CHANGED", NOTIFICATION_WM_SIZE_CHANGED },
		{ "NOTIFICATION_WM_DPI_CHANGE", NOTIFICATION_WM_DPI_CHANGE },
		{ "NOTIFICATION_VP_MOUSE_ENTER", NOTIFICATION_VP_MOUSE_ENTER },
		{ "NOTIFICATION_VP_MOUSE_EXIT", NOTIFICATION_VP_MOUSE_EXIT },
		{ "NOTIFICATION_WM_POSITION_CHANGED", NOTIFICATION_WM_POSITION_CHANGED },
		{ "NOTIFICATION_WM_OUTPUT_MAX_LINEAR_VALUE_CHANGED", NOTIFICATION_WM_OUTPUT_MAX_LINEAR_VALUE_CHANGED },
		{ "NOTIFICATION_OS_MEMORY_WARNING", NOTIFICATION_OS_MEMORY_WARNING },
		{ "NOTIFICATION_TRANSLATION_CHANGED", NOTIFICATION_TRANSLATION_CHANGED },
		{ "NOTIFICATION_WM_ABOUT", NOTIFICATION_WM_ABOUT },
		{ "NOTIFICATION_CRASH", NOTIFICATION_CRASH },
		{ "NOTIFICATION_OS_IME_UPDATE", NOTIFICATION_OS_IME_UPDATE },
		{ "NOTIFICATION_APPLICATION_RESUMED", NOTIFICATION_APPLICATION_RESUMED },
		{ "NOTIFICATION_APPLICATION_PAUSED", NOTIFICATION_APPLICATION_PAUSED },
		{ "NOTIFICATION_APPLICATION_FOCUS_IN", NOTIFICATION_APPLICATION_FOCUS_IN },
		{ "NOTIFICATION_APPLICATION_FOCUS_OUT", NOTIFICATION_APPLICATION_FOCUS_OUT },
		{ "NOTIFICATION_TEXT_SERVER_CHANGED", NOTIFICATION_TEXT_SERVER_CHANGED },
		{ "NOTIFICATION_APPLICATION_PIP_MODE_ENTERED", NOTIFICATION_APPLICATION_PIP_MODE_ENTERED },
		{ "NOTIFICATION_APPLICATION_PIP_MODE_EXITED", NOTIFICATION_APPLICATION_PIP_MODE_EXITED },
		{ "NOTIFICATION_ACCESSIBILITY_UPDATE", NOTIFICATION_ACCESSIBILITY_UPDATE },
		{ "NOTIFICATION_ACCESSIBILITY_INVALIDATE", NOTIFICATION_ACCESSIBILITY_INVALIDATE },
	};
	// No enumeration is named here, which leaves these values as loose integers of the class,
	// unlike the loop further down.
	for (const auto &n : notifications) {
		ClassDB::bind_integer_constant(cls, StringName(), n.name, n.value);
	}

	// Enumerations, each under its script name; only the thread messages form a bit set.
	static const struct {
		const char *enumeration;
		const char *name;
		// Rows come from different C++ enums; int is the common type they all convert to without a
		// cast.
		int value;
	} enum_constants[] = {
		{ "ProcessMode", "PROCESS_MODE_INHERIT", PROCESS_MODE_INHERIT },
		{ "ProcessMode", "PROCESS_MODE_PAUSABLE", PROCESS_MODE_PAUSABLE },
		{ "ProcessMode", "PROCESS_MODE_WHEN_PAUSED", PROCESS_MODE_WHEN_PAUSED },
		{ "ProcessMode", "PROCESS_MODE_ALWAYS", PROCESS_MODE_ALWAYS },
		{ "ProcessMode", "PROCESS_MODE_DISABLED", PROCESS_MODE_DISABLED },
		{ "ProcessThreadGroup", "PROCESS_THREAD_GROUP_INHERIT", PROCESS_THREAD_GROUP_INHERIT },
		{ "ProcessThreadGroup", "PROCESS_THREAD_GROUP_MAIN_THREAD", PROCESS_THREAD_GROUP_MAIN_THREAD },
		{ "ProcessThreadGroup", "PROCESS_THREAD_GROUP_SUB_THREAD", PROCESS_THREAD_GROUP_SUB_THREAD },
		{ "ProcessThreadMessages", "FLAG_PROCESS_THREAD_MESSAGES", FLAG_PROCESS_THREAD_MESSAGES },
		{ "ProcessThreadMessages", "FLAG_PROCESS_THREAD_MESSAGES_PHYSICS", FLAG_PROCESS_THREAD_MESSAGES_PHYSICS },
		{ "ProcessThreadMessages", "FLAG_PROCESS_THREAD_MESSAGES_ALL", FLAG_PROCESS_THREAD_MESSAGES_ALL },
		{ "PhysicsInterpolationMode", "PHYSICS_INTERPOLATION_MODE_INHERIT", PHYSICS_INTERPOLATION_MODE_INHERIT },
		{ "PhysicsInterpolationMode", "PHYSICS_INTERPOLATION_MODE_ON", PHYSICS_INTERPOLATION_MODE_ON },
		{ "PhysicsInterpolationMode", "PHYSICS_INTERPOLATION_MODE_OFF", PHYSICS_INTERPOLATION_MODE_OFF },
		{ "DuplicateFlags", "DUPLICATE_SIGNALS", DUPLICATE_SIGNALS },
		{ "DuplicateFlags", "DUPLICATE_GROUPS", DUPLICATE_GROUPS },
		{ "DuplicateFlags", "DUPLICATE_SCRIPTS", DUPLICATE_SCRIPTS },
		{ "DuplicateFlags", "DUPLICATE_USE_INSTANTIATION", DUPLICATE_USE_INSTANTIATION },
		{ "DuplicateFlags", "DUPLICATE_INTERNAL_STATE", DUPLICATE_INTERNAL_STATE },
		{ "DuplicateFlags", "DUPLICATE_DEFAULT", DUPLICATE_DEFAULT },
		{ "InternalMode", "INTERNAL_MODE_DISABLED", INTERNAL_MODE_DISABLED },
		{ "InternalMode", "INTERNAL_MODE_FRONT", INTERNAL_MODE_FRONT },
		{ "InternalMode", "INTERNAL_MODE_BACK", INTERNAL_MODE_BACK },
		{ "AutoTranslateMode", "AUTO_TRANSLATE_MODE_INHERIT", AUTO_TRANSLATE_MODE_INHERIT },
		{ "AutoTranslateMode", "AUTO_TRANSLATE_MODE_ALWAYS", AUTO_TRANSLATE_MODE_ALWAYS },
		{ "AutoTranslateMode", "AUTO_TRANSLATE_MODE_DISABLED", AUTO_TRANSLATE_MODE_DISABLED },
	};
	for (const auto &c : enum_constants) {
		// The String conversion makes this a comparison of text; two const char pointers compared
		// with == would only compare addresses. The result is true for the three
		// ProcessThreadMessages rows and false for the other enumerations, DuplicateFlags
		// included.
		ClassDB::bind_integer_constant(cls, c.enumeration, c.name, c.value, String(c.enumeration) == "ProcessThreadMessages");
	}

	// One description shared by the four signals that carry a node; the class name at the end
	// gives the argument's type.
	const PropertyInfo node_argument(Variant::OBJECT, "node", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT, "Node");
	// These five carry no arguments, so the bare name is the whole description.
	for (const char *signal : { "ready", "renamed", "tree_entered", "tree_exiting", "tree_exited" }) {
		ClassDB::add_signal(cls, MethodInfo(signal));
	}
	ClassDB::add_signal(cls, MethodInfo("child_entered_tree", node_argument));
	ClassDB::add_signal(cls, MethodInfo("child_exiting_tree", node_argument));
	// Sent after a child is added, removed or moved, without saying which, so a listener has to
	// read the children again.
	ClassDB::add_signal(cls, MethodInfo("child_order_changed"));
	ClassDB::add_signal(cls, MethodInfo("replacing_by", node_argument));
	ClassDB::add_signal(cls, MethodInfo("editor_description_changed", node_argument));
	ClassDB::add_signal(cls, MethodInfo("editor_state_changed"));

	// Setter and getter are matched by their bound script names, so the methods must be bound
	// before this point and renamed together with it. Usage none means the value is not saved or
	// shown as an ordinary property, though scripts can still use it.
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING_NAME, "name", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_name", "get_name");
	// Saved with the scene but not listed in the inspector.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "unique_name_in_owner", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NO_EDITOR), "set_unique_name_in_owner", "is_unique_name_in_owner");
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "scene_file_path", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_scene_file_path", "get_scene_file_path");
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "owner", PROPERTY_HINT_RESOURCE_TYPE, "Node", PROPERTY_USAGE_NONE), "set_owner", "get_owner");
	// An empty setter makes the property read-only.
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "multiplayer", PROPERTY_HINT_RESOURCE_TYPE, "MultiplayerAPI", PROPERTY_USAGE_NONE), "", "get_multiplayer");
	// The prefix decides membership: following properties whose names start with it join the
	// group, and the inspector drops it from the label, so process_mode shows as Mode.
	ClassDB::add_property_group(cls, "Process", "process_");
	// The labels carry no explicit numbers, so they count from 0 and their order must match the
	// ProcessMode values. Inserting a label in the middle would shift the ones after it.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "process_mode", PROPERTY_HINT_ENUM, "Inherit,Pausable,When Paused,Always,Disabled"), "set_process_mode", "get_process_mode");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "process_priority"), "set_process_priority", "get_process_priority");
	// The property and its accessors order the words differently. As physics_process_priority it
	// would not start with the group's prefix and would fall out of Process.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "process_physics_priority"), "set_physics_process_priority", "get_physics_process_priority");
	// The subgroup nests in Process and takes the three properties below, which share this longer
	// prefix.
	ClassDB::add_property_subgroup(cls, "Thread Group", "process_thread");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "process_thread_group", PROPERTY_HINT_ENUM, "Inherit,Main Thread,Sub Thread"), "set_process_thread_group", "get_process_thread_group");
	// This one and process_thread_messages are the two that _validate_property hides while the
	// thread group is inherited; it finds them by name, so the names must match.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "process_thread_group_order"), "set_process_thread_group_order", "get_process_thread_group_order");
	// Each label is one bit, in order: Process is 1, Physics Process is 2, and both ticked store
	// 3.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "process_thread_messages", PROPERTY_HINT_FLAGS, "Process,Physics Process"), "set_process_thread_messages", "get_process_thread_messages");
	// A new group closes the one before, subgroup included.
	ClassDB::add_property_group(cls, "Physics Interpolation", "physics_interpolation_");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "physics_interpolation_mode", PROPERTY_HINT_ENUM, "Inherit,On,Off"), "set_physics_interpolation_mode", "get_physics_interpolation_mode");
	ClassDB::add_property_group(cls, "Auto Translate", "auto_translate_");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "auto_translate_mode", PROPERTY_HINT_ENUM, "Inherit,Always,Disabled"), "set_auto_translate_mode", "get_auto_translate_mode");
	ClassDB::add_property_group(cls, "Editor Description", "editor_");
	// No usage is given, so the default applies: the text is saved with the node and shown as a
	// multi-line field.
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "editor_description", PROPERTY_HINT_MULTILINE_TEXT), "set_editor_description", "get_editor_description");
}

void Node::_bind_compatibility_methods() {
	// set_name has a regular binding too, so this adds a second entry under the same name.
	// get_rpc_config has none: the regular method is called get_node_rpc_config.
	ClassDB::bind_compatibility_method("set_name", &Node::_set_name_bind_compat);
	ClassDB::bind_compatibility_method("get_rpc_config", &Node::_get_rpc_config_bind_compat);
}
