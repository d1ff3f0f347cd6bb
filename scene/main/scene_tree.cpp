// SceneTree: construction, the main-loop operations and the fixed order of work inside each
// physics step and frame, the hooks that nodes call, quitting, idle callbacks, pause, timers,
// tweens and the deletion queue. Groups and process groups are in scene_tree_groups.cpp.

#include "scene/main/scene_tree.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/input/input.h"
#include "core/io/image_loader.h"
#include "core/io/resource_loader.h"
#include "core/math/math_funcs.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/os/os.h"
#include "core/os/thread.h"
#include "scene/animation/tween.h"
#include "scene/main/multiplayer_api.h"
#include "scene/main/node_internal.h"
#include "scene/main/scene_tree_timer.h"
#include "scene/gui/control.h"
#include "scene/main/window.h"
#include "scene/resources/environment.h"
#include "scene/resources/material.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/image_texture.h"
#include "scene/resources/world_3d.h"
#include "servers/display/accessibility_server.h"
#include "servers/display/display_server.h"
#include "servers/physics_2d/physics_server_2d.h"
#include "servers/physics_3d/physics_server_3d.h"
#include "servers/rendering/rendering_server.h"

// The code that 2D and 3D nodes linked into the transform list expect from the flush.
static constexpr int TRANSFORM_CHANGED_NOTIFICATION = 2000;

// Holds the first tree constructed while no other is registered; further trees leave it alone, and
// the destructor clears it only when the dying tree is the registered one.
SceneTree *SceneTree::singleton = nullptr;
// With a screen reader feature present, 0 follows the reader's own state, 1 turns accessibility on
// regardless, and 2 makes it count as unsupported.
int SceneTree::accessibility_mode = 0;
// Both interpolation flags are static, so switching interpolation on one tree changes what every
// other tree reads as well.
bool SceneTree::physics_interpolation_enabled = false;
bool SceneTree::physics_interpolation_requested = false;
// A fixed table shared between trees. Entries from 0 up to idle_callback_count are filled, in the
// order in which they were added.
SceneTree::IdleCallback SceneTree::idle_callbacks[SceneTree::MAX_IDLE_CALLBACKS];
int SceneTree::idle_callback_count = 0;

namespace {
// Defines a setting (with its hint) when the project does not have it and reads its value.
Variant scene_tree_define(Variant::Type p_type, const char *p_key, const Variant &p_default, PropertyHint p_hint = PROPERTY_HINT_NONE, const String &p_hint_text = String(), bool p_basic = false) {
	return ProjectSettings::define_global_with_info(PropertyInfo(p_type, p_key, p_hint, p_hint_text), p_default, false, false, p_basic, false);
}

// Reads a setting that another part of the engine defines; until that part has defined it (a
// tree made before the servers registered their settings) the value the setting would default
// to stands, without a report.
Variant scene_tree_read(const char *p_key, const Variant &p_absent) {
	// The singleton is dereferenced without a check, so callers must first know that project
	// settings exist. The constructor does this with its `settings` flag.
	ProjectSettings *settings = ProjectSettings::get_singleton();
	return settings->has_setting(p_key) ? settings->get_setting_with_override(p_key) : p_absent;
}

// Options of an enum hint are numbered from 0, so a stored 2 means "4 Shadows" and a stored 4
// means "64 Shadows".
const char *const SCENE_TREE_QUADRANT_HINT = "Disabled,1 Shadow,4 Shadows,16 Shadows,64 Shadows,256 Shadows,1024 Shadows";
} // namespace

// Builds the root window and configures it, but does not put it into the tree: that waits for
// initialize(). Must run on the main thread, because set_multiplayer() refuses other threads and
// would leave `multiplayer` unset, while process() calls it without a null check.
SceneTree::SceneTree() {
	// The names are built once and kept, since the node hooks emit these signals for each node
	// that enters, leaves or is renamed.
	tree_changed_name = StringName("tree_changed");
	node_added_name = StringName("node_added");
	node_removed_name = StringName("node_removed");
	node_renamed_name = StringName("node_renamed");

	if (!singleton) {
		singleton = this;
	}

	// Without project settings (tools, tests of the tree alone) the defaults of the table stand.
	const bool settings = ProjectSettings::get_singleton() != nullptr;
	if (settings) {
		debug_collisions_color = scene_tree_define(Variant::COLOR, "debug/shapes/collision/shape_color", Color(0.0, 0.6, 0.7, 0.42));
		debug_collision_contact_color = scene_tree_define(Variant::COLOR, "debug/shapes/collision/contact_color", Color(1.0, 0.2, 0.1, 0.8));
		debug_paths_color = scene_tree_define(Variant::COLOR, "debug/shapes/paths/geometry_color", Color(0.1, 1.0, 0.7, 0.4));
		debug_paths_width = float(scene_tree_define(Variant::FLOAT, "debug/shapes/paths/geometry_width", 2.0, PROPERTY_HINT_RANGE, "0.01,10,0.001,or_greater"));
		collision_debug_contacts = int(scene_tree_define(Variant::INT, "debug/shapes/collision/max_contacts_displayed", 10000, PROPERTY_HINT_RANGE, "0,20000,1"));
		accessibility_update_rate = int64_t(scene_tree_read("accessibility/general/updates_per_second", 60));
		// The returned value is dropped on purpose: the call is made so that the setting exists,
		// and the tree itself has no use for it.
		scene_tree_define(Variant::BOOL, "debug/shapes/collision/draw_2d_outlines", true);
	}

	Math::randomize();

	root = memnew(Window);
	root->set_min_size(Size2i(64, 64));
	root->set_process_mode(Node::PROCESS_MODE_PAUSABLE);
	// The name has to be in place before set_multiplayer() below, which builds the path "/root"
	// from it.
	root->set_name("root");
	// The && keeps scene_tree_read() from being reached without project settings; auto translation
	// is then disabled on the root.
	const bool root_translates = settings && bool(scene_tree_read("internationalization/rendering/root_node_auto_translate", true));
	root->set_auto_translate_mode(root_translates ? Node::AUTO_TRANSLATE_MODE_ALWAYS : Node::AUTO_TRANSLATE_MODE_DISABLED);
	if (settings) {
		root->set_title(scene_tree_read("application/config/name", String()));
	}

	// _apply_root_settings() stores the fallback environment in this world without a null check,
	// so a world must exist before it is called.
	if (root->get_world_3d().is_null()) {
		root->set_world_3d(Ref<World3D>(memnew(World3D)));
	}
	root->set_as_audio_listener_3d(true);

	if (settings) {
		set_physics_interpolation_enabled(bool(scene_tree_define(Variant::BOOL, "physics/common/physics_interpolation", false)));
		// The jitter fix shifts the timing of physics ticks, which works against interpolating
		// evenly between them. It is set to 0 here at startup only;
		// set_physics_interpolation_enabled() does not touch it.
		if (physics_interpolation_enabled && Engine::get_singleton()) {
			Engine::get_singleton()->set_physics_jitter_fix(0);
		}
	}

	Ref<MultiplayerAPI> api = MultiplayerAPI::create_default_interface();
	if (api.is_null()) {
		// The named default class gave nothing: the tree polls its API every frame, so it keeps a
		// do-nothing one instead.
		WARN_MSG("The default multiplayer interface could not be created; using a plain MultiplayerAPIExtension instead.");
		api = Ref<MultiplayerAPI>(memnew(MultiplayerAPIExtension));
	}
	set_multiplayer(api);
	root->set_as_audio_listener_2d(true);
	current_scene = nullptr;

	if (settings) {
		_apply_root_settings();
	}

	root->connect("close_requested", callable_mp(this, &SceneTree::_close_requested));
	root->connect("go_back_requested", callable_mp(this, &SceneTree::_go_back_requested));
	root->connect("focus_entered", callable_mp(this, &SceneTree::_focus_entered));

	// The root group is a member of the tree and not a separate allocation, which is why the
	// destructor skips it when it drops the listed groups.
	process_group_list.push_back(&root_process_group);
}

// Copies the rendering and physics picking settings to the root window. Needs project settings,
// the root and its 3D world. A texture or environment that fails to load is reported and skipped,
// and the remaining settings still apply.
void SceneTree::_apply_root_settings() {
	root->set_msaa_2d(Viewport::MSAA(int(scene_tree_read("rendering/anti_aliasing/quality/msaa_2d", 0))));
	root->set_msaa_3d(Viewport::MSAA(int(scene_tree_read("rendering/anti_aliasing/quality/msaa_3d", 0))));
	root->set_transparent_background(bool(scene_tree_define(Variant::BOOL, "rendering/viewport/transparent_background", false)));

	const bool request_hdr = bool(scene_tree_read("display/window/hdr/request_hdr_output", false));
	// Without a display server there is no window to ask; the root viewport is still configured
	// below.
	if (DisplayServer::get_singleton()) {
		DisplayServer::get_singleton()->window_request_hdr_output(request_hdr, DisplayServerEnums::MAIN_WINDOW_ID);
	}
	const bool hdr_2d = bool(scene_tree_read("rendering/viewport/hdr_2d", false));
	if (request_hdr && !hdr_2d) {
		WARN_MSG("HDR 2D was automatically enabled because HDR output was requested in project settings. To avoid this warning, enable rendering/viewport/hdr_2d in the Project Settings.");
	}
	// HDR output needs a 2D buffer that can hold HDR values, so the output request wins over a
	// disabled hdr_2d. With request_hdr true and hdr_2d false, the warning is printed and the
	// result is true.
	root->set_use_hdr_2d(request_hdr || hdr_2d);

	root->set_screen_space_aa(Viewport::ScreenSpaceAA(int(scene_tree_define(Variant::INT, "rendering/anti_aliasing/quality/screen_space_aa", 0, PROPERTY_HINT_ENUM, "Disabled (Fastest),FXAA (Fast),SMAA (Average)", true))));
	root->set_use_taa(bool(scene_tree_define(Variant::BOOL, "rendering/anti_aliasing/quality/use_taa", false, PROPERTY_HINT_NONE, String(), true)));
	root->set_use_debanding(bool(scene_tree_read("rendering/anti_aliasing/quality/use_debanding", false)));
	root->set_use_occlusion_culling(bool(scene_tree_define(Variant::BOOL, "rendering/occlusion_culling/use_occlusion_culling", false)));
	root->set_mesh_lod_threshold(float(scene_tree_define(Variant::FLOAT, "rendering/mesh_lod/lod_change/threshold_pixels", 1.0, PROPERTY_HINT_RANGE, "0,1024,0.1")));
	root->set_snap_2d_transforms_to_pixel(bool(scene_tree_define(Variant::BOOL, "rendering/2d/snap/snap_2d_transforms_to_pixel", false, PROPERTY_HINT_NONE, String(), true)));
	root->set_snap_2d_vertices_to_pixel(bool(scene_tree_define(Variant::BOOL, "rendering/2d/snap/snap_2d_vertices_to_pixel", false)));

	const int vrs_mode = int(scene_tree_define(Variant::INT, "rendering/vrs/mode", 0, PROPERTY_HINT_ENUM, "Disabled,Texture,XR"));
	root->set_vrs_mode(vrs_mode);
	const String vrs_texture_path = String(scene_tree_define(Variant::STRING, "rendering/vrs/texture", String(), PROPERTY_HINT_FILE, "*.bmp,*.png,*.tga,*.webp")).strip_edges();
	// The image is loaded in mode 1 ("Texture" in the hint) alone. In the other modes a configured
	// path is ignored, and a path made of blanks was already reduced to an empty one by
	// strip_edges().
	if (vrs_mode == 1 && !vrs_texture_path.is_empty()) {
		Ref<Image> vrs_image;
		vrs_image.instantiate();
		const Error load_error = ImageLoader::load_image(vrs_texture_path, vrs_image);
		if (load_error) {
			ERROR_MSG("Non-existing or invalid VRS texture at '" + vrs_texture_path + "'.");
		} else {
			root->set_vrs_texture(ImageTexture::create_from_image(vrs_image));
		}
	}

	const int atlas_size = int(scene_tree_define(Variant::INT, "rendering/lights_and_shadows/positional_shadow/atlas_size", 4096, PROPERTY_HINT_RANGE, "256,16384"));
	scene_tree_define(Variant::INT, "rendering/lights_and_shadows/positional_shadow/atlas_size.mobile", 2048);
	const bool atlas_16_bits = bool(scene_tree_read("rendering/lights_and_shadows/positional_shadow/atlas_16_bits", true));
	// Indices into the options of SCENE_TREE_QUADRANT_HINT: 2, 2, 3 and 4 give 4, 4, 16 and 64
	// shadows for quadrants 0 to 3.
	const int quadrant_defaults[4] = { 2, 2, 3, 4 };
	int quadrants[4];
	for (int i = 0; i < 4; i++) {
		const String key = "rendering/lights_and_shadows/positional_shadow/atlas_quadrant_" + itos(i) + "_subdiv";
		// The key is assembled at run time, for example "atlas_quadrant_0_subdiv" at the end for i
		// = 0, so the definition goes straight to ProjectSettings instead of through
		// scene_tree_define(), which takes a C string.
		quadrants[i] = int(ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, key, PROPERTY_HINT_ENUM, SCENE_TREE_QUADRANT_HINT), quadrant_defaults[i], false, false, false, false));
	}
	root->set_positional_shadow_atlas_size(atlas_size);
	root->set_positional_shadow_atlas_16_bits(atlas_16_bits);
	for (int i = 0; i < 4; i++) {
		root->set_positional_shadow_atlas_quadrant_subdiv(i, Viewport::PositionalShadowAtlasQuadrantSubdiv(quadrants[i]));
	}

	root->set_sdf_oversize(Viewport::SDFOversize(int(scene_tree_define(Variant::INT, "rendering/2d/sdf/oversize", 1, PROPERTY_HINT_ENUM, "100%,120%,150%,200%"))));
	root->set_sdf_scale(Viewport::SDFScale(int(scene_tree_define(Variant::INT, "rendering/2d/sdf/scale", 1, PROPERTY_HINT_ENUM, "100%,50%,25%"))));

	List<String> extensions;
	ResourceLoader::get_recognized_extensions_for_type("Environment", &extensions);
	String environment_hint;
	for (const String &extension : extensions) {
		// The comma goes in front of each entry but the first: the extensions "tres" and "res"
		// would give "*.tres,*.res".
		environment_hint += (environment_hint.is_empty() ? "" : ",") + String("*.") + extension;
	}
	const String environment_path = String(scene_tree_define(Variant::STRING, "rendering/environment/defaults/default_environment", String(), PROPERTY_HINT_FILE, environment_hint)).strip_edges();
	if (!environment_path.is_empty()) {
		Ref<Environment> environment = ResourceLoader::load(environment_path, String(), ResourceLoader::CACHE_MODE_REUSE);
		if (environment.is_valid()) {
			root->get_world_3d()->set_fallback_environment(environment);
		} else {
			ERROR_MSG("Default Environment as specified in the project setting \"rendering/environment/defaults/default_environment\" could not be loaded.");
		}
	}

	root->set_physics_object_picking(bool(scene_tree_define(Variant::BOOL, "physics/common/enable_object_picking", true)));
}

// Also covers a tree that was never finalized: finalize() sets root to null, so the root branch
// runs only when that step did not happen.
SceneTree::~SceneTree() {
	// Scenes noted for an unfinished change are looked up by id, so one that was freed meanwhile
	// gives null and is skipped. They are deleted before the root, while the tree's members are
	// still alive.
	for (ObjectID *id : { &replaced_scene_id, &incoming_scene_id }) {
		if (Node *scene = ObjectDB::get_instance<Node>(*id)) {
			memdelete(scene);
		}
		*id = ObjectID();
	}
	if (root) {
		// The nodes leave the tree before they are destroyed, so their exit handling still runs
		// against a complete tree.
		root->_assign_tree(nullptr);
		root->_after_exit_tree_pass();
		memdelete(root);
		root = nullptr;
	}
	for (ProcessGroup *group : process_group_list) {
		if (group != &root_process_group) {
			_drop_process_group(group);
		}
	}
	process_group_list.clear();
	if (singleton == this) {
		singleton = nullptr;
	}
}

// ---- Root window handlers.

void SceneTree::_close_requested() {
	// With auto_accept_quit off the request has no effect here, and quitting is left to whoever
	// else listens to the window's signal.
	if (auto_accept_quit) {
		MutexLock lock(tree_mutex);
		quit_requested = true;
	}
}

void SceneTree::_go_back_requested() {
	if (quit_on_go_back) {
		MutexLock lock(tree_mutex);
		quit_requested = true;
	}
}

void SceneTree::_focus_entered() {
	// Releasing a mouse button held by touch emulation belongs here; the input singleton offers no
	// such operation yet.
}

// ---- Main-loop operations.

void SceneTree::initialize() {
	// Attaching the root is the last step, after the MainLoop base is initialized, because it
	// brings the nodes into the tree and can run their code.
	CHECK_NULL(root);
	MainLoop::initialize();
	root->_assign_tree(this);
}

void SceneTree::iteration_prepare() {
	if (physics_interpolation_enabled) {
		// Moves made since the previous tick must reach the server before it turns current
		// transforms into previous ones. Flushed later, they would be counted as movement of the
		// new tick.
		_flush_transform_notifications();
		// A physics tick begins: the server moves its current transforms to the previous ones.
		if (RenderingServer *rs = RenderingServer::get_singleton()) {
			rs->interpolation_tick();
		}
	}
}

// One physics tick. The order matters: nodes run first, then the calls they deferred, then timers
// and tweens, and deletions come near the end so that objects stay alive for the steps before. The
// return value tells the caller whether to stop; a quit asked for midway does not cut the tick
// short.
bool SceneTree::physics_process(double p_time) {
	frame_counter++;
	_flush_transform_notifications();
	if (MainLoop::physics_process(p_time)) {
		quit_requested = true;
	}
	// Stored before the signal and the process groups, so code that runs in this tick reads the
	// current step and not the last one.
	physics_process_time = p_time;
	emit_signal(SCENE_NAME("physics_frame"));
	call_group_flagsp(GROUP_CALL_DEFAULT, SCENE_NAME("_picking_viewports"), SCENE_NAME("_process_picking"), nullptr, 0);
	_run_process_groups(true);
	// Unique group calls go first, so that whatever they defer is still handled by the message
	// queue flush that follows, within the same tick.
	_flush_unique_group_calls();
	_flush_message_queue();
	run_timers(p_time, true);
	run_tweens(p_time, true);
	// Timers and tweens commonly move nodes. Their transform changes are delivered before queued
	// objects are deleted.
	_flush_transform_notifications();
	flush_deletion_queue();
	_call_idle_callbacks();
	return quit_requested;
}

void SceneTree::iteration_end() {
	if (physics_interpolation_enabled) {
		// Deletions and idle callbacks run after the last flush in physics_process(), so moves
		// made there are passed on here and still belong to the finished tick.
		_flush_transform_notifications();
	}
}

// One drawn frame, in nearly the same order as a physics tick, with network polling at the front
// and the scene change, accessibility and interpolation added. A base class that returns true sets
// the same flag as quit(), and the frame is still completed.
bool SceneTree::process(double p_time) {
	if (MainLoop::process(p_time)) {
		quit_requested = true;
	}
	process_time = p_time;
	// Polling precedes process_frame and the process groups, so data that arrived is seen by nodes
	// in this frame rather than the next. Disabling the poll stops the default API and the custom
	// ones alike.
	if (multiplayer_poll) {
		multiplayer->poll();
		for (KeyValue<NodePath, Ref<MultiplayerAPI>> &E : custom_multiplayers) {
			E.value->poll();
		}
	}
	emit_signal(SCENE_NAME("process_frame"));
	// Runs the calls deferred by polling and by process_frame handlers before the nodes process,
	// and the transform flush then delivers the moves those calls made.
	_flush_message_queue();
	_flush_transform_notifications();
	_run_process_groups(false);
	_flush_unique_group_calls();
	_flush_message_queue();
	_flush_transform_notifications();
	// The scene is swapped after the process groups and the deferred calls have finished, so no
	// node of the old scene is in the middle of its process step. Timers and tweens below already
	// run with the change made.
	if (incoming_scene_id.is_valid()) {
		_flush_scene_change();
	}
	run_timers(p_time, false);
	run_tweens(p_time, false);
	_flush_transform_notifications();
	// Objects queued by nodes, timers or tweens in this frame are deleted in this frame. Ones
	// queued by the idle callbacks further down wait for the next flush.
	flush_deletion_queue();
	_accessibility_update();
	_call_idle_callbacks();
	if (physics_interpolation_enabled) {
		// A frame is about to be drawn between the last two physics ticks.
		if (RenderingServer *rs = RenderingServer::get_singleton()) {
			rs->interpolation_pre_draw(true);
		}
	}
	return quit_requested;
}

// Empties the queues while the nodes are still in the tree, then takes the root down, then lets go
// of timers and tweens.
void SceneTree::finalize() {
	flush_deletion_queue();
	_flush_unique_group_calls();
	if (root) {
		root->_assign_tree(nullptr);
		root->_after_exit_tree_pass();
		memdelete(root);
		root = nullptr;
		// Leaving the tree and destroying nodes can queue further objects, so the queue is emptied
		// a second time.
		flush_deletion_queue();
	}
	MainLoop::finalize();

	MutexLock lock(tree_mutex);
	for (Ref<SceneTreeTimer> &timer : timers) {
		// Outside code may still hold a reference to the timer. Cutting its connections keeps it
		// from calling handlers after the tree has shut down.
		timer->disconnect_all();
	}
	timers.clear();
	for (Ref<Tween> &tween : tweens) {
		tween->discard();
	}
	tweens.clear();
}

void SceneTree::_flush_message_queue() {
	CallQueue *queue = MessageQueue::get_singleton();
	if (queue) {
		queue->flush();
	}
}

void SceneTree::_flush_transform_notifications() {
	// Held while the handlers run. A handler that calls back into a locking method such as
	// create_timer() takes the same mutex again on this thread, so the mutex has to be recursive;
	// other threads wait.
	MutexLock lock(tree_mutex);
	// Take the whole list first: a node linked by a handler waits for the next flush, and a node
	// freed during the walk unlinks itself from the taken list, so no freed link is touched.
	SelfList<Node>::List taken;
	while (SelfList<Node> *link = transform_notify_list.first()) {
		transform_notify_list.remove(link);
		taken.add_last(link);
	}
	while (SelfList<Node> *link = taken.first()) {
		// Unlinked before the handler is called, so a handler that moves the node again can link
		// it anew for the next flush.
		taken.remove(link);
		link->self()->notification(TRANSFORM_CHANGED_NOTIFICATION);
	}
}

void SceneTree::_call_idle_callbacks() {
	// The count is read again on each pass, so a callback added by a running callback is called in
	// the same round.
	for (int i = 0; i < idle_callback_count; i++) {
		idle_callbacks[i]();
	}
}

void SceneTree::add_idle_callback(IdleCallback p_callback) {
	// A full table refuses the new callback and keeps the ones it has, so the write below stays
	// inside the array.
	CHECK_FAIL(idle_callback_count >= MAX_IDLE_CALLBACKS);
	idle_callbacks[idle_callback_count++] = p_callback;
}

// Does not stop anything at once: it stores the exit code and raises a flag, which
// physics_process() and process() return at their end. A later call replaces the exit code.
void SceneTree::quit(int p_exit_code) {
	MutexLock lock(tree_mutex);
	if (OS::get_singleton()) {
		OS::get_singleton()->set_exit_code(p_exit_code);
	}
	quit_requested = true;
}

void SceneTree::_notification(int p_notification) {
	// Only the range of system and application notifications goes on to the nodes. Others, such as
	// those of the object's own life cycle, can arrive before the root exists or after it is gone.
	if (!root || p_notification < NOTIFICATION_OS_MEMORY_WARNING || p_notification > NOTIFICATION_APPLICATION_PIP_MODE_EXITED) {
		return;
	}
	switch (p_notification) {
		// Stops here and is not passed on to the nodes.
		case NOTIFICATION_TEXT_SERVER_CHANGED:
			break;
		case NOTIFICATION_APPLICATION_FOCUS_IN:
		case NOTIFICATION_APPLICATION_FOCUS_OUT:
			// The input state is updated before the nodes are told, so a node that asks about keys
			// in its focus handler already sees the new state. Without an input singleton the
			// nodes are still notified.
			if (Input *input = Input::get_singleton()) {
				input->set_application_focused(p_notification == NOTIFICATION_APPLICATION_FOCUS_IN);
				// Keys and buttons held when the application lost the focus would never see
				// their release: drop them (nothing happens while the application is focused).
				input->release_held_input();
			}
			root->propagate_notification(p_notification);
			break;
		default:
			root->propagate_notification(p_notification);
			break;
	}
}

// ---- Hooks that nodes call.

void SceneTree::node_added(Node *p_node) {
	emit_signal(node_added_name, p_node);
}

void SceneTree::node_removed(Node *p_node) {
	// Cleared before the signal, so a handler that asks for the current scene does not get the
	// node that is leaving.
	if (current_scene == p_node) {
		current_scene = nullptr;
	}
	emit_signal(node_removed_name, p_node);
	MutexLock lock(tree_mutex);
	// Recorded only while a group call is running, so that the call can tell which nodes have left
	// since it began. The check is on a depth because group calls can nest.
	if (group_call_depth > 0) {
		removed_during_group_call.insert(p_node);
	}
}

void SceneTree::node_renamed(Node *p_node) {
	emit_signal(node_renamed_name, p_node);
}

void SceneTree::tree_changed() {
	emit_signal(tree_changed_name);
}

// ---- Pause and interpolation.

void SceneTree::set_pause(bool p_enabled) {
	CHECK_FAIL_MSG(!Thread::is_main_thread(), "Pause can only be set from the main thread.");
	// Setting the same state again does nothing, so nodes do not get a second pause notification
	// without an unpause between.
	if (p_enabled == paused) {
		return;
	}
	// The flag changes before the servers and nodes are told, so a notified node that reads
	// is_paused() gets the new value.
	paused = p_enabled;
	if (PhysicsServer3D::get_singleton()) {
		PhysicsServer3D::get_singleton()->set_active(!p_enabled);
	}
	if (PhysicsServer2D::get_singleton()) {
		PhysicsServer2D::get_singleton()->set_active(!p_enabled);
	}
	if (root) {
		root->_propagate_pause_notification(p_enabled);
	}
}

void SceneTree::set_physics_interpolation_enabled(bool p_enabled) {
	// Stored ahead of the early return, so it reflects the latest request even when the effective
	// state stays as it was.
	physics_interpolation_requested = p_enabled;
	if (p_enabled == physics_interpolation_enabled) {
		return;
	}
	physics_interpolation_enabled = p_enabled;
	if (RenderingServer *rs = RenderingServer::get_singleton()) {
		rs->set_physics_interpolation_enabled(p_enabled);
	}
	if (root) {
		// Nodes restart from their present transforms; otherwise the first interpolated frame
		// could blend from a stale previous one.
		root->reset_physics_interpolation();
	}
}

// ---- Timers, tweens and deferred deletion.

Ref<SceneTreeTimer> SceneTree::create_timer(double p_delay_sec, bool p_process_always, bool p_process_in_physics, bool p_ignore_time_scale) {
	MutexLock lock(tree_mutex);
	Ref<SceneTreeTimer> timer;
	timer.instantiate();
	timer->set_time_left(p_delay_sec);
	timer->set_process_always(p_process_always);
	timer->set_process_in_physics(p_process_in_physics);
	timer->set_ignore_time_scale(p_ignore_time_scale);
	// The list holds its own reference, so the timer keeps running when the caller drops the
	// returned one. From a timeout handler, the new entry is first stepped in a later pass.
	timers.push_back(timer);
	return timer;
}

Ref<Tween> SceneTree::create_tween() {
	MutexLock lock(tree_mutex);
	Ref<Tween> tween(memnew(Tween(this)));
	tweens.push_back(tween);
	return tween;
}

void SceneTree::remove_processed_tween(const Ref<Tween> &p_tween) {
	MutexLock lock(tree_mutex);
	// Searched from the back because create_tween() appends there, which finds recent tweens
	// soonest. A tween that is not listed is silently ignored.
	for (List<Ref<Tween>>::Element *E = tweens.back(); E; E = E->prev()) {
		if (E->get() == p_tween) {
			tweens.erase(E);
			return;
		}
	}
}

static double scene_tree_unscaled_step() {
	// Without an engine the step is 0, so timers and tweens that ignore the time scale stand
	// still.
	return Engine::get_singleton() ? Engine::get_singleton()->get_process_step() : 0.0;
}

// Steps the timers that belong to the given kind of frame. Physics and process frames share one
// list, and each timer says which of the two it counts in.
void SceneTree::run_timers(double p_delta, bool p_physics_frame) {
	MutexLock lock(tree_mutex);
	const double unscaled = scene_tree_unscaled_step();
	// The walk ends at the entry that was last when it began. Otherwise a zero-delay timer whose
	// handler creates another zero-delay timer would keep the pass going forever.
	List<Ref<SceneTreeTimer>>::Element *last = timers.back();
	List<Ref<SceneTreeTimer>>::Element *E = timers.front();
	// The list keeps every entry alive while it is listed; a handler may only append.
	while (E) {
		List<Ref<SceneTreeTimer>>::Element *next = E->next();
		// Decided up front, because E may be erased below and could not be compared afterwards.
		const bool is_last = E == last;
		// A reference of its own keeps the timer alive after its list entry is erased.
		Ref<SceneTreeTimer> timer = E->get();
		if (!((paused && !timer->is_process_always()) || timer->is_process_in_physics() != p_physics_frame)) {
			double time_left = timer->_get_raw_time_left();
			// The clamp makes negative delays behave like 0, so such a timer fires on its first
			// eligible step. With 0.05 s left and steps of 0.02 s the rest is 0.03, 0.01 and then
			// -0.01, which fires on the third step.
			time_left = MAX(time_left, 0.0) - (timer->is_ignoring_time_scale() ? unscaled : p_delta);
			timer->set_time_left(time_left);
			if (time_left <= 0) {
				timer->emit_signal(SCENE_NAME("timeout"));
				// The handler may have appended entries after this one; the successor is read
				// again after it ran.
				next = E->next();
				timers.erase(E);
			}
		}
		if (is_last) {
			break;
		}
		E = next;
	}
}

void SceneTree::run_tweens(double p_delta, bool p_physics_frame) {
	MutexLock lock(tree_mutex);
	const double unscaled = scene_tree_unscaled_step();
	// A tween callback may unlink other entries (a sub-tween is handed to its outer tween), so the
	// walk goes over a snapshot of the entries and skips those no longer listed.
	LocalVector<Ref<Tween>> snapshot;
	for (const Ref<Tween> &tween : tweens) {
		snapshot.push_back(tween);
	}
	for (Ref<Tween> &tween : snapshot) {
		// The list is searched for each snapshot entry, so the cost grows with the square of the
		// number of tweens.
		List<Ref<Tween>>::Element *E = tweens.find(tween);
		if (!E) {
			continue;
		}
		// Paused tweens and those of the other frame kind keep their place in the list and are not
		// advanced.
		if (!tween->may_process(paused) || (tween->get_process_mode() == Tween::TWEEN_PROCESS_PHYSICS) != p_physics_frame) {
			continue;
		}
		// A false result means the tween has finished; it is then discarded and unlinked.
		if (!tween->step(tween->is_ignoring_time_scale() ? unscaled : p_delta)) {
			tween->discard();
			// Looked up again because the step or the discard may already have removed the entry,
			// which would leave the earlier E pointing at a freed element.
			E = tweens.find(tween);
			if (E) {
				tweens.erase(E);
			}
		}
	}
}

void SceneTree::queue_delete(Object *p_object) {
	MutexLock lock(tree_mutex);
	NODE_CHECK_REQUIRED(p_object, "object");
	p_object->_set_queued_for_deletion(true);
	// The id is stored and not the pointer, so an object freed by other means before the flush, or
	// queued twice, is found to be gone instead of being deleted again.
	deletion_queue.push_back(p_object->get_instance_id());
}

void SceneTree::flush_deletion_queue() {
	MutexLock lock(tree_mutex);
	// The front is read anew each time, so objects queued by a destructor during the loop are
	// deleted in the same flush.
	while (List<ObjectID>::Element *E = deletion_queue.front()) {
		// Null when the object is already gone, for example a child node that was deleted along
		// with its queued parent.
		Object *object = ObjectDB::get_instance(E->get());
		if (object) {
			memdelete(object);
		}
		deletion_queue.pop_front();
	}
}

// ---- Registration.

void SceneTree::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("get_root", &SceneTree::get_root);
	ClassDB::bind_method("has_group", &SceneTree::has_group);
	ClassDB::bind_method("is_accessibility_enabled", &SceneTree::is_accessibility_enabled);
	ClassDB::bind_method("is_accessibility_supported", &SceneTree::is_accessibility_supported);
	ClassDB::bind_method("is_auto_accept_quit", &SceneTree::is_auto_accept_quit);
	ClassDB::bind_method("set_auto_accept_quit", &SceneTree::set_auto_accept_quit);
	ClassDB::bind_method("is_quit_on_go_back", &SceneTree::is_quit_on_go_back);
	ClassDB::bind_method("set_quit_on_go_back", &SceneTree::set_quit_on_go_back);
	ClassDB::bind_method("set_debug_collisions_hint", &SceneTree::set_debug_collisions_hint);
	ClassDB::bind_method("is_debugging_collisions_hint", &SceneTree::is_debugging_collisions_hint);
	ClassDB::bind_method("set_debug_paths_hint", &SceneTree::set_debug_paths_hint);
	ClassDB::bind_method("is_debugging_paths_hint", &SceneTree::is_debugging_paths_hint);
	ClassDB::bind_method("set_debug_navigation_hint", &SceneTree::set_debug_navigation_hint);
	ClassDB::bind_method("is_debugging_navigation_hint", &SceneTree::is_debugging_navigation_hint);
	ClassDB::bind_method("set_edited_scene_root", &SceneTree::set_edited_scene_root);
	ClassDB::bind_method("get_edited_scene_root", &SceneTree::get_edited_scene_root);
	ClassDB::bind_method("set_pause", &SceneTree::set_pause);
	ClassDB::bind_method("is_paused", &SceneTree::is_paused);
	// Defaults fill the trailing parameters: a script that passes just the delay gets a timer that
	// runs during pause, counts in process frames and follows the time scale.
	ClassDB::bind_method("create_timer", &SceneTree::create_timer, true, false, false);
	ClassDB::bind_method("create_tween", &SceneTree::create_tween);
	ClassDB::bind_method("get_processed_tweens", &SceneTree::get_processed_tweens);
	ClassDB::bind_method("get_node_count", &SceneTree::get_node_count);
	ClassDB::bind_method("get_frame", &SceneTree::get_frame);
	ClassDB::bind_method("quit", &SceneTree::quit, 0);
	ClassDB::bind_method("set_physics_interpolation_enabled", &SceneTree::set_physics_interpolation_enabled);
	ClassDB::bind_method("is_physics_interpolation_enabled", &SceneTree::_is_physics_interpolation_enabled_bind);
	ClassDB::bind_method("queue_delete", &SceneTree::queue_delete);
	// Arguments after the three described ones are passed through to the called method, so they
	// are not listed here.
	ClassDB::bind_vararg_method<SceneTree>("call_group_flags", &SceneTree::_call_group_flags, MethodInfo("call_group_flags", PropertyInfo(Variant::INT, "flags"), PropertyInfo(Variant::STRING_NAME, "group"), PropertyInfo(Variant::STRING_NAME, "method")));
	ClassDB::bind_method("notify_group_flags", &SceneTree::notify_group_flags);
	ClassDB::bind_method("set_group_flags", &SceneTree::set_group_flags);
	ClassDB::bind_vararg_method<SceneTree>("call_group", &SceneTree::_call_group, MethodInfo("call_group", PropertyInfo(Variant::STRING_NAME, "group"), PropertyInfo(Variant::STRING_NAME, "method")));
	ClassDB::bind_method("notify_group", &SceneTree::notify_group);
	ClassDB::bind_method("set_group", &SceneTree::set_group);
	ClassDB::bind_method("get_nodes_in_group", &SceneTree::get_nodes_in_group);
	ClassDB::bind_method("get_first_node_in_group", &SceneTree::get_first_node_in_group);
	ClassDB::bind_method("get_node_count_in_group", &SceneTree::get_node_count_in_group);
	ClassDB::bind_method("set_current_scene", &SceneTree::set_current_scene);
	ClassDB::bind_method("get_current_scene", &SceneTree::get_current_scene);
	ClassDB::bind_method("change_scene_to_file", &SceneTree::change_scene_to_file);
	ClassDB::bind_method("change_scene_to_packed", &SceneTree::change_scene_to_packed);
	ClassDB::bind_method("change_scene_to_node", &SceneTree::change_scene_to_node);
	ClassDB::bind_method("reload_current_scene", &SceneTree::reload_current_scene);
	ClassDB::bind_method("unload_current_scene", &SceneTree::unload_current_scene);
	ClassDB::bind_method("set_multiplayer", &SceneTree::set_multiplayer, NodePath());
	ClassDB::bind_method("get_multiplayer", &SceneTree::get_multiplayer, NodePath());
	ClassDB::bind_method("set_multiplayer_poll_enabled", &SceneTree::set_multiplayer_poll_enabled);
	ClassDB::bind_method("is_multiplayer_poll_enabled", &SceneTree::is_multiplayer_poll_enabled);

	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "auto_accept_quit"), "set_auto_accept_quit", "is_auto_accept_quit");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "quit_on_go_back"), "set_quit_on_go_back", "is_quit_on_go_back");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "debug_collisions_hint"), "set_debug_collisions_hint", "is_debugging_collisions_hint");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "debug_paths_hint"), "set_debug_paths_hint", "is_debugging_paths_hint");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "debug_navigation_hint"), "set_debug_navigation_hint", "is_debugging_navigation_hint");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "paused"), "set_pause", "is_paused");
	// The scene properties have no usage flags, so scripts can use them but they are neither
	// stored nor shown in the inspector.
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "edited_scene_root", PROPERTY_HINT_RESOURCE_TYPE, "Node", PROPERTY_USAGE_NONE), "set_edited_scene_root", "get_edited_scene_root");
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "current_scene", PROPERTY_HINT_RESOURCE_TYPE, "Node", PROPERTY_USAGE_NONE), "set_current_scene", "get_current_scene");
	// An empty setter name makes the property read-only.
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "root", PROPERTY_HINT_RESOURCE_TYPE, "Node", PROPERTY_USAGE_NONE), "", "get_root");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "multiplayer_poll"), "set_multiplayer_poll_enabled", "is_multiplayer_poll_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "physics_interpolation"), "set_physics_interpolation_enabled", "is_physics_interpolation_enabled");

	const PropertyInfo node_argument(Variant::OBJECT, "node", PROPERTY_HINT_RESOURCE_TYPE, "Node");
	ClassDB::add_signal(cls, MethodInfo("tree_changed"));
	ClassDB::add_signal(cls, MethodInfo("scene_changed"));
	ClassDB::add_signal(cls, MethodInfo("tree_process_mode_changed"));
	ClassDB::add_signal(cls, MethodInfo("node_added", node_argument));
	ClassDB::add_signal(cls, MethodInfo("node_removed", node_argument));
	ClassDB::add_signal(cls, MethodInfo("node_renamed", node_argument));
	ClassDB::add_signal(cls, MethodInfo("node_configuration_warning_changed", node_argument));
	ClassDB::add_signal(cls, MethodInfo("process_frame"));
	ClassDB::add_signal(cls, MethodInfo("physics_frame"));

	const StringName flags = "GroupCallFlags";
	ClassDB::bind_integer_constant(cls, flags, "GROUP_CALL_DEFAULT", GROUP_CALL_DEFAULT);
	ClassDB::bind_integer_constant(cls, flags, "GROUP_CALL_REVERSE", GROUP_CALL_REVERSE);
	ClassDB::bind_integer_constant(cls, flags, "GROUP_CALL_DEFERRED", GROUP_CALL_DEFERRED);
	ClassDB::bind_integer_constant(cls, flags, "GROUP_CALL_UNIQUE", GROUP_CALL_UNIQUE);
}

// Returns an array of its own, so a caller can change it, or let tweens finish while walking it,
// without affecting the tree's list.
TypedArray<Tween> SceneTree::get_processed_tweens() {
	MutexLock lock(tree_mutex);
	TypedArray<Tween> result;
	result.resize(tweens.size());
	int i = 0;
	for (const Ref<Tween> &tween : tweens) {
		result[i++] = tween;
	}
	return result;
}

// ---- Multiplayer.

// Whether p_prefix names p_path or one of its ancestors (its names lead p_path's).
static bool scene_tree_path_leads(const NodePath &p_prefix, const NodePath &p_path) {
	if (p_prefix.get_name_count() > p_path.get_name_count()) {
		return false;
	}
	// Compares whole names and not characters: "/root/a" leads "/root/a/b" but not "/root/ab". A
	// path also leads itself.
	for (int i = 0; i < p_prefix.get_name_count(); i++) {
		if (p_prefix.get_name(i) != p_path.get_name(i)) {
			return false;
		}
	}
	return true;
}

// An empty path sets the default API, which must not be null. For any other path a valid API adds
// or replaces the entry and null removes it. The old API is told to let go of the path before the
// new one is given it.
void SceneTree::set_multiplayer(Ref<MultiplayerAPI> p_multiplayer, const NodePath &p_root_path) {
	CHECK_FAIL_MSG(!Thread::is_main_thread(), "Multiplayer can only be manipulated from the main thread.");
	if (p_root_path.is_empty()) {
		CHECK_FAIL(p_multiplayer.is_null());
		// Falls back to the name "root" when there is no root window, so the API still gets the
		// path "/root".
		const NodePath root_path("/" + String(root ? root->get_name() : StringName("root")));
		if (multiplayer.is_valid()) {
			multiplayer->object_configuration_remove(nullptr, root_path);
		}
		multiplayer = p_multiplayer;
		multiplayer->object_configuration_add(nullptr, root_path);
		return;
	}
	if (Ref<MultiplayerAPI> *existing = custom_multiplayers.getptr(p_root_path)) {
		(*existing)->object_configuration_remove(nullptr, p_root_path);
		if (p_multiplayer.is_valid()) {
			*existing = p_multiplayer;
			p_multiplayer->object_configuration_add(nullptr, p_root_path);
		} else {
			custom_multiplayers.erase(p_root_path);
		}
		return;
	}
	// Null for a path that has no entry: there is nothing to remove.
	if (p_multiplayer.is_null()) {
		return;
	}
	for (const KeyValue<NodePath, Ref<MultiplayerAPI>> &E : custom_multiplayers) {
		// With "/root/a" registered, "/root/a/b" is refused because nodes below it would match
		// both entries, while "/root/b" is accepted. An equal path does not get this far, as it
		// was replaced above.
		const bool valid = scene_tree_path_leads(E.key, p_root_path);
		CHECK_FAIL_MSG(valid, "Multiplayer is already configured for a parent of this path: '" + String(p_root_path) + "' in '" + String(E.key) + "'.");
	}
	custom_multiplayers.insert(p_root_path, p_multiplayer);
	p_multiplayer->object_configuration_add(nullptr, p_root_path);
}

Ref<MultiplayerAPI> SceneTree::get_multiplayer(const NodePath &p_for_path) const {
	CHECK_FAIL_V_MSG(!Thread::is_main_thread(), Ref<MultiplayerAPI>(), "Multiplayer can only be manipulated from the main thread.");
	if (p_for_path.is_empty()) {
		return multiplayer;
	}
	// The first entry whose names lead the path wins. With "/root/a" registered, "/root/a/b/c"
	// gets that entry's API and "/root/b" falls through to the default one.
	for (const KeyValue<NodePath, Ref<MultiplayerAPI>> &E : custom_multiplayers) {
		if (scene_tree_path_leads(E.key, p_for_path)) {
			return E.value;
		}
	}
	return multiplayer;
}

void SceneTree::set_multiplayer_poll_enabled(bool p_enabled) {
	CHECK_FAIL_MSG(!Thread::is_main_thread(), "Multiplayer can only be manipulated from the main thread.");
	multiplayer_poll = p_enabled;
}

// ---- Accessibility.

bool SceneTree::is_accessibility_supported() const {
	DisplayServer *ds = DisplayServer::get_singleton();
	return ds && ds->has_feature(DisplayServerEnums::FEATURE_ACCESSIBILITY_SCREEN_READER) && accessibility_mode != 2;
}

bool SceneTree::is_accessibility_enabled() const {
	DisplayServer *ds = DisplayServer::get_singleton();
	if (!ds || !ds->has_feature(DisplayServerEnums::FEATURE_ACCESSIBILITY_SCREEN_READER)) {
		return false;
	}
	// In mode 0 the display server's answer has to be exactly 1; any other answer leaves
	// accessibility off.
	return accessibility_mode == 1 || (accessibility_mode == 0 && ds->accessibility_screen_reader_active() == 1);
}

// Queues a node once however often it changes between updates. The map serves as a set of instance
// ids, so a node freed before the update is simply not found instead of leaving a dangling
// pointer.
void SceneTree::accessibility_notify_change(const Node *p_node, bool p_remove) {
	if (!p_node) {
		return;
	}
	const uint64_t id = uint64_t(p_node->get_instance_id());
	if (p_remove) {
		accessibility_change_queue.erase(id);
	} else if (!accessibility_change_queue.has(id)) {
		accessibility_change_queue.insert(id, true);
	}
}

void SceneTree::_accessibility_update() {
	if (!is_accessibility_enabled() || !AccessibilityServer::get_singleton() || !OS::get_singleton()) {
		return;
	}
	const uint64_t now = OS::get_singleton()->get_ticks_msec();
	// The rate comes from a project setting that a project may set to 0 or below: an update
	// interval is only defined for at least one update per second.
	const uint64_t rate = uint64_t(MAX(accessibility_update_rate, int64_t(1)));
	// Integer division sets the interval in milliseconds: a rate of 60 gives 16, and rates above
	// 1000 give 0, which updates on each frame. A forced update skips the wait and restarts the
	// interval.
	if (accessibility_force_update || now - accessibility_last_update >= 1000 / rate) {
		accessibility_force_update = false;
		accessibility_last_update = now;
		AccessibilityServer::get_singleton()->update_if_active(callable_mp(this, &SceneTree::_send_accessibility_updates));
	}
}

// Called by the accessibility server for one window. Notifies the changed nodes hosted by that
// window, then reports which element has the focus.
void SceneTree::_send_accessibility_updates(int p_window_id) {
	LocalVector<uint64_t> handled;
	LocalVector<uint64_t> queued;
	for (const KeyValue<uint64_t, bool> &E : accessibility_change_queue) {
		// The ids are copied first, because a node's handler may call
		// accessibility_notify_change() and alter the map during the walk.
		queued.push_back(E.key);
	}
	for (uint64_t id : queued) {
		Node *node = ObjectDB::get_instance<Node>(ObjectID(id));
		Window *host = node ? node->get_first_non_popup_window() : nullptr;
		Window *window = node ? node->get_window() : nullptr;
		// Nodes that are freed, outside a window or in a hidden window have nothing to report, so
		// their entries are dropped rather than kept waiting.
		if (!node || !host || !window || !window->is_visible()) {
			handled.push_back(id);
			continue;
		}
		// Compared with the first window that is not a popup, so nodes inside a popup are updated
		// together with the window it belongs to. Nodes of other windows stay queued for the call
		// with their window's id.
		if (host->get_window_id() == p_window_id) {
			node->notification(Node::NOTIFICATION_ACCESSIBILITY_UPDATE);
			handled.push_back(id);
		}
	}

	DisplayServer *ds = DisplayServer::get_singleton();
	Window *target = ds ? ObjectDB::get_instance<Window>(ds->window_get_attached_instance_id(p_window_id)) : nullptr;
	if (target) {
		// The focus is narrowed step by step: from the native window to the focused window inside
		// it, then to the active popup.
		if (Window *focused = target->get_focused_window()) {
			target = focused;
		}
		const int32_t popup_id = ds->window_get_active_popup();
		if (popup_id != -1) {
			Window *popup = ObjectDB::get_instance<Window>(ds->window_get_attached_instance_id(popup_id));
			// A popup that belongs to a different window must not take the focus from this one.
			if (popup && target->is_ancestor_of(popup)) {
				target = popup;
			}
		}
		Control *focus_owner = target->gui_get_focus_owner();
		// When no control has the focus, the window itself is asked for its element.
		const Node *asked = focus_owner ? static_cast<const Node *>(focus_owner) : target;
		AccessibilityServer::get_singleton()->update_set_focus(asked->query_focused_accessibility_element());
	}
	for (uint64_t id : handled) {
		// Erased after both walks; ids that were not handled remain in the queue.
		accessibility_change_queue.erase(id);
	}
}

// ---- Debug drawing.

Ref<StandardMaterial3D> SceneTree::get_debug_collision_material() {
	MutexLock lock(tree_mutex);
	if (collision_material.is_valid()) {
		return collision_material;
	}
	Ref<StandardMaterial3D> material;
	material.instantiate();
	material->set_shading_mode(BaseMaterial3D::SHADING_MODE_UNSHADED);
	material->set_transparency(BaseMaterial3D::TRANSPARENCY_ALPHA);
	// Transparent materials with a higher priority are drawn after this one, so debug shapes stay
	// behind them.
	material->set_render_priority(-127);
	material->set_cull_mode(BaseMaterial3D::CULL_BACK);
	material->set_flag(BaseMaterial3D::FLAG_SRGB_VERTEX_COLOR, true);
	// The colour comes from the vertices, so shapes in different colours can share this single
	// material.
	material->set_flag(BaseMaterial3D::FLAG_ALBEDO_FROM_VERTEX_COLOR, true);
	material->set_flag(BaseMaterial3D::FLAG_DISABLE_FOG, true);
	collision_material = material;
	return collision_material;
}
