// The second start-up stage: the server managers and classes, the servers-level modules, input,
// the display server with its first window, rendering, audio and XR, the window and boot splash,
// translations and the text server, the scene classes and scene-level modules, the platform
// interfaces, the cursor, and last the camera and physics servers and the script languages.
// A failure of the servers stage takes down everything that stage made before returning.

#include "main/main.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/debugger/engine_debugger.h"
#include "core/extension/qzextension_manager.h"
#include "core/input/input.h"
#include "core/io/image_loader.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_uid.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/os/os.h"
#include "core/os/thread.h"
#include "core/os/thread_safe_for_nodes.h"
#include "core/string/print_string.h"
#include "core/string/translation_server.h"
#include "main/main_state.h"
#include "scene/main/scene_tree.h"
#include "scene/register_scene_types.h"
#include "scene/resources/texture.h"
#include "scene/theme/theme_db.h"
#include "servers/audio/audio_driver.h"
#include "servers/audio/audio_server.h"
#include "servers/camera/camera_server.h"
#include "servers/display/accessibility_server.h"
#include "servers/display/display_server.h"
#include "servers/navigation_2d/navigation_server_2d.h"
#include "servers/navigation_3d/navigation_server_3d.h"
#include "servers/physics_2d/physics_server_2d.h"
#include "servers/physics_2d/physics_server_2d_dummy.h"
#include "servers/physics_2d/physics_server_2d_manager.h"
#include "servers/physics_3d/physics_server_3d.h"
#include "servers/physics_3d/physics_server_3d_dummy.h"
#include "servers/physics_3d/physics_server_3d_manager.h"
#include "servers/register_server_types.h"
#include "servers/movie_writer/movie_writer.h"
#include "servers/rendering/rendering_server.h"
#include "servers/rendering/rendering_server_default.h"
#include "servers/text/text_server_dummy.h"
#include "servers/text/text_server_manager.h"
#include "servers/xr/xr_server.h"

#include "main/boot_images.gen.h"

// The script interfaces of other platforms, registered in the "Platforms" stage.
void register_platform_apis();
void unregister_platform_apis();

using namespace main_state;

namespace {

// The default for the replaceable factory below, so its signature has to match
// Main::RenderingServerFactory. The caller owns the server; setup2 stores it in
// second.rendering_server, and undo_servers_stage finishes and deletes it.
RenderingServer *create_default_rendering_server(bool p_threaded) {
	return memnew(RenderingServerDefault(p_threaded));
}

// Read once, in the "Rendering" stage of setup2, so a replacement has to be installed before that
// stage runs. It must not be null, because it is called there without a check.
Main::RenderingServerFactory rendering_server_factory = create_default_rendering_server;

// The index of the registry entry named p_name; 0 for "default", empty or no match.
template <typename NameAt>
int registry_index(const String &p_name, int p_count, NameAt p_name_at) {
	if (p_name.is_empty() || p_name == "default") {
		return 0;
	}
	// The comparison is exact, case included. With the entries "a", "b" and "c", the name "b"
	// gives 1, while "x" gives 0, the same as "default". An unknown name is not reported, so a
	// caller cannot tell it from a request for the first entry.
	for (int i = 0; i < p_count; i++) {
		if (p_name == p_name_at(i)) {
			return i;
		}
	}
	return 0;
}

// ---- Display, accessibility and tablet.

Error create_display_server() {
	OS *os = OS::get_singleton();
	StartupOptions &s = startup;
	// A driver given in the start-up options wins over the project setting. The setting's value is
	// written back into the options, so the headless and embedded test further down sees the name
	// whichever way it came.
	if (s.display_driver.is_empty()) {
		s.display_driver = GLOBAL_GET("display/display_server/driver");
	}
	const int display_index = registry_index(s.display_driver, DisplayServer::get_create_function_count(), [](int i) { return String(DisplayServer::get_create_function_name(i)); });

	// The pointer stays null when no position was given, which tells DisplayServer::create so. It
	// points at a local, which is enough because every create call happens inside this function.
	Vector2i position;
	const Vector2i *position_arg = nullptr;
	if (s.position_given) {
		position = Vector2i(int(s.start_position.x), int(s.start_position.y));
		position_arg = &position;
	}
	// Set before any window exists, so that a window appearing early is cleared with the splash
	// background. setup_window_and_boot lifts the override once the boot image has been handed
	// over. This also defines the setting that setup_boot_logo later reads with GLOBAL_GET.
	DisplayServer::set_early_window_clear_color_override(true, define("application/boot_splash/bg_color", Color(0.14, 0.14, 0.14), false, true));
	const int context = 2; // a running game
	// An embedded window ignores the requested mode and flags: the assignment replaces the whole
	// mask, and only the transparent flag may be added back from the project setting.
	if (s.embed_parent_window != 0) {
		s.window_mode = DisplayServer::WINDOW_MODE_WINDOWED;
		s.window_flags = 1 << DisplayServer::WINDOW_FLAG_BORDERLESS;
		if (bool(GLOBAL_GET("display/window/size/transparent"))) {
			s.window_flags |= 1 << DisplayServer::WINDOW_FLAG_TRANSPARENT;
		}
	}

	// Accessibility: "dummy" whenever there is no screen to read or support is off.
	if (!s.accessibility_mode_given) {
		s.accessibility_mode = int(GLOBAL_GET("accessibility/general/accessibility_support"));
	}
	if (s.accessibility_driver.is_empty()) {
		s.accessibility_driver = GLOBAL_GET("accessibility/general/accessibility_driver");
	}
	// This test comes last, so it overrides even a driver named explicitly in the options or the
	// project setting.
	if (s.display_driver == "headless" || s.display_driver == "embedded" || s.accessibility_mode == 2) {
		s.accessibility_driver = "dummy";
	}
	const int accessibility_index = registry_index(s.accessibility_driver, AccessibilityServer::get_create_function_count(), [](int i) { return String(AccessibilityServer::get_create_function_name(i)); });
	Error err = OK;
	second.accessibility_server = AccessibilityServer::create(accessibility_index, err);
	// An error code and a null object both count as failure. The other drivers are then tried in
	// registry order; unlike the display server below, an accessibility server that cannot be made
	// does not end start-up.
	if (err != OK || !second.accessibility_server) {
		const String first = AccessibilityServer::get_create_function_name(accessibility_index);
		for (int i = 0; i < AccessibilityServer::get_create_function_count(); i++) {
			if (i == accessibility_index) {
				continue;
			}
			if (os->is_stdout_verbose()) {
				WARN_MSG(vformat("Accessibility driver %s failed, falling back to %s.", first, String(AccessibilityServer::get_create_function_name(i))));
			}
			// A failed attempt may still have left an object behind. It goes before the next one
			// is created, so that second.accessibility_server owns at most one and none is leaked.
			delete_if(second.accessibility_server);
			second.accessibility_server = AccessibilityServer::create(i, err);
			if (err == OK && second.accessibility_server) {
				break;
			}
		}
	}
	SceneTree::set_accessibility_mode(s.accessibility_mode);

	// Captures by reference, so the first attempt and each fallback use the same window options
	// and report through the same err variable.
	const auto create = [&](int p_index) {
		return DisplayServer::create(p_index, os->get_current_rendering_driver_name(), DisplayServer::WindowMode(s.window_mode), DisplayServer::VSyncMode(s.vsync_mode),
				s.window_flags, position_arg, s.window_size, s.start_screen, context, s.embed_parent_window, err);
	};
	second.display_server = create(display_index);
	if (err != OK || !second.display_server) {
		// Every other backend but the last (the headless one, used only when asked for by name).
		const String first = DisplayServer::get_create_function_name(display_index);
		// With three backends registered and the first one requested, a failure tries index 1
		// only: index 0 is skipped as already tried, and index 2 lies outside the loop. A failure
		// therefore does not silently turn a windowed run into a headless one.
		for (int i = 0; i < DisplayServer::get_create_function_count() - 1; i++) {
			if (i == display_index) {
				continue;
			}
			WARN_MSG(vformat("Display driver %s failed, falling back to %s.", first, String(DisplayServer::get_create_function_name(i))));
			delete_if(second.display_server);
			second.display_server = create(i);
			if (err == OK && second.display_server) {
				break;
			}
		}
	}
	if (err != OK || !second.display_server) {
		ERROR_MSG("Unable to create DisplayServer, all display drivers failed.\nUse \"--headless\" command line argument to run the engine in headless mode if this is desired (e.g. for continuous integration).");
		// A null server with err still OK must not be returned as success, hence the substitute
		// code. Whatever object the last attempt left stays in second.display_server, and setup2
		// has undo_servers_stage delete it on any error.
		return err != OK ? err : ERR_CANT_CREATE;
	}

	DisplayServer *ds = second.display_server;
	if (ds->has_feature(DisplayServer::FEATURE_SUBWINDOWS)) {
		// The window is first shown without taking focus, and the pending flag records that this
		// was done here and has to be reversed later. If no-focus was already among the requested
		// flags, or the window is embedded, nothing is recorded and the flags stay as they are.
		if (s.embed_parent_window == 0 && !(s.window_flags & (1 << DisplayServer::WINDOW_FLAG_NO_FOCUS))) {
			ds->window_set_flag(DisplayServer::WINDOW_FLAG_NO_FOCUS, true, DisplayServer::MAIN_WINDOW_ID);
			run.show_without_focus_pending = true;
		}
		ds->show_window(DisplayServer::MAIN_WINDOW_ID);
	}
	if (ds->has_feature(DisplayServer::FEATURE_ORIENTATION)) {
		ds->screen_set_orientation(DisplayServer::ScreenOrientation(s.window_orientation), DisplayServer::SCREEN_OF_MAIN_WINDOW);
	}
	return OK;
}

void print_display_notes() {
	// A rendering device would take the frame-rate cap here; none paces frames in this build.
	if (bool(GLOBAL_GET("debug/settings/stdout/print_fps")) || startup.print_fps) {
		const char *const notes[] = {
			"Requested V-Sync mode: Disabled",
			"Requested V-Sync mode: Enabled - FPS will likely be capped to the monitor refresh rate.",
			"Requested V-Sync mode: Adaptive",
			"Requested V-Sync mode: Mailbox",
		};
		// Guards the index into the four notes: modes 0 to 3 print a line, anything else prints
		// nothing instead of reading past the array.
		if (startup.vsync_mode >= 0 && startup.vsync_mode <= 3) {
			print_line(notes[startup.vsync_mode]);
		}
	}
	if (OS::get_singleton()->is_separate_thread_render_enabled()) {
		WARN_MSG("The separate rendering thread feature is experimental. Feel free to try it since it will eventually become a stable feature.\n"
				   "However, bear in mind that at the moment it can lead to project crashes or instability.\n"
				   "So, unless you want to test the engine, set the \"rendering/driver/threads/thread_model\" project setting to 'Safe'.");
	}
}

// Picks the driver from the options, then the setting, then the display server's first driver. The
// display server has to exist already, since it supplies the list of names.
void choose_tablet_driver() {
	ProjectSettings::define_global("input_devices/pen_tablet/driver", String(), true, true, false, false);
	define_info(Variant::STRING, "input_devices/pen_tablet/driver.windows", PROPERTY_HINT_ENUM, "auto,winink,wintab,dummy", String(), true, false, true);
	DisplayServer *ds = second.display_server;
	if (startup.tablet_driver.is_empty()) {
		startup.tablet_driver = GLOBAL_GET("input_devices/pen_tablet/driver");
		if (startup.tablet_driver.is_empty() && ds->tablet_get_driver_count() > 0) {
			startup.tablet_driver = ds->tablet_get_driver_name(0);
		}
	}
	// Only a name the display server lists is applied. With the drivers "winink" and "wintab", the
	// setting "auto" matches neither, so no driver is set by this loop.
	for (int i = 0; i < ds->tablet_get_driver_count(); i++) {
		if (startup.tablet_driver == ds->tablet_get_driver_name(i)) {
			ds->tablet_set_current_driver(ds->tablet_get_driver_name(i));
			break;
		}
	}
	// Covers a name that matched nothing: the first listed driver is used, but only if the display
	// server has no current driver of its own. With an empty driver list nothing is set.
	if (ds->tablet_get_current_driver().is_empty() && ds->tablet_get_driver_count() > 0) {
		ds->tablet_set_current_driver(ds->tablet_get_driver_name(0));
	}
	print_verbose("Using \"" + ds->tablet_get_current_driver() + "\" pen tablet driver...");
}

// ---- Window, input and cursor.

void setup_window_and_boot(bool p_show_boot_logo) {
	DisplayServer *ds = second.display_server;
	// Skipped for an embedded window, whose mode and flags create_display_server has already
	// fixed.
	if (startup.embed_parent_window == 0) {
		// The options are ranked: windowed beats maximized, and maximized beats fullscreen. If
		// none is set, the window keeps the mode it was created with.
		if (!startup.start_windowed) {
			if (startup.start_maximized) {
				ds->window_set_mode(DisplayServer::WINDOW_MODE_MAXIMIZED, DisplayServer::MAIN_WINDOW_ID);
			} else if (startup.start_fullscreen) {
				ds->window_set_mode(DisplayServer::WINDOW_MODE_FULLSCREEN, DisplayServer::MAIN_WINDOW_ID);
			}
		}
		if (startup.start_always_on_top) {
			ds->window_set_flag(DisplayServer::WINDOW_FLAG_ALWAYS_ON_TOP, true, DisplayServer::MAIN_WINDOW_ID);
		}
	}
	// Defined before the boot logo is set up, because setup_boot_logo reads this setting back with
	// GLOBAL_GET as its last step.
	const Color clear_color = define("rendering/environment/defaults/default_clear_color", Color(0.3, 0.3, 0.3), false, true);
	// The rendering server factory may return null, and setup2 goes on without a rendering server
	// in that case.
	if (RenderingServer::get_singleton()) {
		RenderingServer::get_singleton()->set_default_clear_color(clear_color);
	}
	if (p_show_boot_logo) {
		Main::setup_boot_logo();
	}
	DisplayServer::set_early_window_clear_color_override(false, Color(0, 0, 0, 0));

	const char *const image_hint = "*.png,*.bmp,*.hdr,*.jpg,*.jpeg,*.svg,*.tga,*.exr,*.webp";
	define_info(Variant::STRING, "application/config/icon", PROPERTY_HINT_FILE, image_hint, String(), false, true);
	define_info(Variant::STRING, "application/config/macos_native_icon", PROPERTY_HINT_FILE, "*.icns", String());
	define_info(Variant::STRING, "application/config/windows_native_icon", PROPERTY_HINT_FILE, "*.ico", String());

	Input *input = Input::get_singleton();
	if (input) {
		input->set_agile_event_flushing(define("input_devices/buffering/agile_event_flushing", false));
		// The define call stands on the left of the && on purpose: the setting is then registered
		// on each run, even where a real touchscreen makes the emulation unnecessary.
		if (bool(define("input_devices/pointing/emulate_touch_from_mouse", false, false, true)) && !ds->is_touchscreen_available()) {
			input->set_emulate_touch_from_mouse(true);
		}
		input->set_emulate_mouse_from_touch(define("input_devices/pointing/emulate_mouse_from_touch", true, false, true));
	}
}

// Defines the three cursor settings before the early return, so they exist even when no custom
// image is chosen. setup2 calls this only after the scene classes, scene-level modules and
// platform interfaces are up, as the image is loaded as a Texture2D resource.
void setup_mouse_cursor() {
	const char *const image_hint = "*.png,*.bmp,*.hdr,*.jpg,*.jpeg,*.svg,*.tga,*.exr,*.webp";
	define_info(Variant::STRING, "display/mouse_cursor/custom_image", PROPERTY_HINT_FILE, image_hint, String(), false, true);
	define("display/mouse_cursor/custom_image_hotspot", Vector2(), false, true);
	define("display/mouse_cursor/tooltip_position_offset", Vector2(10, 10), false, true);
	const String cursor_path = GLOBAL_GET("display/mouse_cursor/custom_image");
	if (cursor_path.is_empty() || !Input::get_singleton()) {
		return;
	}
	const Ref<Texture2D> cursor = ResourceLoader::load(cursor_path, "", ResourceFormatLoader::CACHE_MODE_REUSE);
	// A missing file, or a resource that is not a Texture2D, leaves the reference null; the
	// standard cursor then stays and start-up continues.
	if (cursor.is_valid()) {
		const Vector2 hotspot = GLOBAL_GET("display/mouse_cursor/custom_image_hotspot");
		Input::get_singleton()->set_custom_mouse_cursor(cursor, Input::CURSOR_ARROW, hotspot);
	}
}

// ---- Translations and the text server.

void setup_translations() {
	TranslationServer *ts = TranslationServer::get_singleton();
	ts->apply_project_settings();
	if (!startup.locale.is_empty()) {
		ts->set_locale(startup.locale);
	}
	ts->load_setting_translations(ts->get_main_domain());
	ResourceLoader::load_translation_remaps();
}

// Chooses the primary text server, by name if one was given and otherwise by feature count. It has
// to follow the servers-level modules and extensions, so that the interfaces they add to the
// manager can take part.
Error choose_text_server() {
	TextServerManager *manager = second.text_server_manager;
	ProjectSettings::define_global("internationalization/rendering/text_driver", String(), true, false, false, false);
	String hint;
	for (int i = 0; i < manager->get_interface_count(); i++) {
		const String name = manager->get_interface(i)->get_name();
		if (name == "Dummy") {
			continue;
		}
		// The conditional binds more loosely than +, so the comma belongs to the second branch
		// only: the names "A" and "B" give "A,B", with no leading comma.
		hint += hint.is_empty() ? name : "," + name;
	}
	ProjectSettings::get_singleton()->set_custom_property_info(PropertyInfo(Variant::STRING, "internationalization/rendering/text_driver", PROPERTY_HINT_ENUM, hint));
	if (startup.text_driver.is_empty()) {
		startup.text_driver = GLOBAL_GET("internationalization/rendering/text_driver");
	}
	// An index of -1 means no choice yet. A driver name that matches no interface leaves it so and
	// falls through to the automatic choice without an error.
	second.text_driver_index = -1;
	if (!startup.text_driver.is_empty()) {
		for (int i = 0; i < manager->get_interface_count(); i++) {
			if (manager->get_interface(i)->get_name() == startup.text_driver) {
				second.text_driver_index = i;
				break;
			}
		}
	}
	if (second.text_driver_index < 0) {
		// The richest feature set; a later server wins a tie.
		int best = 0;
		for (int i = 0; i < manager->get_interface_count(); i++) {
			const int count = __builtin_popcountll(uint64_t(manager->get_interface(i)->get_features()));
			// Feature counts of 2, 5 and 5 select index 2. Because best starts at 0 and the test
			// is >=, even a server with no features can be chosen, so the index stays -1 only when
			// the manager holds no interface at all.
			if (count >= best) {
				best = count;
				second.text_driver_index = i;
			}
		}
	}
	CHECK_FAIL_V_MSG(second.text_driver_index < 0, ERR_CANT_CREATE, "TextServer: Unable to create TextServer interface.");
	const Ref<TextServer> primary = manager->get_interface(second.text_driver_index);
	manager->set_primary_interface(primary);
	// Support data is loaded only for a server that declares it uses such data, from the project
	// root under the file name that server reports.
	if (primary->has_feature(TextServer::FEATURE_USE_SUPPORT_DATA)) {
		primary->load_support_data("res://" + primary->get_support_data_filename());
	}
	return OK;
}

// ---- Undoing the servers stage (no display server, no text server).

void undo_servers_stage() {
	// Rendering goes before the display server whose window it draws to, and finish() has to run
	// before the object is deleted.
	if (second.rendering_server) {
		second.rendering_server->finish();
		delete_if(second.rendering_server);
	}
	// The audio server's finish stops the drivers (and the mixing thread).
	if (second.audio_server) {
		second.audio_server->finish();
		delete_if(second.audio_server);
	} else if (AudioDriver::get_singleton()) {
		AudioDriver::get_singleton()->finish();
	}
	delete_if(second.xr_server);
	delete_if(second.display_server);
	delete_if(second.accessibility_server);
	// Modules and extensions are taken down while the input object and the managers still exist,
	// since those managers were created first for them to register with.
	take_down_servers_level();
	delete_if(second.input);
	delete_if(second.text_server_manager);
	delete_if(second.physics_server_3d_manager);
	delete_if(second.physics_server_2d_manager);
	delete_if(second.navigation_server_3d_manager);
	delete_if(second.navigation_server_2d_manager);
	// The window this flag referred to is gone, so a leftover value must not be acted upon later.
	run.show_without_focus_pending = false;
}

// ---- Physics.

template <typename Server, typename Dummy, typename Manager>
Server *create_physics_server(Manager *p_manager, const char *p_setting, const char *p_warning) {
	Server *server = p_manager ? p_manager->new_server(GLOBAL_GET(p_setting)) : nullptr;
	if (!server && p_manager) {
		server = p_manager->new_default_server();
	}
	if (!server) {
		WARN_MSG(vformat(p_warning, String(p_setting)));
		server = memnew(Dummy);
	}
	return server;
}

// Runs after the modules and extensions of both the servers and scene levels, so an engine that
// one of them adds to a manager can be selected. Each server is initialised before the next is
// created.
void initialize_physics() {
	second.physics_server_3d = create_physics_server<PhysicsServer3D, PhysicsServer3DDummy>(second.physics_server_3d_manager, "physics/3d/physics_engine",
			"Falling back to dummy PhysicsServer3D; 3D physics functionality will be disabled. If this is intended, set the %s project setting to Dummy.");
	CHECK_NULL_MSG(second.physics_server_3d, "Failed to initialize PhysicsServer3D.");
	second.physics_server_3d->init();
	second.physics_server_2d = create_physics_server<PhysicsServer2D, PhysicsServer2DDummy>(second.physics_server_2d_manager, "physics/2d/physics_engine",
			"Falling back to dummy PhysicsServer2D; 2D physics functionality will be disabled. If this is intended, set the %s project setting to Dummy.");
	CHECK_NULL_MSG(second.physics_server_2d, "Failed to initialize PhysicsServer2D.");
	second.physics_server_2d->init();
}

// ---- The built-in boot splash.

Ref<Image> builtin_image(const uint8_t *p_data, size_t p_size) {
	Vector<uint8_t> bytes;
	bytes.resize(int64_t(p_size));
	memcpy(bytes.ptrw(), p_data, p_size);
	Ref<Image> image;
	image.instantiate();
	image->load_png_from_buffer(bytes);
	return image;
}

} // namespace

// Runs in the reverse of the order in setup2: extensions, then modules, then the server classes
// both may build on. Each flag is cleared as its step is done, so a second call does nothing, and
// a start-up that stopped halfway has only its finished steps undone.
void main_state::take_down_servers_level() {
	if (second.server_extensions && QZExtensionManager::get_singleton()) {
		QZExtensionManager::get_singleton()->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_SERVERS);
	}
	second.server_extensions = false;
	if (second.server_modules) {
		uninitialize_modules(MODULE_INITIALIZATION_LEVEL_SERVERS);
		second.server_modules = false;
	}
	if (second.server_types) {
		unregister_server_types();
		second.server_types = false;
	}
}

void Main::set_rendering_server_factory(RenderingServerFactory p_factory) {
	// Null restores the default, which keeps the pointer callable without a check.
	rendering_server_factory = p_factory ? p_factory : create_default_rendering_server;
}

// Ends in one of three states: a valid image from the project, a single transparent pixel when
// images are switched off, or a null reference, which stands for the built-in splash. It expects
// the background and default clear colour settings to be defined already.
void Main::setup_boot_logo() {
	const bool show_image = define("application/boot_splash/show_image", true, false, true);
	// The default 1 is the second entry of the hint list, "Keep", counting from 0.
	const int stretch_mode = define_info(Variant::INT, "application/boot_splash/stretch_mode", PROPERTY_HINT_ENUM, "Disabled,Keep,Keep Width,Keep Height,Cover,Ignore", 1, false, true);
	const bool use_filter = define("application/boot_splash/use_filter", true, false, true);
	String path = define_info(Variant::STRING, "application/boot_splash/image", PROPERTY_HINT_FILE, "*.png", String(), false, true);

	if (path.begins_with("uid://")) {
		const ResourceUID::ID id = ResourceUID::get_singleton()->text_to_id(path);
		// A UID that is not registered turns into an empty path. The load below is then skipped,
		// and the built-in splash appears without an error message.
		path = ResourceUID::get_singleton()->has_id(id) ? ResourceUID::get_singleton()->get_id_path(id).strip_edges() : String();
	}
	Ref<Image> splash;
	if (show_image && !path.is_empty()) {
		splash.instantiate();
		if (ImageLoader::load_image(path, splash) != OK) {
			const String hint = path.ends_with(".png") ? String() : String("The only supported format is PNG.");
			ERROR_MSG("Non-existing or invalid boot splash at '" + path + "'. " + hint + " Loading default splash.");
			// Dropping the reference is what selects the built-in splash further down; a splash
			// left instantiated but empty would count as valid.
			splash.unref();
		}
	} else if (!show_image) {
		// One fully transparent pixel keeps the reference valid, so the built-in splash is not
		// used and only the background colour shows.
		splash.instantiate();
		splash->initialize_data(1, 1, false, Image::FORMAT_RGBA8);
		splash->set_pixel(0, 0, Color(0, 0, 0, 0));
	}

	RenderingServer *rs = RenderingServer::get_singleton();
	const Color background = GLOBAL_GET("application/boot_splash/bg_color");
	if (rs) {
		if (splash.is_valid()) {
			rs->set_boot_image_with_stretch(splash, background, RSE::SplashStretchMode(stretch_mode), use_filter);
		} else {
			rs->set_default_clear_color(background);
			// The built-in image ignores the project's stretch and filter settings: it uses mode
			// 0, "Disabled" in the hint list, with filtering on.
			rs->set_boot_image_with_stretch(builtin_image(boot_splash_png, sizeof(boot_splash_png)), background, RSE::SplashStretchMode(0), true);
		}
		// Sets the clear colour for the frames after the splash, replacing the splash background
		// that the built-in branch puts in its place.
		rs->set_default_clear_color(GLOBAL_GET("rendering/environment/defaults/default_clear_color"));
	}
}

Error Main::setup2(bool p_show_boot_logo) {
	OS *os = OS::get_singleton();
	StageScope whole("Startup", "Main::Setup2");
	Thread::make_main_thread();
	set_thread_safe_for_nodes(true);
	print_header(false);
	// Every pointer becomes null and every flag false before anything is created.
	// undo_servers_stage depends on this to tell what this run has made.
	second = SecondStageObjects();
	start_success = false;

	{
		StageScope servers("Startup", "Servers");
		second.text_server_manager = memnew(TextServerManager);
		{
			Ref<TextServerDummy> dummy;
			dummy.instantiate();
			// With the dummy registered, the manager's list is not empty even if no module
			// supplies a text server, so choose_text_server has something to fall back on.
			second.text_server_manager->add_interface(dummy);
		}
		// The managers come before the server classes and modules, so that physics and navigation
		// implementations have somewhere to register.
		second.physics_server_3d_manager = memnew(PhysicsServer3DManager);
		second.physics_server_2d_manager = memnew(PhysicsServer2DManager);
		second.navigation_server_2d_manager = memnew(NavigationServer2DManager);
		second.navigation_server_3d_manager = memnew(NavigationServer3DManager);
		register_server_types();
		// Set only after the step has returned, as are the flags that follow;
		// take_down_servers_level undoes exactly the steps whose flag is set.
		second.server_types = true;
		{
			StageScope stage("Servers", "Modules and Extensions");
			initialize_modules(MODULE_INITIALIZATION_LEVEL_SERVERS);
			second.server_modules = true;
			QZExtensionManager::get_singleton()->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_SERVERS);
			second.server_extensions = true;
		}
		{
			StageScope stage("Servers", "Input");
			second.input = memnew(Input);
			os->initialize_joypads();
		}
		{
			StageScope stage("Servers", "Display");
			const Error err = create_display_server();
			if (err != OK) {
				undo_servers_stage();
				return err;
			}
		}
		print_display_notes();
		{
			StageScope stage("Servers", "Tablet Driver");
			choose_tablet_driver();
		}
		{
			StageScope stage("Servers", "Rendering");
			second.rendering_server = rendering_server_factory(os->is_separate_thread_render_enabled());
			if (second.rendering_server) {
				second.rendering_server->init();
				second.rendering_server->set_render_loop_enabled(!startup.disable_render_loop);
				// GPU profile printing is a feature of RenderingServerDefault, so a server of
				// another class from a custom factory gives null here and the option has no
				// effect.
				RenderingServerDefault *default_server = Object::down_cast<RenderingServerDefault>(second.rendering_server);
				if (default_server && (startup.profile_gpu || bool(GLOBAL_GET("debug/settings/stdout/print_gpu_profile")))) {
					default_server->set_print_gpu_profile(true);
				}
			}
		}
		{
			StageScope stage("Servers", "Audio");
			// The driver is selected before the audio server is created and initialised.
			AudioDriverManager::initialize(startup.audio_driver_index);
			second.audio_server = memnew(AudioServer);
			second.audio_server->init();
		}
		{
			StageScope stage("Servers", "XR");
			second.xr_server = memnew(XRServer);
		}
	}
	engine->print_header("");
	register_core_singletons();

	{
		StageScope stage("Startup", "Setup Window and Boot");
		setup_window_and_boot(p_show_boot_logo);
	}
	{
		StageScope stage("Startup", "Translations and Remaps");
		setup_translations();
	}
	{
		StageScope stage("Startup", "Text Server");
		if (choose_text_server() != OK) {
			// The display, rendering and audio servers and their threads go with the rest of
			// the servers stage, before the first stage's undoing deletes what they use.
			undo_servers_stage();
			return ERR_CANT_CREATE;
		}
	}
	{
		StageScope scene("Startup", "Scene");
		// Created before the scene classes are registered, but its theme is initialised only in
		// "Finalize Setup", once the scene modules, servers and script languages are ready.
		second.theme_db = memnew(ThemeDB);
		second.navigation_server_3d = second.navigation_server_3d_manager->new_default_server();
		second.navigation_server_2d = second.navigation_server_2d_manager->new_default_server();
		register_scene_types();
		second.scene_types = true;
		{
			StageScope stage("Scene", "Modules and Extensions");
			initialize_modules(MODULE_INITIALIZATION_LEVEL_SCENE);
			second.scene_modules = true;
			QZExtensionManager::get_singleton()->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_SCENE);
			second.scene_extensions = true;
		}
		if (!engine->get_write_movie_path().is_empty()) {
			// The search waits until the scene-level modules and extensions are up, so that
			// writers they add can be found by file type.
			second.movie_writer = MovieWriter::find_writer_for_file(engine->get_write_movie_path());
			if (!second.movie_writer) {
				ERROR_MSG("Can't find movie writer for file type, aborting: " + engine->get_write_movie_path());
				// Clearing the path switches movie writing off for the rest of the run; start-up
				// itself continues.
				engine->set_write_movie_path(String());
			}
		}
		PackedStringArray extensions;
		extensions.push_back("qz");
		// Asked only after the modules and extensions are initialised, since one of them has to
		// register the class. With it the default list is "qz", "cs", "qzshader"; without it,
		// "qz", "qzshader".
		if (ClassDB::class_exists("CSharpScript")) {
			extensions.push_back("cs");
		}
		extensions.push_back("qzshader");
		define_info(Variant::PACKED_STRING_ARRAY, "editor/script/search_in_file_extensions", PROPERTY_HINT_NONE, "", extensions, false, false, true);
	}
	{
		StageScope stage("Startup", "Platforms");
		register_platform_apis();
	}
	setup_mouse_cursor();
	{
		StageScope stage("Startup", "Finalize Setup");
		second.camera_server = CameraServer::create();
		initialize_physics();
		// The camera and physics servers have to exist before they are registered as singletons,
		// and the script languages start after that, so scripts can find them.
		register_server_singletons();
		ScriptServer::init_languages();
		second.theme_db->initialize_theme();
		// Profiling needs an active debugger to receive the data; without one the option is
		// ignored.
		if (startup.script_profiling && EngineDebugger::is_active()) {
			EngineDebugger::get_singleton()->profiler_enable("scripts", true, Array());
		}
	}
	// Reached only when no stage has returned early, so after a failure the flag keeps the false
	// it was given at the top.
	start_success = true;
	ClassDB::set_current_api(ClassDB::API_NONE);
	if (os->is_stdout_verbose()) {
		// This build keeps no API hashes: both are 0.
		print_line("CORE API HASH: 0");
		print_line("EDITOR API HASH: 0");
	}
	return OK;
}
