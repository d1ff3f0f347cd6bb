// SceneTree: the main loop that owns the root window and runs the nodes frame by frame. Between
// node callbacks it drains deferred calls, unique group calls, timers, tweens, the deletion queue
// and transform notifications, in a fixed order per physics step and per frame.
#pragma once

#include "core/object/message_queue.h"
#include "core/os/main_loop.h"
#include "core/os/mutex.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/templates/self_list.h"
#include "core/math/color.h"
#include "core/templates/vector.h"
#include "scene/main/node.h"

class Window;
class Viewport;
class InputEvent;
class SceneTreeTimer;
class MultiplayerAPI;
class StandardMaterial3D;
class PackedScene;

// The members of one group inside a tree, in tree order once sorted.
struct SceneTreeGroup {
	Vector<Node *> nodes;
	bool order_dirty = false;
};

// A process group: the processing nodes of one thread-group owner's subtree (or of the whole tree
// for the root group) and the queue of calls deferred to that group.
struct SceneTreeProcessGroup {
	CallQueue call_queue;
	Vector<Node *> process_nodes;
	Vector<Node *> physics_nodes;
	bool process_order_dirty = true;
	bool physics_order_dirty = true;
	bool removed = false;
	Node *owner = nullptr;
	uint64_t pass_stamp = 0;

	SceneTreeProcessGroup() :
			call_queue(nullptr, CallQueue::DEFAULT_MAX_PAGES, String()) {}
};

class SceneTree : public MainLoop {
	ZCLASS(SceneTree, MainLoop);

public:
	typedef void (*IdleCallback)();
	static constexpr int MAX_IDLE_CALLBACKS = 256;

	enum GroupCallFlags {
		GROUP_CALL_DEFAULT = 0,
		GROUP_CALL_REVERSE = 1,
		GROUP_CALL_DEFERRED = 2,
		GROUP_CALL_UNIQUE = 4,
	};

	using ProcessGroup = SceneTreeProcessGroup;

	enum GroupInputKind {
		GROUP_INPUT,
		GROUP_SHORTCUT_INPUT,
		GROUP_UNHANDLED_INPUT,
		GROUP_UNHANDLED_KEY_INPUT,
	};

	// Key of a merged deferred group call.
	struct UGCall {
		StringName group;
		StringName call;
		static uint32_t hash(const UGCall &p_val) { return p_val.group.hash() ^ p_val.call.hash(); }
		bool operator==(const UGCall &p_with) const { return group == p_with.group && call == p_with.call; }
	};

private:
	friend class Node;

	Mutex tree_mutex;

	LocalVector<ProcessGroup *> process_group_list;
	bool process_group_list_dirty = true;
	LocalVector<ProcessGroup *> threaded_batch;
	uint64_t pass_counter = 1;
	ProcessGroup root_process_group;

	Window *root = nullptr;
	double physics_process_time = 0.0;
	double process_time = 0.0;
	bool auto_accept_quit = true;
	bool quit_on_go_back = true;
	bool paused = false;
	HashMap<StringName, SceneTreeGroup> group_registry;
	bool quit_requested = false;

	StringName tree_changed_name;
	StringName node_added_name;
	StringName node_removed_name;
	StringName node_renamed_name;

	uint64_t frame_counter = 0;
	int32_t node_count = 0;
	int32_t group_call_depth = 0;
	HashSet<Node *> removed_during_group_call;
	List<ObjectID> deletion_queue;

	int64_t accessibility_update_rate = 60;
	bool accessibility_force_update = true;
	// Ids of nodes whose accessibility data changed, in insertion order (the values are unused).
	HashMap<uint64_t, bool> accessibility_change_queue;
	uint64_t accessibility_last_update = 0;
	static int accessibility_mode;

	HashMap<UGCall, Vector<Variant>, UGCall> pending_unique_calls;
	bool ugc_locked = false;

	Node *current_scene = nullptr;
	ObjectID replaced_scene_id;
	ObjectID incoming_scene_id;
	Color debug_collisions_color = Color(0, 0, 0, 1);
	Color debug_collision_contact_color = Color(0, 0, 0, 1);
	Color debug_paths_color = Color(0, 0, 0, 1);
	float debug_paths_width = 1.0f;
	Ref<StandardMaterial3D> collision_material;
	int collision_debug_contacts = 0;

	List<Ref<SceneTreeTimer>> timers;
	List<Ref<Tween>> tweens;
	Ref<MultiplayerAPI> multiplayer;
	HashMap<NodePath, Ref<MultiplayerAPI>> custom_multiplayers;
	bool multiplayer_poll = true;

	SelfList<Node>::List transform_notify_list;

	bool single_threaded_scene = false;

	static SceneTree *singleton;
	static bool physics_interpolation_enabled;
	static bool physics_interpolation_requested;
	static IdleCallback idle_callbacks[MAX_IDLE_CALLBACKS];
	static int idle_callback_count;

	void _call_idle_callbacks();
	void _flush_transform_notifications();
	void _flush_message_queue();
	void _close_requested();
	void _go_back_requested();
	void _focus_entered();

	// Groups.
	SceneTreeGroup *add_to_group(const StringName &p_group, Node *p_node);
	void remove_from_group(const StringName &p_group, Node *p_node);
	void _sort_group(SceneTreeGroup &p_group);
	// The members to visit, taken under the lock; raises group_call_depth (released by
	// _end_group_iteration).
	bool _begin_group_iteration(const StringName &p_group, Vector<Node *> &r_nodes);
	void _end_group_iteration();
	bool _was_removed_during_call(Node *p_node) const;
	// Runs p_action(node, queue) on each member in tree order (reversed with GROUP_CALL_REVERSE);
	// queue is the calling thread's message queue for deferred work, else null.
	template <typename F>
	void _for_each_group_member(uint32_t p_call_flags, const StringName &p_group, F &&p_action);

	// Process groups.
	void _add_process_group(Node *p_node);
	void _remove_process_group(Node *p_node);
	void _add_node_to_process_group(Node *p_node, Node *p_owner);
	void _remove_node_from_process_group(Node *p_node, Node *p_owner);
	void _run_process_groups(bool p_physics);
	void _run_process_group(ProcessGroup *p_group, bool p_physics);
	void _run_process_group_task(uint32_t p_index, bool p_physics);
	void _drop_process_group(ProcessGroup *p_group);

	// Tree hooks that nodes call.
	void node_added(Node *p_node);
	void node_removed(Node *p_node);
	void node_renamed(Node *p_node);
	void tree_changed();

	void _accessibility_update();
	// Applies the project's rendering and physics settings to the root viewport (construction).
	void _apply_root_settings();

protected:
	void _notification(int p_notification);
	static void _bind_methods();

public:
	static SceneTree *get_singleton() { return singleton; }

	void initialize() override;
	void iteration_prepare() override;
	bool physics_process(double p_time) override;
	void iteration_end() override;
	bool process(double p_time) override;
	void finalize() override;

	Window *get_root() const { return root; }
	uint64_t get_frame() const { return frame_counter; }
	int get_node_count() const { return node_count; }
	double get_physics_process_time() const { return physics_process_time; }
	double get_process_time() const { return process_time; }

	void quit(int p_exit_code = 0);
	bool is_quit_requested() const { return quit_requested; }
	static void add_idle_callback(IdleCallback p_callback);
	void set_auto_accept_quit(bool p_enable) { auto_accept_quit = p_enable; }
	bool is_auto_accept_quit() const { return auto_accept_quit; }
	void set_quit_on_go_back(bool p_enable) { quit_on_go_back = p_enable; }
	bool is_quit_on_go_back() const { return quit_on_go_back; }

	// Pause.
	void set_pause(bool p_enabled);
	bool is_paused() const { return paused; }
	void set_physics_interpolation_enabled(bool p_enabled);
	static bool is_physics_interpolation_enabled() { return physics_interpolation_enabled; }
	bool _is_physics_interpolation_enabled_bind() const { return physics_interpolation_enabled; }
	void set_single_threaded_scene(bool p_enabled) { single_threaded_scene = p_enabled; }

	// Debug drawing: colours and width from the project, the shared collision material, and the
	// hints that have no effect at run time.
	Color get_debug_collisions_color() const { return debug_collisions_color; }
	Color get_debug_collision_contact_color() const { return debug_collision_contact_color; }
	Color get_debug_paths_color() const { return debug_paths_color; }
	float get_debug_paths_width() const { return debug_paths_width; }
	int get_collision_debug_contacts() const { return collision_debug_contacts; }
	Ref<StandardMaterial3D> get_debug_collision_material();
	void set_debug_collisions_hint(bool) {}
	bool is_debugging_collisions_hint() const { return false; }
	void set_debug_paths_hint(bool) {}
	bool is_debugging_paths_hint() const { return false; }
	void set_debug_navigation_hint(bool) {}
	bool is_debugging_navigation_hint() const { return false; }
	void set_edited_scene_root(Node *) {}
	Node *get_edited_scene_root() const { return nullptr; }

	// Accessibility. The mode is chosen at start-up: 0 auto (while a screen reader runs),
	// 1 always, 2 disabled.
	static void set_accessibility_mode(int p_mode) { accessibility_mode = p_mode; }
	static int get_accessibility_mode() { return accessibility_mode; }
	bool is_accessibility_supported() const;
	bool is_accessibility_enabled() const;
	void accessibility_notify_change(const Node *p_node, bool p_remove = false);
	void accessibility_request_full_update() { accessibility_force_update = true; }
	void _send_accessibility_updates(int p_window_id);
	int64_t get_accessibility_update_rate() const { return accessibility_update_rate; }

	// Multiplayer: the tree's own API and those installed for subtrees by path.
	void set_multiplayer(Ref<MultiplayerAPI> p_multiplayer, const NodePath &p_root_path = NodePath());
	Ref<MultiplayerAPI> get_multiplayer(const NodePath &p_for_path = NodePath()) const;
	void set_multiplayer_poll_enabled(bool p_enabled);
	bool is_multiplayer_poll_enabled() const { return multiplayer_poll; }

	// Groups.
	void call_group_flagsp(uint32_t p_call_flags, const StringName &p_group, const StringName &p_function, const Variant **p_args, int p_argcount);
	template <typename... VarArgs>
	void call_group_flags(uint32_t p_flags, const StringName &p_group, const StringName &p_function, VarArgs... p_args) {
		const Variant args[sizeof...(p_args) + 1] = { Variant(p_args)..., Variant() };
		const Variant *argptrs[sizeof...(p_args) + 1];
		for (uint32_t i = 0; i < sizeof...(p_args); i++) {
			argptrs[i] = &args[i];
		}
		call_group_flagsp(p_flags, p_group, p_function, sizeof...(p_args) == 0 ? nullptr : argptrs, int(sizeof...(p_args)));
	}
	template <typename... VarArgs>
	void call_group(const StringName &p_group, const StringName &p_function, VarArgs... p_args) {
		call_group_flags(GROUP_CALL_DEFAULT, p_group, p_function, p_args...);
	}
	void notify_group_flags(uint32_t p_call_flags, const StringName &p_group, int p_notification);
	void notify_group(const StringName &p_group, int p_notification) { notify_group_flags(GROUP_CALL_DEFAULT, p_group, p_notification); }
	void set_group_flags(uint32_t p_call_flags, const StringName &p_group, const String &p_name, const Variant &p_value);
	void set_group(const StringName &p_group, const String &p_name, const Variant &p_value) { set_group_flags(GROUP_CALL_DEFAULT, p_group, p_name, p_value); }
	Vector<Node *> get_group_nodes(const StringName &p_group);
	TypedArray<Node> get_nodes_in_group(const StringName &p_group);
	Node *get_first_node_in_group(const StringName &p_group);
	int get_node_count_in_group(const StringName &p_group) const;
	bool has_group(const StringName &p_identifier) const;
	void _flush_unique_group_calls();
	Variant _call_group(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	Variant _call_group_flags(const Variant **p_args, int p_argcount, Callable::CallError &r_error);

	// Input: delivers an event to the members of one of a viewport's input groups, last first,
	// until the viewport marks it handled.
	void _dispatch_group_input(const StringName &p_group, GroupInputKind p_kind, const Ref<InputEvent> &p_event, Viewport *p_viewport);

	// Timers, tweens, deletion.
	Ref<SceneTreeTimer> create_timer(double p_delay_sec, bool p_process_always = true, bool p_process_in_physics = false, bool p_ignore_time_scale = false);
	Ref<Tween> create_tween();
	// The tweens the tree runs, in the order it runs them.
	TypedArray<Tween> get_processed_tweens();
	void remove_processed_tween(const Ref<Tween> &p_tween);
	void queue_delete(Object *p_object);
	void run_timers(double p_delta, bool p_physics_frame);
	void run_tweens(double p_delta, bool p_physics_frame);
	void flush_deletion_queue();

	// Transform notifications: nodes link themselves here when their global transform changes.
	SelfList<Node>::List &get_transform_notify_list() { return transform_notify_list; }

	// The current scene and its replacement. A change takes the old scene out at once and adds
	// the new one at the next process frame (_flush_scene_change), deleting the old one then.
	Node *get_current_scene() const { return current_scene; }
	void set_current_scene(Node *p_scene);
	void add_current_scene(Node *p_node);
	Error change_scene_to_file(const String &p_path);
	Error change_scene_to_packed(const Ref<PackedScene> &p_scene);
	Error change_scene_to_node(Node *p_node);
	Error reload_current_scene();
	void unload_current_scene();
	void _flush_scene_change();

	SceneTree();
	~SceneTree() override;
};
