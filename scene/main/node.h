// Node: the element of the scene tree. A named object with a parent, ordered children, an owner,
// group memberships and processing switches; the tree drives it through notifications (enter,
// ready, process, physics, exit) that also reach the script virtuals of the same names.
#pragma once

#include "core/object/object.h"
#include "core/os/main_loop.h"
#include "core/object/overridable_slot.h"
#include "core/object/ref_counted.h"
#include "core/math/transform_2d.h"
#include "core/string/node_path.h"
#include "core/templates/rid.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/variant/array.h"
#include "core/variant/typed_array.h"

#include <atomic>

class SceneTree;
class Viewport;
class Window;
class Tween;
class MultiplayerAPI;
class InputEvent;
struct SceneTreeGroup;
struct SceneTreeProcessGroup;

class Resource;
class SceneState;

class Node : public Object {
	ZCLASS(Node, Object);

public:
	enum ProcessMode : int {
		PROCESS_MODE_INHERIT,
		PROCESS_MODE_PAUSABLE,
		PROCESS_MODE_WHEN_PAUSED,
		PROCESS_MODE_ALWAYS,
		PROCESS_MODE_DISABLED,
	};
	enum ProcessThreadGroup : int {
		PROCESS_THREAD_GROUP_INHERIT,
		PROCESS_THREAD_GROUP_MAIN_THREAD,
		PROCESS_THREAD_GROUP_SUB_THREAD,
	};
	enum ProcessThreadMessages {
		FLAG_PROCESS_THREAD_MESSAGES = 1,
		FLAG_PROCESS_THREAD_MESSAGES_PHYSICS = 2,
		FLAG_PROCESS_THREAD_MESSAGES_ALL = 3,
	};
	enum PhysicsInterpolationMode : int {
		PHYSICS_INTERPOLATION_MODE_INHERIT,
		PHYSICS_INTERPOLATION_MODE_ON,
		PHYSICS_INTERPOLATION_MODE_OFF,
	};
	enum AutoTranslateMode : int {
		AUTO_TRANSLATE_MODE_INHERIT,
		AUTO_TRANSLATE_MODE_ALWAYS,
		AUTO_TRANSLATE_MODE_DISABLED,
	};
	enum InternalMode : int {
		INTERNAL_MODE_DISABLED,
		INTERNAL_MODE_FRONT,
		INTERNAL_MODE_BACK,
	};

	enum {
		NOTIFICATION_ENTER_TREE = 10,
		NOTIFICATION_EXIT_TREE = 11,
		NOTIFICATION_MOVED_IN_PARENT = 12,
		NOTIFICATION_READY = 13,
		NOTIFICATION_PAUSED = 14,
		NOTIFICATION_UNPAUSED = 15,
		NOTIFICATION_PHYSICS_PROCESS = 16,
		NOTIFICATION_PROCESS = 17,
		NOTIFICATION_PARENTED = 18,
		NOTIFICATION_UNPARENTED = 19,
		NOTIFICATION_SCENE_INSTANTIATED = 20,
		NOTIFICATION_DRAG_BEGIN = 21,
		NOTIFICATION_DRAG_END = 22,
		NOTIFICATION_PATH_RENAMED = 23,
		NOTIFICATION_CHILD_ORDER_CHANGED = 24,
		NOTIFICATION_INTERNAL_PROCESS = 25,
		NOTIFICATION_INTERNAL_PHYSICS_PROCESS = 26,
		NOTIFICATION_POST_ENTER_TREE = 27,
		NOTIFICATION_DISABLED = 28,
		NOTIFICATION_ENABLED = 29,
		NOTIFICATION_RESET_PHYSICS_INTERPOLATION = 2001,
		NOTIFICATION_EDITOR_PRE_SAVE = 9001,
		NOTIFICATION_EDITOR_POST_SAVE = 9002,
		NOTIFICATION_WM_MOUSE_ENTER = 1002,
		NOTIFICATION_WM_MOUSE_EXIT = 1003,
		NOTIFICATION_WM_WINDOW_FOCUS_IN = 1004,
		NOTIFICATION_WM_WINDOW_FOCUS_OUT = 1005,
		NOTIFICATION_WM_CLOSE_REQUEST = 1006,
		NOTIFICATION_WM_GO_BACK_REQUEST = 1007,
		NOTIFICATION_WM_SIZE_CHANGED = 1008,
		NOTIFICATION_WM_DPI_CHANGE = 1009,
		NOTIFICATION_VP_MOUSE_ENTER = 1010,
		NOTIFICATION_VP_MOUSE_EXIT = 1011,
		NOTIFICATION_WM_POSITION_CHANGED = 1012,
		NOTIFICATION_WM_OUTPUT_MAX_LINEAR_VALUE_CHANGED = 1013,
		// The application notifications share the main loop's codes.
		NOTIFICATION_OS_MEMORY_WARNING = MainLoop::NOTIFICATION_OS_MEMORY_WARNING,
		NOTIFICATION_TRANSLATION_CHANGED = MainLoop::NOTIFICATION_TRANSLATION_CHANGED,
		NOTIFICATION_WM_ABOUT = MainLoop::NOTIFICATION_WM_ABOUT,
		NOTIFICATION_CRASH = MainLoop::NOTIFICATION_CRASH,
		NOTIFICATION_OS_IME_UPDATE = MainLoop::NOTIFICATION_OS_IME_UPDATE,
		NOTIFICATION_APPLICATION_RESUMED = MainLoop::NOTIFICATION_APPLICATION_RESUMED,
		NOTIFICATION_APPLICATION_PAUSED = MainLoop::NOTIFICATION_APPLICATION_PAUSED,
		NOTIFICATION_APPLICATION_FOCUS_IN = MainLoop::NOTIFICATION_APPLICATION_FOCUS_IN,
		NOTIFICATION_APPLICATION_FOCUS_OUT = MainLoop::NOTIFICATION_APPLICATION_FOCUS_OUT,
		NOTIFICATION_TEXT_SERVER_CHANGED = MainLoop::NOTIFICATION_TEXT_SERVER_CHANGED,
		NOTIFICATION_APPLICATION_PIP_MODE_ENTERED = MainLoop::NOTIFICATION_APPLICATION_PIP_MODE_ENTERED,
		NOTIFICATION_APPLICATION_PIP_MODE_EXITED = MainLoop::NOTIFICATION_APPLICATION_PIP_MODE_EXITED,
		NOTIFICATION_ACCESSIBILITY_UPDATE = 3000,
		NOTIFICATION_ACCESSIBILITY_INVALIDATE = 3001,
	};

	// What duplicate copies besides the structure and the stored properties.
	enum DuplicateFlags {
		DUPLICATE_SIGNALS = 1,
		DUPLICATE_GROUPS = 2,
		DUPLICATE_SCRIPTS = 4,
		DUPLICATE_USE_INSTANTIATION = 8,
		DUPLICATE_INTERNAL_STATE = 16,
		DUPLICATE_DEFAULT = DUPLICATE_SIGNALS | DUPLICATE_GROUPS | DUPLICATE_SCRIPTS | DUPLICATE_USE_INSTANTIATION,
	};

	// One membership as reported by list_groups.
	struct GroupInfo {
		StringName name;
		bool persistent = false;
	};

	// The counter behind generated child names ("@Class@n"); 0 until the scene classes are
	// registered, and every generated name fails while it is 0.
	static std::atomic<uint32_t> node_hrcr_count;

	// The owner of the process group the calling worker thread is running, null elsewhere.
	static thread_local Node *running_thread_group_owner;

private:
	struct GroupData {
		bool persistent = false;
		SceneTreeGroup *group = nullptr; // The tree's record, only while inside a tree.
	};

	// The node record. Invariant: `tree` is set exactly inside a tree, and then every ancestor has
	// the same tree; `depth` is -1 outside.
	struct Data {
		String scene_file_path;
		// The state of the scene this node is the instantiated root of, and of the scene that scene
		// inherits. Held as RefCounted here; the packed-scene code that reads them gives the type.
		Ref<RefCounted> instantiated_state;
		Ref<RefCounted> base_scene_state;
		Node *parent = nullptr;
		Node *owner = nullptr;
		HashMap<StringName, Node *> children; // Insertion order: the order of every pass.
		mutable bool children_cache_stale = false;
		mutable LocalVector<Node *> children_cache; // Front-internal, external, back-internal.
		HashMap<StringName, Node *> unique_name_table;
		bool unique_name_in_owner = false;
		InternalMode internal_mode = INTERNAL_MODE_DISABLED;
		mutable int internal_children_front_count_cache = 0;
		mutable int internal_children_back_count_cache = 0;
		mutable int external_children_count = 0;
		mutable int section_index = -1;
		int depth = -1;
		int blocked = 0;
		StringName name;
		SceneTree *tree = nullptr;
		String editor_description;
		Viewport *nearest_viewport = nullptr;
		HashMap<StringName, GroupData> group_memberships;
		List<Node *>::Element *owner_list_entry = nullptr;
		List<Node *> owned_nodes;
		Node *process_mode_owner = nullptr;
		ProcessThreadGroup process_thread_group = PROCESS_THREAD_GROUP_INHERIT;
		Node *thread_group_owner = nullptr;
		int process_thread_group_order = 0;
		uint32_t process_thread_messages = 0;
		SceneTreeProcessGroup *process_group_record = nullptr;
		int multiplayer_authority = 1;
		Variant rpc_config;
		int process_priority = 0;
		int physics_process_priority = 0;
		// The modes' enumerations have a signed underlying type: each field keeps a sign bit
		// above its largest value.
		ProcessMode process_mode : 4;
		PhysicsInterpolationMode physics_interpolation_mode : 3;
		AutoTranslateMode auto_translate_mode : 3;
		bool physics_process : 1;
		bool process : 1;
		bool physics_process_internal : 1;
		bool process_internal : 1;
		bool input : 1;
		bool shortcut_input : 1;
		bool unhandled_input : 1;
		bool unhandled_key_input : 1;
		bool physics_interpolated : 1;
		bool interpolation_reset_pending : 1;
		bool client_side_interpolation : 1;
		bool identity_transform : 1;
		bool load_as_placeholder : 1;
		bool display_folded : 1;
		bool editable_instance : 1;
		bool ready_delivered : 1;
		bool ready_pending : 1;
		mutable bool auto_translate_cached : 1;
		mutable bool auto_translate_stale : 1;
		bool translation_domain_inherited : 1;
		mutable bool translation_domain_stale : 1;
		int unique_id = 0;
		mutable NodePath *cached_path = nullptr;
		mutable RID accessibility_element;

		Data();
	} data;

	// The script virtuals (the script's method of the name with a leading underscore, else the
	// native extension's implementation).
	ZN_OVERRIDABLE(process)
	ZN_OVERRIDABLE(physics_process)
	ZN_OVERRIDABLE(enter_tree)
	ZN_OVERRIDABLE(exit_tree)
	ZN_OVERRIDABLE(ready)
	ZN_OVERRIDABLE(input)
	ZN_OVERRIDABLE(shortcut_input)
	ZN_OVERRIDABLE(unhandled_input)
	ZN_OVERRIDABLE(unhandled_key_input)
	ZN_OVERRIDABLE(get_accessibility_configuration_warnings)
	ZN_OVERRIDABLE(get_configuration_warnings)
	ZN_OVERRIDABLE(get_focused_accessibility_element)

	friend class SceneTree;


	void _propagate_process_owner(Node *p_owner, int p_pause_notification, int p_enabled_notification);
	void _propagate_pause_notification(bool p_enable);
	void _propagate_physics_interpolated(bool p_interpolated);
	void _thread_group_detach_pass();
	void _thread_group_attach_pass(Node *p_owner);
	bool _has_any_processing() const { return data.process || data.physics_process || data.process_internal || data.physics_process_internal; }
	void _add_to_process_group();
	void _remove_from_process_group();
	// Sets one of the four processing switches through the remove-store-add rule.
	void _set_processing_switch(int p_which, bool p_enable);
	void _set_input_switch(int p_which, bool p_enable);
	bool _input_switch(int p_which) const;
	StringName _input_group_name(int p_which) const;
	void _set_owner_nocheck(Node *p_owner);
	void _clean_up_owner();
	Node *_duplicate(int p_flags) const;
	void _duplicate_scripts(const Node *p_source, Node *p_copy) const;
	void _duplicate_properties(const Node *p_root, const Node *p_source, Node *p_copy, int p_flags) const;
	void _duplicate_connections(const Node *p_source, Node *p_copy) const;
	void _replace_connections_target(Node *p_new_target);
	// Appends p_node and every node below it (internal ones included) that p_owner owns.
	static void _collect_owned_by(const Node *p_owner, Node *p_node, List<Node *> &r_owned);
	bool _can_process_with(bool p_paused) const;
	void _accessibility_notification(int p_notification);
	void _accessibility_report_entry(bool p_leaving);
	ProcessMode _effective_process_mode() const;
	static String _increment_digit_string(const String &p_digits);
	StringName _make_serial_child_name(const Node *p_child, const StringName &p_name) const;

protected:
	void _notification(int p_notification);
	void _validate_property(PropertyInfo &r_property) const;
	static void _bind_methods();
	static void _bind_compatibility_methods();
	String _to_string() override;
	bool needs_signal_mutex() const override { return false; }

	// Hooks for derived classes, empty here.
	virtual void _on_physics_interpolated_changed() {}
	virtual void _child_added(Node *) {}
	virtual void _child_removed(Node *) {}
	virtual void _child_moved(Node *) {}
	virtual void _owner_changed() {}
	virtual StringName _translation_context_for(const StringName &p_context) const { return p_context; }
	// The class-level input hooks, run after the script's virtual of the same pass.
	virtual void on_input(const Ref<InputEvent> &) {}
	virtual void on_shortcut_input(const Ref<InputEvent> &) {}
	virtual void on_unhandled_input(const Ref<InputEvent> &) {}
	virtual void on_unhandled_key_input(const Ref<InputEvent> &) {}

public:
	// ---- Tree passes (internal).
	void _assign_tree(SceneTree *p_tree);
	void _enter_tree_pass();
	void _ready_pass();
	void _exit_tree_pass();
	void _after_exit_tree_pass();

	// ---- Tree membership.
	bool is_inside_tree() const { return data.tree != nullptr; }
	SceneTree *get_tree() const;
	Viewport *get_viewport() const { return data.nearest_viewport; }
	Window *get_window() const;
	bool is_node_ready() const { return !data.ready_pending; }
	void request_ready() { data.ready_pending = true; }
	int get_depth() const { return data.depth; }
	void queue_free();
	void propagate_notification(int p_notification);
	void propagate_call(const StringName &p_method, const Array &p_args = Array(), bool p_parent_first = false);
	Ref<Tween> create_tween();

	// ---- Children and names.
	void add_child(Node *p_child, bool p_force_readable_name = false, InternalMode p_internal = INTERNAL_MODE_DISABLED);
	void add_sibling(Node *p_sibling, bool p_force_readable_name = false);
	void remove_child(Node *p_child);
	void move_child(Node *p_child, int p_index);
	Node *get_child(int p_index, bool p_include_internal = false) const;
	int get_child_count(bool p_include_internal = false) const;
	TypedArray<Node> get_children(bool p_include_internal = false) const;
	int get_index(bool p_include_internal = false) const;
	Node *get_parent() const { return data.parent; }
	StringName get_name() const { return data.name; }
	void set_name(const StringName &p_name);
	void set_unique_name_in_owner(bool p_enabled);
	bool is_unique_name_in_owner() const { return data.unique_name_in_owner; }
	void _validate_child_name(Node *p_child, bool p_force_readable_name = false);
	void _attach_child(Node *p_child, const StringName &p_name, InternalMode p_internal);
	void _store_name(const StringName &p_name) { data.name = p_name; }
	Node *_lookup_child(const StringName &p_name) const;
	void _move_child(Node *p_child, int p_index);
	void _rebuild_children_cache() const;
	void _acquire_unique_name_in_owner();
	void _release_unique_name_in_owner();
	InternalMode get_internal_mode() const { return data.internal_mode; }

	// ---- Owner, instancing marks, duplication and replacement.
	void set_owner(Node *p_owner);
	Node *get_owner() const { return data.owner; }
	void set_editable_instance(Node *p_node, bool p_editable);
	bool is_editable_instance(const Node *p_node) const;
	void set_scene_instance_load_placeholder(bool p_enable) { data.load_as_placeholder = p_enable; }
	bool get_scene_instance_load_placeholder() const { return data.load_as_placeholder; }
	// A detached copy of this subtree (no parent, outside any tree), or null.
	Node *duplicate(int p_flags = DUPLICATE_DEFAULT) const;
	// Puts p_node (which has no parent) in this node's place, with its children, owned nodes and
	// persistent incoming connections; this node is left detached for the caller to free.
	void replace_by(Node *p_node, bool p_keep_groups = false);
	// Moves this node under p_parent; nodes that keep their owner stay owned by it. Classes with a
	// global transform override it to keep that transform when asked.
	virtual void reparent(Node *p_parent, bool p_keep_global_transform = true);
	// The names of this node's properties that are stored with a scene.
	void get_storage_property_names(HashSet<StringName> &r_names) const;

	// ---- Paths and lookups.
	// The node a path names and, through its subnames, the last resource read on the way; the
	// subnames after that resource are left over. A subname that cannot be read gives null.
	Node *get_node_and_resource(const NodePath &p_path, Ref<Resource> &r_res, Vector<StringName> &r_leftover_subpath, bool p_last_is_property = true) const;
	bool has_node_and_resource(const NodePath &p_path) const;
	// The script form: [node or null, resource or null, the leftover subnames as a path].
	Array _get_node_and_resource_bind(const NodePath &p_path);
	Node *get_node_or_null(const NodePath &p_path) const;
	Node *get_node(const NodePath &p_path) const;
	bool has_node(const NodePath &p_path) const { return get_node_or_null(p_path) != nullptr; }
	NodePath get_path() const;
	NodePath get_path_to(const Node *p_node, bool p_use_unique_path = false) const;
	Node *find_child(const String &p_pattern, bool p_recursive = true, bool p_owned = true) const;
	TypedArray<Node> find_children(const String &p_pattern, const String &p_type = "", bool p_recursive = true, bool p_owned = true) const;
	Node *find_parent(const String &p_pattern) const;
	Node *find_common_ancestor(const Node *p_node) const;
	bool is_ancestor_of(const Node *p_node) const;
	bool is_greater_than(const Node *p_node) const;
	String _describe_node(bool p_with_tree_status) const;

	// ---- Processing.
	void set_process(bool p_enable);
	bool is_processing() const { return data.process; }
	void set_physics_process(bool p_enable);
	bool is_physics_processing() const { return data.physics_process; }
	void set_process_internal(bool p_enable);
	bool is_processing_internal() const { return data.process_internal; }
	void set_physics_process_internal(bool p_enable);
	bool is_physics_processing_internal() const { return data.physics_process_internal; }
	void set_process_input(bool p_enable) { _set_input_switch(0, p_enable); }
	bool is_processing_input() const { return data.input; }
	void set_process_shortcut_input(bool p_enable) { _set_input_switch(1, p_enable); }
	bool is_processing_shortcut_input() const { return data.shortcut_input; }
	void set_process_unhandled_input(bool p_enable) { _set_input_switch(2, p_enable); }
	bool is_processing_unhandled_input() const { return data.unhandled_input; }
	void set_process_unhandled_key_input(bool p_enable) { _set_input_switch(3, p_enable); }
	bool is_processing_unhandled_key_input() const { return data.unhandled_key_input; }
	void set_process_priority(int p_priority);
	int get_process_priority() const { return data.process_priority; }
	void set_physics_process_priority(int p_priority);
	int get_physics_process_priority() const { return data.physics_process_priority; }
	double get_process_delta_time() const;
	double get_physics_process_delta_time() const;
	void set_process_mode(ProcessMode p_mode);
	ProcessMode get_process_mode() const { return data.process_mode; }
	bool can_process() const;
	bool is_enabled() const;
	void set_process_thread_group(ProcessThreadGroup p_group);
	ProcessThreadGroup get_process_thread_group() const { return data.process_thread_group; }
	void set_process_thread_group_order(int p_order);
	int get_process_thread_group_order() const { return data.process_thread_group_order; }
	void set_process_thread_messages(BitField<ProcessThreadMessages> p_flags) { data.process_thread_messages = uint32_t(int64_t(p_flags)); }
	BitField<ProcessThreadMessages> get_process_thread_messages() const { return BitField<ProcessThreadMessages>(int64_t(data.process_thread_messages)); }
	// Queued on the node's process group, delivered by the thread that runs it.
	void call_deferred_thread_groupp(const StringName &p_method, const Variant **p_args, int p_argcount, bool p_show_error = false);
	void set_deferred_thread_group(const StringName &p_property, const Variant &p_value);
	void notify_deferred_thread_group(int p_notification);
	// Immediate when the calling thread may touch the node, queued as above otherwise.
	void call_thread_safep(const StringName &p_method, const Variant **p_args, int p_argcount, bool p_show_error = false);
	void set_thread_safe(const StringName &p_property, const Variant &p_value);
	void notify_thread_safe(int p_notification);
	// The script entries: the first argument names the method (String or StringName).
	Variant _call_deferred_thread_group_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	Variant _call_thread_safe_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	// Whether the calling thread may touch this node directly.
	bool is_accessible_from_caller_thread() const;
	void set_physics_interpolation_mode(PhysicsInterpolationMode p_mode);
	PhysicsInterpolationMode get_physics_interpolation_mode() const { return data.physics_interpolation_mode; }
	bool is_physics_interpolated() const { return data.physics_interpolated; }
	bool is_physics_interpolated_and_enabled() const;
	void reset_physics_interpolation();
	// Whether the node is drawn on the server with the identity transform instead of its own
	// (set by canvas items for subclasses that place their content in global coordinates).
	void _set_use_identity_transform(bool p_enable) { data.identity_transform = p_enable; }
	bool _is_using_identity_transform() const { return data.identity_transform; }

	// ---- Translation.
	void set_auto_translate_mode(AutoTranslateMode p_mode);
	AutoTranslateMode get_auto_translate_mode() const { return data.auto_translate_mode; }
	bool can_auto_translate() const;
	String atr(const String &p_message, const StringName &p_context = StringName()) const;
	String atr_n(const String &p_message, const StringName &p_message_plural, int p_n, const StringName &p_context = StringName()) const;
	StringName get_translation_domain() const override;
	void set_translation_domain(const StringName &p_domain) override;
	void set_translation_domain_inherited();
	void _translation_domain_dirty_pass();

	// ---- Input delivery, one per pass: the script's virtual (not for engine-internal events),
	// then the class hook unless the viewport marked the input handled.
	// Pass 0 input, 1 shortcut, 2 unhandled, 3 unhandled key (the order of the input switches).
	void _deliver_input_pass(int p_pass, const Ref<InputEvent> &p_event);
	void _deliver_input(const Ref<InputEvent> &p_event) { _deliver_input_pass(0, p_event); }
	void _deliver_shortcut_input(const Ref<InputEvent> &p_event) { _deliver_input_pass(1, p_event); }
	void _deliver_unhandled_input(const Ref<InputEvent> &p_event) { _deliver_input_pass(2, p_event); }
	void _deliver_unhandled_key_input(const Ref<InputEvent> &p_event) { _deliver_input_pass(3, p_event); }

	// ---- Accessibility, configuration warnings and tree printing.
	virtual RID get_accessibility_element() const;
	virtual RID query_focused_accessibility_element() const;
	virtual bool accessibility_overrides_children() const { return false; }
	virtual Transform2D get_accessibility_container_transform() const;
	virtual PackedStringArray collect_accessibility_warnings() const;
	virtual PackedStringArray collect_configuration_warnings() const;
	void queue_accessibility_update();
	void update_configuration_warnings() {}
	String get_tree_string();
	String get_tree_string_pretty();
	void print_tree();
	void print_tree_pretty();
	Window *get_last_exclusive_window() const;
	Window *get_first_non_popup_window() const;

	// ---- Multiplayer.
	Ref<MultiplayerAPI> get_multiplayer() const;
	virtual void set_multiplayer_authority(int p_peer_id, bool p_recursive = true);
	int get_multiplayer_authority() const { return data.multiplayer_authority; }
	bool is_multiplayer_authority() const;
	void rpc_config(const StringName &p_method, const Variant &p_config);
	// A deep copy for scripts; _get_rpc_config gives the stored value to the multiplayer code.
	Variant get_node_rpc_config() const;
	const Variant &_get_rpc_config() const { return data.rpc_config; }
	Error rpcp(int p_peer_id, const StringName &p_method, const Variant **p_arg, int p_argcount);
	Error _rpc_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	Error _rpc_id_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error);

	// ---- Groups.
	void add_to_group(const StringName &p_identifier, bool p_persistent = false);
	void remove_from_group(const StringName &p_identifier);
	bool is_in_group(const StringName &p_identifier) const { return data.group_memberships.has(p_identifier); }
	TypedArray<StringName> get_groups() const;
	void list_groups(List<GroupInfo> *p_groups) const;
	// Marks every group record of this subtree's memberships for re-sorting.
	void _groups_dirty_pass();

	// ---- Editing marks and debugging aids that have no effect at run time.
	void set_display_folded(bool p_folded) { data.display_folded = p_folded; }
	bool is_displayed_folded() const { return data.display_folded; }
	bool is_part_of_edited_scene() const { return false; }
	static void print_orphan_nodes() {}
	static TypedArray<int> get_orphan_node_ids() { return TypedArray<int>(); }
	// Older signatures kept for extensions built against them.
	void _set_name_bind_compat(const String &p_name) { set_name(StringName(p_name)); }
	Variant _get_rpc_config_bind_compat() const { return get_node_rpc_config(); }

	// ---- Small accessors.
	void set_scene_file_path(const String &p_path) { data.scene_file_path = p_path; }
	String get_scene_file_path() const { return data.scene_file_path; }
	bool has_scene_file_path() const { return !data.scene_file_path.is_empty(); }
	void set_editor_description(const String &p_text);
	String get_editor_description() const { return data.editor_description; }
	void set_unique_id(int p_id) { data.unique_id = p_id; }
	int get_unique_id() const { return data.unique_id; }
	// Scene states, read when the node's scene is packed again (defined with the packed scenes).
	void set_instantiated_state(const Ref<SceneState> &p_state);
	Ref<SceneState> get_instantiated_state() const;
	void set_base_scene_state(const Ref<SceneState> &p_state);
	Ref<SceneState> get_base_scene_state() const;

	Node();
	~Node() override;
};
