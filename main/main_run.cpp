// The game start (main loop, autoloads, main scene), one frame of the main loop, the run loop that
// alternates display events with frames, and shutdown in its fixed order. Main thread only.

#include "main/main.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/crypto/crypto.h"
#include "core/debugger/engine_debugger.h"
#include "core/extension/qzextension_manager.h"
#include "core/input/input.h"
#include "core/input/input_map.h"
#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/io/file_access_pack.h"
#include "core/io/image_loader.h"
#include "core/io/resource.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/io/resource_uid.h"
#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/object/script_language.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/main_loop.h"
#include "core/os/os.h"
#include "core/os/thread.h"
#include "core/string/print_string.h"
#include "core/string/translation_server.h"
#include "drivers/register_core_driver_types.h"
#include "main/main_state.h"
#include "main/performance.h"
#include "scene/main/scene_tree.h"
#include "scene/main/window.h"
#include "scene/property_list_helper.h"
#include "scene/register_scene_types.h"
#include "scene/resources/packed_scene.h"
#include "scene/theme/theme_db.h"
#include "servers/audio/audio_server.h"
#include "servers/camera/camera_server.h"
#include "servers/display/accessibility_server.h"
#include "servers/display/display_server.h"
#include "servers/movie_writer/movie_writer.h"
#include "servers/navigation_2d/navigation_server_2d.h"
#include "servers/navigation_3d/navigation_server_3d.h"
#include "servers/physics_2d/physics_server_2d.h"
#include "servers/physics_2d/physics_server_2d_manager.h"
#include "servers/physics_3d/physics_server_3d.h"
#include "servers/physics_3d/physics_server_3d_manager.h"
#include "servers/register_server_types.h"
#include "servers/rendering/rendering_server.h"
#include "servers/text/text_server.h"
#include "servers/text/text_server_manager.h"
#include "servers/xr/xr_server.h"

#include "main/boot_images.gen.h"

#include <iterator>

// Carries the program from a finished setup to its end. start() creates the main loop object,
// hands it to the OS and, if it is a scene tree, fills it with autoloads, window settings and the
// main scene; run_main_loop() then repeats iteration() until that returns true, and cleanup()
// takes everything down. They share the main_state objects: the parsed options, the server
// pointers, the frame timing and the per-second counters in `run`, which cleanup() resets to their
// defaults. start() refuses to work unless start_success is set, and so does cleanup() unless it
// is forced.
void unregister_platform_apis();

using namespace main_state;

namespace {

const char *const path_override_sentence = "Build with `disable_path_overrides=no` to allow path overrides.";

// ---- Game start.

// The autoloads of the project, in list order: all created first, then all added to the root,
// so that every autoload exists before any of them is ready. A failing entry is skipped.
void load_autoloads(SceneTree *p_tree) {
	StageScope stage("Startup", "Load Autoloads");
	const HashMap<StringName, ProjectSettings::AutoloadInfo> &autoloads = ProjectSettings::get_singleton()->get_autoloads();
	for (const KeyValue<StringName, ProjectSettings::AutoloadInfo> &entry : autoloads) {
		// Singleton names are announced to every script language with an empty value before
		// anything is loaded, so a script loaded in the second loop can already refer to an
		// autoload that comes later in the list. The real node replaces the value once it exists;
		// for an entry that fails, the empty value stays.
		if (entry.value.singleton) {
			for (int i = 0; i < ScriptServer::get_language_count(); i++) {
				ScriptServer::get_language(i)->add_global_constant(entry.value.name, Variant());
			}
		}
	}
	LocalVector<Node *> to_add;
	for (const KeyValue<StringName, ProjectSettings::AutoloadInfo> &entry : autoloads) {
		const ProjectSettings::AutoloadInfo &info = entry.value;
		Node *n = nullptr;
		if (ResourceLoader::get_resource_type(info.path) == "PackedScene") {
			const Ref<PackedScene> scn = ResourceLoader::load(info.path);
			CHECK_CONTINUE_MSG(scn.is_null(), vformat("Failed to instantiate an autoload, can't load from path: %s.", info.path));
			n = scn->instantiate();
		} else {
			const Ref<Resource> res = ResourceLoader::load(info.path);
			CHECK_CONTINUE_MSG(res.is_null(), vformat("Failed to instantiate an autoload, can't load from path: %s.", info.path));
			const Ref<Script> script = res;
			// A resource that is neither a scene nor a script leaves `n` null and is reported by
			// the check after this branch, together with scenes that could not be instantiated.
			if (script.is_valid()) {
				const StringName base = script->get_instance_base_type();
				const bool valid_type = ClassDB::is_parent_class(base, "Node");
				CHECK_CONTINUE_MSG(!valid_type, vformat("Failed to instantiate an autoload, script '%s' does not inherit from 'Node'.", info.path));
				Object *obj = ClassDB::instantiate(base);
				Node *node = Object::down_cast<Node>(obj);
				// An object that is not a Node would be leaked by the `continue` in the check
				// below, so it is freed first. Clearing `obj` makes that one check cover both this
				// case and a failed instantiation.
				if (obj && !node) {
					memdelete(obj);
					obj = nullptr;
				}
				CHECK_CONTINUE_MSG(!obj, vformat("Failed to instantiate an autoload, cannot instantiate '%s'.", base));
				node->set_script(script);
				n = node;
			}
		}
		CHECK_CONTINUE_MSG(!n, vformat("Failed to instantiate an autoload, path is not pointing to a scene or a script: %s.", info.path));
		// The name is set before the node joins the tree, so it enters the root under its autoload
		// name. Until the last loop adds them, the nodes have no parent and are held only through
		// `to_add`.
		n->set_name(info.name);
		to_add.push_back(n);
		if (info.singleton) {
			for (int i = 0; i < ScriptServer::get_language_count(); i++) {
				ScriptServer::get_language(i)->add_global_constant(info.name, n);
			}
		}
	}
	for (Node *node : to_add) {
		p_tree->get_root()->add_child(node);
	}
}

void apply_quit_settings(SceneTree *p_tree) {
	p_tree->set_auto_accept_quit(GLOBAL_GET("application/config/auto_accept_quit"));
	p_tree->set_quit_on_go_back(GLOBAL_GET("application/config/quit_on_go_back"));
}

// The project's stretch settings on the root window; an unknown name means the first choice.
void apply_root_window_settings(Window *p_root) {
	const String mode = GLOBAL_GET("display/window/stretch/mode");
	const String aspect = GLOBAL_GET("display/window/stretch/aspect");
	// The position in each table is cast straight to the Window enum, so the order must match the
	// enum's values: "viewport" gives 2 and "expand" gives 4. The empty first entry is never
	// compared, as both loops start at 1; it only keeps the place of the fallback, 0.
	const char *const modes[] = { "", "canvas_items", "viewport" };
	const char *const aspects[] = { "", "keep", "keep_width", "keep_height", "expand" };
	int mode_index = 0;
	for (int i = 1; i < int(std::size(modes)); i++) {
		mode_index = mode == modes[i] ? i : mode_index;
	}
	int aspect_index = 0;
	for (int i = 1; i < int(std::size(aspects)); i++) {
		aspect_index = aspect == aspects[i] ? i : aspect_index;
	}
	p_root->set_content_scale_mode(Window::ContentScaleMode(mode_index));
	p_root->set_content_scale_aspect(Window::ContentScaleAspect(aspect_index));
	p_root->set_content_scale_stretch(String(GLOBAL_GET("display/window/stretch/scale_mode")) == "integer" ? Window::CONTENT_SCALE_STRETCH_INTEGER : Window::CONTENT_SCALE_STRETCH_FRACTIONAL);
	p_root->set_content_scale_size(Size2i(int(GLOBAL_GET("display/window/size/viewport_width")), int(GLOBAL_GET("display/window/size/viewport_height"))));
	p_root->set_content_scale_factor(float(GLOBAL_GET("display/window/stretch/scale")));
}

// The main loop the project names: a native class or a global script class; null after the
// failure's message.
MainLoop *create_main_loop() {
	String main_loop_type = GLOBAL_GET("application/run/main_loop_type");
	// A native class wins over a global script class of the same name, since the script path is
	// taken only when ClassDB does not know the name.
	if (!ClassDB::class_exists(main_loop_type) && ScriptServer::is_global_class(main_loop_type)) {
		const Ref<Script> script = ResourceLoader::load(ScriptServer::get_global_class_path(main_loop_type));
		if (script.is_null()) {
			OS::get_singleton()->alert("Error: Could not load MainLoop script type: " + main_loop_type, "ALERT!");
			ERROR_MSG(vformat("Could not load global class %s.", main_loop_type));
			return nullptr;
		}
		// A script cannot be instantiated by itself here: an object of its native base type is
		// created first and the script is attached to it afterwards. If that object is not a
		// MainLoop it is freed before returning, as nothing else holds it.
		const StringName base = script->get_instance_base_type();
		Object *object = ClassDB::instantiate(base);
		MainLoop *script_loop = Object::down_cast<MainLoop>(object);
		if (!script_loop) {
			if (object) {
				memdelete(object);
			}
			OS::get_singleton()->alert("Error: Invalid MainLoop script base type: " + String(base), "ALERT!");
			ERROR_MSG(vformat("The global class %s does not inherit from SceneTree or MainLoop.", main_loop_type));
			return nullptr;
		}
		script_loop->set_script(script);
		return script_loop;
	}
	if (main_loop_type.is_empty()) {
		main_loop_type = "SceneTree";
	}
	if (!ClassDB::class_exists(main_loop_type)) {
		OS::get_singleton()->alert("Error: MainLoop type doesn't exist: " + main_loop_type, "ALERT!");
		return nullptr;
	}
	Object *ml = ClassDB::instantiate(main_loop_type);
	CHECK_NULL_V_MSG(ml, nullptr, "Can't instance MainLoop type.");
	MainLoop *main_loop = Object::down_cast<MainLoop>(ml);
	if (!main_loop) {
		memdelete(ml);
		ERROR_MSG("Invalid MainLoop type.");
		return nullptr;
	}
	return main_loop;
}

// An absolute path stays and a relative one is taken from the current folder (the project's data
// comes from a folder, not a pack, in this build); the result is made project-local where it lies
// inside the project.
bool localize_scene_path(const String &p_path, String &r_local) {
	// Backslashes are turned round first, so the tests below need to look for "/" only.
	String path = p_path.replace("\\", "/");
	if (!path.begins_with("res://")) {
		// Both "/games/a.scn" and "C:/games/a.scn" count as absolute; the length test guards the
		// read of the second character.
		const bool absolute = path.begins_with("/") || (path.length() > 1 && path[1] == ':');
		if (!absolute) {
			// A bare file name is joined to the current folder: "a.scn" in /games becomes
			// "/games/a.scn". With a folder part, entering that folder gives its full path, so
			// "levels/a.scn" becomes "/games/levels/a.scn". If the folder cannot be entered, the
			// path goes on unchanged and the function still returns true, leaving the failure to
			// the later load.
			if (path.find("/") < 0) {
				const Ref<DirAccess> da = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
				CHECK_FAIL_V(da.is_null(), false);
				path = da->get_current_dir().path_join(path);
			} else {
				const Ref<DirAccess> dir = DirAccess::create_for_path(path.get_base_dir());
				if (dir.is_valid() && dir->change_dir(path.get_base_dir()) == OK) {
					path = dir->get_current_dir().path_join(path.get_file());
				}
			}
		}
	}
	r_local = ProjectSettings::get_singleton()->localize_path(path);
	return true;
}

void set_builtin_icon(DisplayServer *p_display) {
	Vector<uint8_t> bytes;
	bytes.resize(int64_t(sizeof(app_icon_png)));
	memcpy(bytes.ptrw(), app_icon_png, sizeof(app_icon_png));
	Ref<Image> icon;
	icon.instantiate();
	// A picture that does not decode is passed over silently, and the display keeps whatever icon
	// it had.
	if (icon->load_png_from_buffer(bytes) == OK) {
		p_display->set_icon(icon);
	}
}

// Sleeps p_usec in steps the 32-bit sleep can take.
void delay_usec_64(uint64_t p_usec) {
	// A wait of 2,500,000 µs becomes steps of 1,000,000, 1,000,000 and 500,000; zero does not
	// sleep at all. The narrowing cast is reached only for values of at most one million, so it
	// loses nothing.
	while (p_usec > 0) {
		const uint32_t step = p_usec > 1000000 ? 1000000 : uint32_t(p_usec);
		OS::get_singleton()->delay_usec(step);
		p_usec -= step;
	}
}

// ---- One frame.

bool any_window_drawable(const DisplayServer *p_display) {
	// Only the main window is asked. Other outputs are covered by has_additional_outputs(), which
	// iteration() tests beside this.
	return p_display->window_can_draw(DisplayServer::MAIN_WINDOW_ID);
}

} // namespace

String main_state::frames_per_second_line(uint32_t p_frames) {
	// "1000.0 / frames" in the engine's decimal text, cut (not rounded) to two digits after the
	// point, or padded to two.
	String milliseconds = String::num(1000.0 / p_frames);
	// For 60 frames the quotient 16.666… has its point at index 2, and keeping 2 + 3 characters
	// gives "16.66". For 8 frames the value is 125; if its text has no point, one is appended and
	// the zeros make it "125.00". p_frames must not be zero; iteration() counts the current frame
	// before it calls this.
	int point = milliseconds.find(".");
	if (point < 0) {
		point = milliseconds.length();
		milliseconds += ".";
	}
	milliseconds = milliseconds.substr(0, point + 3);
	while (milliseconds.length() < point + 3) {
		milliseconds += "0";
	}
	return vformat("Project FPS: %d (%s mspf)", p_frames, milliseconds);
}

// Returns 0 on success and 1 on failure. Once the main loop has been handed to the OS, the failure
// paths do not free it: cleanup() does so through delete_main_loop().
int Main::start() {
	OS *os = OS::get_singleton();
	os->begin_benchmark_scope("Startup", "Main::Start");
	const bool _start_success = start_success;
	CHECK_FAIL_V(!_start_success, 1);
	frame_timing.start_ticks(os->get_ticks_usec());

	// The command line: path overrides are not part of this build.
	String first_plain_arg;
	String main_scene_path;
	const List<String> args = os->get_cmdline_args();
	for (const List<String>::Element *E = args.front(); E; E = E->next()) {
		const String &arg = E->get();
		if (arg == "--check-only") {
			continue;
		}
		if (arg == "--scene") {
			ERROR_MSG("`--scene` was specified on the command line, but this Zunar binary was compiled without support for path overrides. Aborting.\n" + String(path_override_sentence));
			return 1;
		}
		// Only the first plain argument is tested for being a scene or resource file. It goes
		// through ensure_path() first, so the extension test sees the result of that call and not
		// the raw argument.
		if (!arg.is_empty() && arg[0] != '-' && first_plain_arg.is_empty()) {
			first_plain_arg = arg;
			const String path = ResourceUID::ensure_path(arg);
			for (const char *extension : { ".scn", ".zscn", ".escn", ".res", ".zres" }) {
				if (path.ends_with(extension)) {
					ERROR_MSG("Scene path was specified on the command line, but this Zunar binary was compiled without support for path overrides. Aborting.\n" + String(path_override_sentence));
					return 1;
				}
			}
			continue;
		}
		// The value of a script or main loop option is skipped, because otherwise `-s level.scn`
		// would reach the plain argument test and abort the start. The --export- test belongs to
		// the other branch and so applies only to the last argument, where no preset name can
		// follow.
		if (E->next()) {
			if (arg == "-s" || arg == "--script" || arg == "--main-loop") {
				E = E->next(); // the value is taken and has no effect
			}
		} else if (arg.begins_with("--export-")) {
			ERROR_MSG("Missing export preset name, aborting.");
			return 1;
		}
	}

	// The setting is registered and read in one call. It is clamped to zero while still signed: a
	// negative value converted to uint64_t would become an enormous waiting time.
	const uint64_t minimum_display_time = uint64_t(MAX(int64_t(define_info(Variant::INT, "application/boot_splash/minimum_display_time", PROPERTY_HINT_RANGE, "0,100,1,or_greater,suffix:ms", 0)), int64_t(0)));

	main_scene_path = GLOBAL_GET("application/run/main_scene");
	if (main_scene_path.begins_with("uid://")) {
		const ResourceUID::ID id = ResourceUID::get_singleton()->text_to_id(main_scene_path);
		// The start is given up here only when the id is unknown and there is no UID cache file
		// either. An unknown id with the cache file present goes on to get_id_path().
		if (!ResourceUID::get_singleton()->has_id(id) && !FileAccess::exists(ResourceUID::cache_file_path())) {
			const String message = "Main scene's path could not be resolved from UID. Make sure the project is imported first. Aborting.";
			os->alert(message, "ALERT!");
			ERROR_MSG(message);
			return 1;
		}
		main_scene_path = ResourceUID::get_singleton()->get_id_path(id);
	}

	MainLoop *main_loop = create_main_loop();
	if (!main_loop) {
		return 1;
	}
	os->set_main_loop(main_loop);
	SceneTree *tree = Object::down_cast<SceneTree>(main_loop);
	DisplayServer *display = DisplayServer::get_singleton();
	bool has_icon = false;

	// A main loop that is not a SceneTree skips this whole block: no autoloads, no window settings
	// and no main scene. It still gets the built-in icon, the movie writer and the extension
	// startup below.
	if (tree) {
		Window *root = tree->get_root();
		// Any one of three reasons embeds the subwindows: the command line, the project setting,
		// or a display server that has no separate subwindows to offer.
		if (startup.single_window || bool(GLOBAL_GET("display/window/subwindows/embed_subwindows")) || !display->has_feature(DisplayServer::FEATURE_SUBWINDOWS)) {
			root->set_embedding_subwindows(true);
		}
		if (!main_scene_path.is_empty()) {
			load_autoloads(tree);
		}
		apply_quit_settings(tree);
		apply_root_window_settings(root);
		apply_quit_settings(tree);
		display->window_set_title(TranslationServer::get_singleton()->translate(String(GLOBAL_GET("application/config/name"))), DisplayServer::MAIN_WINDOW_ID);
		root->set_snap_controls_to_pixels(GLOBAL_GET("gui/common/snap_controls_to_pixels"));
		root->set_drag_threshold(GLOBAL_GET("gui/common/drag_threshold"));
		root->set_use_oversampling(GLOBAL_GET("gui/fonts/dynamic_fonts/use_oversampling"));
		root->set_default_canvas_item_texture_filter(Viewport::DefaultCanvasItemTextureFilter(int(GLOBAL_GET("rendering/textures/canvas_textures/default_texture_filter"))));
		root->set_default_canvas_item_texture_repeat(Viewport::DefaultCanvasItemTextureRepeat(int(GLOBAL_GET("rendering/textures/canvas_textures/default_texture_repeat"))));

		String local_scene_path;
		if (!main_scene_path.is_empty() && !localize_scene_path(main_scene_path, local_scene_path)) {
			return 1;
		}

		StageScope stage("Startup", "Load Game");
		Crypto::load_default_certificates(GLOBAL_GET("network/tls/certificate_bundle_override"));
		if (!main_scene_path.is_empty()) {
			const Ref<PackedScene> packed = ResourceLoader::load(local_scene_path, "", ResourceFormatLoader::CACHE_MODE_REUSE);
			Node *scene = packed.is_valid() ? packed->instantiate() : nullptr;
			// A scene file that did not load and one that loaded but could not be instantiated
			// both arrive here as a null node, so one check reports either.
			CHECK_NULL_V_MSG(scene, 1, "Failed loading scene: " + local_scene_path);
			tree->add_current_scene(scene);

			const String native_icon = GLOBAL_GET("application/config/windows_native_icon");
			// The native icon is tried first and counts as set as soon as it is requested, which
			// keeps the ordinary icon from replacing it. The ordinary icon counts only if its
			// image loads; otherwise the built-in one is used after this block.
			if (display->has_feature(DisplayServer::FEATURE_NATIVE_ICON) && !native_icon.is_empty()) {
				display->set_native_icon(native_icon);
				has_icon = true;
			}
			const String icon_path = GLOBAL_GET("application/config/icon");
			if (display->has_feature(DisplayServer::FEATURE_ICON) && !icon_path.is_empty() && !has_icon) {
				Ref<Image> icon;
				icon.instantiate();
				if (ImageLoader::load_image(icon_path, icon) == OK) {
					display->set_icon(icon);
					has_icon = true;
				}
			}
		}
	}
	if (display->has_feature(DisplayServer::FEATURE_ICON) && !has_icon) {
		set_builtin_icon(display);
	}

	if (second.movie_writer) {
		// The movie has the viewport's size unless the stretch mode lets the window size decide;
		// then each positive override replaces its own side. A viewport of 1152x648 with a width
		// override of 1920 and a height override of 0 gives 1920x648.
		Size2i movie_size(int(GLOBAL_GET("display/window/size/viewport_width")), int(GLOBAL_GET("display/window/size/viewport_height")));
		if (String(GLOBAL_GET("display/window/stretch/mode")) != "viewport") {
			const int width_override = GLOBAL_GET("display/window/size/window_width_override");
			const int height_override = GLOBAL_GET("display/window/size/window_height_override");
			if (width_override > 0) {
				movie_size.x = width_override;
			}
			if (height_override > 0) {
				movie_size.y = height_override;
			}
		}
		// Without a forced rate fixed_fps is -1, which the MAX turns into 0 before the unsigned
		// cast.
		second.movie_writer->begin(movie_size, uint32_t(MAX(startup.fixed_fps, 0)), Engine::get_singleton()->get_write_movie_path());
	}

	QZExtensionManager::get_singleton()->startup();

	// The splash stays up for its minimum time, counted from the clock's origin (in 64 bits: the
	// difference can exceed what one 32-bit sleep takes).
	const uint64_t now = os->get_ticks_usec();
	// The setting is in milliseconds and the clock in microseconds: with a minimum of 500 and the
	// clock at 320,000, the wait is 180,000 µs. The comparison comes first because the unsigned
	// subtraction would wrap once the time has passed.
	if (minimum_display_time > 0 && now < minimum_display_time * 1000) {
		delay_usec_64(minimum_display_time * 1000 - now);
	}
	os->end_benchmark_scope("Startup", "Main::Start");
	return 0;
}

bool Main::is_in_iteration() {
	// This is a depth and not a flag, so when one iteration runs inside another the answer stays
	// true until the outer one is done.
	return run.iteration_depth > 0;
}

void Main::request_redraw() {
	// The request stays set until iteration() makes an unconditional draw. In low processor mode
	// it forces a picture even if nothing has changed; while no output can draw, it waits.
	run.redraw_forced = true;
}

bool Main::iteration() {
	OS *os = OS::get_singleton();
	Engine *eng = Engine::get_singleton();
	DisplayServer *display = DisplayServer::get_singleton();
	RenderingServer *rendering = RenderingServer::get_singleton();
	PhysicsServer3D *physics_3d = PhysicsServer3D::get_singleton();
	PhysicsServer2D *physics_2d = PhysicsServer2D::get_singleton();
	NavigationServer2D *navigation_2d = NavigationServer2D::get_singleton();
	NavigationServer3D *navigation_3d = NavigationServer3D::get_singleton();
	MainLoop *main_loop = os->get_main_loop();
	CallQueue *queue = MessageQueue::get_main_singleton();
	Input *input = Input::get_singleton();

	// This is paired with the decrement near the end of the function. A return placed between the
	// two would leave is_in_iteration() true for good, which is why requests to quit are collected
	// in `exit` and the rest of the frame still runs.
	run.iteration_depth++;

	// The first window was shown without taking the focus; from the second frame it may.
	if (run.show_without_focus_pending) {
		run.show_without_focus_frames++;
		if (run.show_without_focus_frames >= 2) {
			run.show_without_focus_pending = false;
			if (display && display->has_feature(DisplayServer::FEATURE_SUBWINDOWS)) {
				display->window_set_flag(DisplayServer::WINDOW_FLAG_NO_FOCUS, false, DisplayServer::MAIN_WINDOW_ID);
				display->show_window(DisplayServer::MAIN_WINDOW_ID);
			}
		}
	}

	// One clock reading serves as the frame's start for the engine, the frame timing, the
	// statistics and the debugger, so they all agree on it.
	const uint64_t ticks = os->get_ticks_usec();
	eng->set_frame_ticks(ticks);
	frame_timing.set_current_ticks(ticks);
	frame_timing.set_forced_fps(startup.fixed_fps);

	const int32_t physics_ticks_per_second = eng->get_physics_ticks_per_second();
	const double physics_step = 1.0 / physics_ticks_per_second;
	const double time_scale = eng->get_time_scale();

	const FrameStepResult frame = frame_timing.advance(physics_step, physics_ticks_per_second);
	double process_step = frame.process_step;
	// This value and the engine's process step are taken before the cap below shortens
	// process_step, so drawing still receives the whole measured step.
	const double draw_step = process_step * time_scale;
	eng->set_process_step(process_step);
	eng->set_physics_interpolation_fraction(frame.interpolation_fraction);
	uint64_t longest_physics_step_usec = 0;
	run.stats_time_usec += uint32_t(ticks - run.previous_frame_ticks);
	run.previous_frame_ticks = ticks;

	// The step cap, unless a fixed frame rate is forced.
	int32_t physics_steps = frame.physics_steps;
	const int32_t max_physics_steps = eng->get_max_physics_steps_per_frame();
	// If 12 steps are due at 60 ticks per second and the cap is 8, four steps are dropped and
	// process_step loses 4/60 s, about 0.067 s. Game logic then advances by no more time than
	// physics does, and the game slows down instead of spending ever longer on catching up. With a
	// forced rate every step is run.
	if (startup.fixed_fps == -1 && physics_steps > max_physics_steps) {
		process_step -= (physics_steps - max_physics_steps) * physics_step;
		physics_steps = max_physics_steps;
	}

	bool exit = false;
	const bool agile_flushing = input && input->is_agile_event_flushing();
	// The time scale changes the length of a step and not the number of steps: at 60 ticks per
	// second and a scale of 0.5, each step advances the simulation by about 0.0083 s.
	const float physics_step_scaled = float(physics_step * time_scale);
	for (int32_t step = 0; step < physics_steps; step++) {
		// With agile flushing, buffered input is delivered before each physics step. The flush
		// after the loop delivers what has arrived since then, and also serves frames that run no
		// step.
		if (agile_flushing) {
			input->flush_buffered_events();
		}
		eng->set_in_physics_frame(true);
		eng->increment_physics_frames();
		const uint64_t physics_start = os->get_ticks_usec();
		if (main_loop) {
			main_loop->iteration_prepare();
		}
		// sync() opens the stretch in which the main loop's physics code runs, and end_sync()
		// closes it before the server steps. The order sync, flush queries, physics_process,
		// end_sync, step has to be kept for both servers.
		if (physics_3d) {
			physics_3d->sync();
			physics_3d->flush_queries();
		}
		if (physics_2d) {
			physics_2d->sync();
			physics_2d->flush_queries();
		}
		// On a request to quit, the servers are not stepped again, but the sync opened above must
		// still be closed and the physics flag cleared by hand, because the break skips the lines
		// that normally do so.
		if (main_loop && main_loop->physics_process(physics_step * time_scale)) {
			if (physics_3d) {
				physics_3d->end_sync();
			}
			if (physics_2d) {
				physics_2d->end_sync();
			}
			eng->set_in_physics_frame(false);
			exit = true;
			break;
		}
		// Navigation is timed on its own, yet its time is also part of the physics time, whose
		// clock started earlier in the step.
		const uint64_t navigation_start = os->get_ticks_usec();
		if (navigation_2d) {
			navigation_2d->physics_process(physics_step * time_scale);
		}
		if (navigation_3d) {
			navigation_3d->physics_process(physics_step * time_scale);
		}
		run.navigation_step_max_usec = MAX(run.navigation_step_max_usec, os->get_ticks_usec() - navigation_start);
		// Calls deferred by the main loop and by navigation run here, before the servers step, so
		// their changes count in this step. The second flush, after the step, runs what the step
		// itself queued before the next one begins.
		if (queue) {
			queue->flush();
		}
		if (physics_3d) {
			physics_3d->end_sync();
			physics_3d->step(physics_step_scaled);
		}
		if (physics_2d) {
			physics_2d->end_sync();
			physics_2d->step(physics_step_scaled);
		}
		if (queue) {
			queue->flush();
		}
		if (main_loop) {
			main_loop->iteration_end();
		}
		longest_physics_step_usec = MAX(longest_physics_step_usec, os->get_ticks_usec() - physics_start);
		run.physics_step_max_usec = MAX(os->get_ticks_usec() - physics_start, run.physics_step_max_usec);
		eng->set_in_physics_frame(false);
	}
	if (agile_flushing) {
		input->flush_buffered_events();
	}

	const uint64_t process_start = os->get_ticks_usec();
	// This runs even when a physics step has asked to quit, and it gets the capped step. The queue
	// is flushed right after it, so that deferred changes are in place before navigation and
	// rendering go on.
	if (main_loop && main_loop->process(process_step * time_scale)) {
		exit = true;
	}
	if (queue) {
		queue->flush();
	}
	if (navigation_2d) {
		navigation_2d->process(process_step * time_scale);
	}
	if (navigation_3d) {
		navigation_3d->process(process_step * time_scale);
	}
	if (rendering) {
		rendering->sync();
	}

	// Drawing: when some output can show a picture (or a redraw is forced).
	if (rendering && display) {
		const bool has_pending_resources = false; // no rendering device keeps resources pending here
		bool present_wanted = (any_window_drawable(display) || display->has_additional_outputs()) && rendering->is_render_loop_enabled();
		if (present_wanted || has_pending_resources) {
			present_wanted = present_wanted || run.redraw_forced;
			// In low processor mode an unchanged picture is not drawn again. frames_drawn counts
			// only real draws, so it can fall behind the count of process frames, which grows on
			// every iteration.
			if (!run.redraw_forced && os->is_in_low_processor_usage_mode()) {
				if (rendering->has_changed()) {
					rendering->draw(present_wanted, draw_step);
					eng->increment_frames_drawn();
				}
			} else {
				rendering->draw(present_wanted, draw_step);
				eng->increment_frames_drawn();
				run.redraw_forced = false;
			}
		}
	}

	// This time includes drawing as well as the main loop's processing. `run` keeps the worst
	// value of the current statistics period.
	const uint64_t process_usec = os->get_ticks_usec() - process_start;
	run.process_max_usec = MAX(process_usec, run.process_max_usec);
	const uint64_t frame_done = os->get_ticks_usec();

	if (QZExtensionManager::get_singleton()) {
		QZExtensionManager::get_singleton()->frame();
	}
	for (int i = 0; i < ScriptServer::get_language_count(); i++) {
		ScriptServer::get_language(i)->frame();
	}
	if (AudioServer::get_singleton()) {
		AudioServer::get_singleton()->update();
	}
	if (EngineDebugger::is_active()) {
		// The debugger gets this frame's own longest physics step, whereas the monitors below get
		// the longest of the whole period; that is why two maxima are kept. The first three values
		// are microseconds and the last is seconds.
		EngineDebugger::get_singleton()->iteration(frame_done - ticks, process_usec, longest_physics_step_usec, physics_step);
	}

	run.stats_frames++;
	eng->increment_process_frames();

	if (run.stats_time_usec > 1000000) {
		if (run.fps_lines_to_skip != 0) {
			run.fps_lines_to_skip--;
		} else if (startup.print_fps || bool(GLOBAL_GET("debug/settings/stdout/print_fps"))) {
			print_line(frames_per_second_line(run.stats_frames));
		}
		// The rate is the plain number of frames in the period, not scaled to exactly one second,
		// even though the period is always slightly longer.
		eng->set_frames_per_second(run.stats_frames);
		if (Performance *monitors = Performance::get_singleton()) {
			// The monitors receive the worst times of the period, not averages, converted to
			// seconds: 8,300 µs becomes 0.0083.
			monitors->set_process_time(run.process_max_usec / 1e6);
			monitors->set_physics_process_time(run.physics_step_max_usec / 1e6);
			monitors->set_navigation_process_time(run.navigation_step_max_usec / 1e6);
		}
		run.process_max_usec = 0;
		run.physics_step_max_usec = 0;
		run.navigation_step_max_usec = 0;
		// The part beyond a whole second is carried over, so 1,016,000 leaves 16,000 and the
		// overshoots do not add up to a drift. After a very long frame the extra whole seconds are
		// dropped.
		run.stats_time_usec %= 1000000;
		run.stats_frames = 0;
	}

	run.iteration_depth--;

	if (second.movie_writer) {
		second.movie_writer->add_frame();
	}
	// The frame counter has already been raised for this iteration, so a limit of 1 takes effect
	// at the end of the first frame and not of the second. Zero or less means no limit.
	if (startup.quit_after > 0 && eng->get_process_frames() >= uint64_t(startup.quit_after)) {
		exit = true;
	}
	// A forced rate skips the delay, so frames follow each other as fast as they can be computed
	// while game time advances by its fixed step.
	if (startup.fixed_fps == -1) {
		SceneTree *tree = Object::down_cast<SceneTree>(main_loop);
		const bool wait_for_input = tree && tree->is_accessibility_enabled();
		os->add_frame_delay(display ? display->window_can_draw(DisplayServer::MAIN_WINDOW_ID) : true, wait_for_input);
	}
	return exit;
}

void Main::run_main_loop() {
	MainLoop *main_loop = OS::get_singleton()->get_main_loop();
	if (!main_loop) {
		return;
	}
	main_loop->initialize();
	while (true) {
		if (DisplayServer::get_singleton()) {
			// Events are handled before the frame, so input that has already arrived can affect
			// it. Without a display server only the frames run.
			DisplayServer::get_singleton()->process_events();
		}
		if (Main::iteration()) {
			break;
		}
	}
	// The loop object is finalised here but not freed; the OS keeps it until cleanup() deletes it.
	main_loop->finalize();
}

void Main::cleanup(bool p_force) {
	OS *os = OS::get_singleton();
	Thread::make_main_thread();
	os->begin_benchmark_scope("Shutdown", "Main::Cleanup");
	// p_force lets a start that got only part of the way be undone. That is why the steps below
	// test a pointer or a progress flag before they act.
	if (!p_force) {
		const bool _start_success = start_success;
		CHECK_FAIL(!_start_success);
	}

	printing_ready = false;
	if (QZExtensionManager::get_singleton()) {
		QZExtensionManager::get_singleton()->shutdown();
	}
	if (second.text_server_manager) {
		for (int i = 0; i < second.text_server_manager->get_interface_count(); i++) {
			second.text_server_manager->get_interface(i)->cleanup();
		}
	}
	if (second.movie_writer) {
		second.movie_writer->end();
	}
	ResourceSaver::remove_custom_savers();
	// The base helpers of indexed properties own the method binds their classes made for them.
	PropertyListHelper::release_base_helpers();
	// The lock file is removed only after an exit code of 0; with any other code it is left in
	// place.
	if (os->get_exit_code() == 0 && globals) {
		os->remove_lock_file();
	}
	// Queued calls may refer to nodes of the main loop, so they are run while it still exists,
	// just before it is deleted.
	if (message_queue) {
		message_queue->flush();
	}
	os->delete_main_loop();
	os->clear_cmdline();

	// The script languages finish first: their caches hold the scripts they loaded, which would
	// otherwise be reported as resources still in use.
	ScriptServer::finish_languages();
	ResourceCache::clear();
	if (second.rendering_server) {
		second.rendering_server->sync();
	}
	ImageLoader::cleanup();

	// Scene level.
	if (second.scene_extensions) {
		// The scene level is undone from the outside in: extensions first, then modules, then the
		// platform's classes, and last the scene types they may build on. Each flag is cleared
		// once its level is gone.
		QZExtensionManager::get_singleton()->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_SCENE);
		second.scene_extensions = false;
	}
	if (second.scene_modules) {
		uninitialize_modules(MODULE_INITIALIZATION_LEVEL_SCENE);
		second.scene_modules = false;
	}
	if (start_success) {
		unregister_platform_apis();
	}
	if (second.scene_types) {
		unregister_scene_types();
		second.scene_types = false;
	}
	delete_if(second.theme_db);
	delete_if(second.navigation_server_2d);
	delete_if(second.navigation_server_2d_manager);
	delete_if(second.navigation_server_3d);
	delete_if(second.navigation_server_3d_manager);
	// finish() must come before the deletion, as it needs a living server; the physics, audio and
	// rendering servers are all ended in this way. The managers of the physics servers go much
	// later, after the servers themselves.
	if (second.physics_server_3d) {
		second.physics_server_3d->finish();
		delete_if(second.physics_server_3d);
	}
	if (second.physics_server_2d) {
		second.physics_server_2d->finish();
		delete_if(second.physics_server_2d);
	}

	take_down_servers_level();
	if (progress.debugger) {
		EngineDebugger::deinitialize();
		progress.debugger = false;
	}
	delete_if(second.xr_server);
	if (second.audio_server) {
		second.audio_server->finish();
		delete_if(second.audio_server);
	}
	delete_if(second.camera_server);
	os->finalize();
	if (second.rendering_server) {
		second.rendering_server->finish();
		delete_if(second.rendering_server);
	}
	// A separate render thread is a task of the worker pool: the pool ends once it has stopped.
	if (progress.worker_pool && WorkerThreadPool::get_singleton()) {
		WorkerThreadPool::get_singleton()->finish();
		progress.worker_pool = false;
	}
	delete_if(second.display_server);
	delete_if(second.accessibility_server);
	delete_if(second.input);
	delete_if(packed_data);
	delete_if(performance);
	delete_if(input_map);
	delete_if(translation_server);
	delete_if(second.text_server_manager);
	delete_if(second.physics_server_3d_manager);
	delete_if(second.physics_server_2d_manager);
	delete_if(globals);

	// The new process is started only after the servers, the display and the settings have been
	// released, but before the first stage is undone, as the OS object is still needed to launch
	// it.
	if (os->is_restart_on_exit_set()) {
		os->create_instance(os->get_restart_on_exit_arguments());
		os->set_restart_on_exit(false, List<String>());
	}
	// The teardown above can itself queue calls, so the queue is flushed once more before it is
	// deleted.
	if (message_queue) {
		message_queue->flush();
		delete_if(message_queue);
	}

	os->end_benchmark_scope("Shutdown", "Main::Cleanup");
	start_success = false;
	// These assignments overwrite the pointers without freeing anything, so they must stay below
	// the deletions. They bring the shared state back to its defaults, leaving no old counters,
	// timing or options for a later start in the same process.
	second = SecondStageObjects();
	run = RunState();
	frame_timing = FrameTimingSync();
	startup = StartupOptions();
	// The core level (extensions, modules, drivers, the engine, the core classes), then the OS's
	// core finalisation: what the first stage's undoing does with what is left.
	undo_first_stage();
}
