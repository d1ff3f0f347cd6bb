// DisplayServer: the registry of implementations, creation, the input hooks, the early clear
// colour, and the base versions of the operations (a warning or an error and a neutral answer
// where a platform lacks a feature; shared logic such as screen choice, menus by name, speech
// events, cursor images and the forwarding of accessibility operations).
#include "servers/display/display_server.h"

#include "core/input/input.h"
#include "servers/display/accessibility_server.h"
#include "servers/display/display_server_headless.h"
#include "servers/display/native_menu.h"
#include "servers/rendering/rendering_server.h"

// Provides what a platform's display server inherits: the table it is created from, the link to
// Input, and a fallback for operations it does not override. Start-up registers implementations,
// picks one by index and creates it; the base constructor then installs the Input hooks and
// publishes the object as the singleton, which the hooks look up on each call. Menu calls turn a
// name into a RID through menu_names and go on to NativeMenu, while accessibility calls go on to
// AccessibilityServer. Speech events may come from another thread, so their callbacks are guarded
// by a lock and run deferred. Several fallbacks are built on other virtual methods, so overriding
// one of those also changes them.
DisplayServer *DisplayServer::singleton = nullptr;

// Record 0, present from program start: the headless server, which stays last.
DisplayServer::DisplayServerCreateRecord DisplayServer::server_create_functions[DisplayServer::MAX_SERVERS] = {
	{ "headless", &DisplayServerHeadless::create_func, &DisplayServerHeadless::get_rendering_drivers_func },
};
// Counts the headless record placed by the initializer. Registration moves the record at count -
// 1, so there must be at least one.
int DisplayServer::server_create_count = 1;
// Static, as is the colour below, so the override can be set before a display server object
// exists.
bool DisplayServer::early_window_clear_color_override_enabled = false;
Color DisplayServer::early_window_clear_color_override_color = Color(0, 0, 0, 0);

// Describes an enumeration to scripts as an INT whose class name is built from "DisplayServer::"
// and the enumeration's own name, passed through enum_script_name.
PropertyInfo display_server_enums_detail::enum_info(const char *p_name) {
	return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(),
			PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, StringName(enum_script_name(String("DisplayServer::") + p_name)));
}

// ---- Registry and lifecycle.

void DisplayServer::register_create_function(const char *p_name, CreateFunction p_function, GetRenderingDriversFunction p_get_drivers) {
	// With 64 records stored, the move below would write past the end of the array, so a full
	// table refuses the newcomer and stays as it is.
	CHECK_FAIL(server_create_count == MAX_SERVERS);
	// The last record moves up one place; the new one takes its place.
	server_create_functions[server_create_count] = server_create_functions[server_create_count - 1];
	// The newcomer takes the slot that headless just left: {headless} becomes {X, headless}, then
	// {X, Y, headless}. Earlier registrations keep their index, but the index of headless grows
	// with each call, so it should not be remembered across registrations.
	server_create_functions[server_create_count - 1] = { p_name, p_function, p_get_drivers };
	server_create_count++;
}

// Includes the headless record, so the result is at least 1 and headless sits at count - 1.
int DisplayServer::get_create_function_count() {
	return server_create_count;
}

const char *DisplayServer::get_create_function_name(int p_index) {
	CHECK_INDEX_V(p_index, server_create_count, nullptr);
	return server_create_functions[p_index].name;
}

// Asks the record's function directly, without creating a server, so the drivers of an
// implementation can be listed before one is chosen.
Vector<String> DisplayServer::get_create_function_rendering_drivers(int p_index) {
	CHECK_INDEX_V(p_index, server_create_count, Vector<String>());
	return server_create_functions[p_index].get_rendering_drivers_function();
}

DisplayServer *DisplayServer::create(int p_index, const String &p_rendering_driver, WindowMode p_mode, VSyncMode p_vsync_mode,
		uint32_t p_flags, const Vector2i *p_position, const Vector2i &p_resolution, int p_screen, int p_context,
		int64_t p_parent_window, Error &r_error) {
	// A bad index returns null without writing r_error, so a caller has to look at the pointer too
	// and not at the error alone.
	CHECK_INDEX_V(p_index, server_create_count, nullptr);
	return server_create_functions[p_index].create_function(p_rendering_driver, p_mode, p_vsync_mode, p_flags, p_position,
			p_resolution, p_screen, p_context, p_parent_window, r_error);
}

void DisplayServer::set_early_window_clear_color_override(bool p_enabled, Color p_color) {
	early_window_clear_color_override_enabled = p_enabled;
	early_window_clear_color_override_color = p_color;
}

// Tries two sources in order: the explicit override, then the rendering server's default clear
// colour. The second exists only once a rendering server does, which is why the override is kept
// here. When neither is available the result is false and r_color keeps the caller's value.
bool DisplayServer::get_early_window_clear_color_override(Color &r_color) {
	if (early_window_clear_color_override_enabled) {
		r_color = early_window_clear_color_override_color;
		return true;
	}
	if (RenderingServer *rs = RenderingServer::get_singleton()) {
		r_color = rs->get_default_clear_color();
		return true;
	}
	return false;
}

// The input hooks: each reaches the display server current at call time.
namespace {

// The mode is converted by its number, so Input::MouseMode and DisplayServerEnums::MouseMode must
// keep equal values for equal members. Without a display server the request is dropped.
void hook_set_mouse_mode(Input::MouseMode p_mode) {
	if (DisplayServer *ds = DisplayServer::get_singleton()) {
		ds->mouse_set_mode(DisplayServerEnums::MouseMode(p_mode));
	}
}

// Before a server exists, or after it is gone, Input gets the visible mode, the same answer the
// base mouse_get_mode gives.
Input::MouseMode hook_get_mouse_mode() {
	DisplayServer *ds = DisplayServer::get_singleton();
	return ds ? Input::MouseMode(ds->mouse_get_mode()) : Input::MOUSE_MODE_VISIBLE;
}

// Window positions are whole pixels while Input works in floats: (12.9, -3.7) warps to (12, -3).
void hook_warp_mouse(const Vector2 &p_position) {
	if (DisplayServer *ds = DisplayServer::get_singleton()) {
		// Each coordinate truncated toward zero.
		ds->warp_mouse(Vector2i(int(p_position.x), int(p_position.y)));
	}
}

// Cursor shapes also cross by number, so the two CursorShape enumerations must stay in step. The
// arrow stands in when there is no server.
Input::CursorShape hook_get_cursor_shape() {
	DisplayServer *ds = DisplayServer::get_singleton();
	return ds ? Input::CursorShape(ds->cursor_get_shape()) : Input::CURSOR_ARROW;
}

void hook_set_custom_mouse_cursor(const Ref<Resource> &p_cursor, Input::CursorShape p_shape, const Vector2 &p_hotspot) {
	if (DisplayServer *ds = DisplayServer::get_singleton()) {
		ds->cursor_set_custom_image(p_cursor, DisplayServerEnums::CursorShape(p_shape), p_hotspot);
	}
}

} // namespace

// The hooks are static members of Input, so they can be installed without an Input object. They
// are plain functions that hold no pointer to this server; creating another server simply installs
// the same ones again.
DisplayServer::DisplayServer() {
	Input::set_mouse_mode_hook = hook_set_mouse_mode;
	Input::get_mouse_mode_hook = hook_get_mouse_mode;
	Input::warp_mouse_hook = hook_warp_mouse;
	Input::get_current_cursor_shape_hook = hook_get_cursor_shape;
	Input::set_custom_mouse_cursor_hook = hook_set_custom_mouse_cursor;
	// From here on the hooks find this object. The derived part is not built yet at this moment,
	// so a derived constructor must not expect its own overrides to answer before its own
	// construction begins.
	singleton = this;
}

// The Input hooks stay installed. They find a null singleton from now on and either do nothing or
// return their fallback value.
DisplayServer::~DisplayServer() {
	singleton = nullptr;
}

// ---- Core.

void DisplayServer::set_native_icon(const String &) {
	WARN_MSG("Native icon not supported by this display server.");
}

void DisplayServer::set_icon(const Ref<Image> &) {
	WARN_MSG("Icon not supported by this display server.");
}

void DisplayServer::force_process_and_drop_events() {}

void DisplayServer::release_rendering_thread() {
	WARN_MSG("Rendering thread not supported by this display server.");
}

void DisplayServer::swap_buffers() {
	WARN_MSG("Swap buffers not supported by this display server.");
}

void DisplayServer::beep() const {}

void DisplayServer::help_set_search_callbacks(const Callable &, const Callable &) {
	WARN_MSG("Native help is not supported by this display server.");
}

// ---- Global menus by name.

RID DisplayServer::_get_rid_from_name(NativeMenu *p_nmenu, const String &p_menu_root) const {
	// Names with a leading underscore that stand for menus of the system. They are compared before
	// menu_names is searched, so a menu created under one of these names can never hide the
	// system's own.
	static const struct {
		const char *name;
		NativeMenu::SystemMenus id;
	} reserved[] = {
		{ "_main", NativeMenu::MAIN_MENU_ID },
		{ "_apple", NativeMenu::APPLICATION_MENU_ID },
		{ "_window", NativeMenu::WINDOW_MENU_ID },
		{ "_help", NativeMenu::HELP_MENU_ID },
		{ "_dock", NativeMenu::DOCK_MENU_ID },
	};
	for (const auto &entry : reserved) {
		if (p_menu_root == entry.name) {
			return p_nmenu->get_system_menu(entry.id);
		}
	}
	if (const RID *known = menu_names.getptr(p_menu_root)) {
		return *known;
	}
	// An unknown name creates a menu and remembers it, so the next call with that name gets the
	// same RID. This also happens when a getter is the first to use the name: asking about a menu
	// brings it into being, even though the method is const.
	const RID rid = p_nmenu->create_menu();
	menu_names.insert(p_menu_root, rid);
	return rid;
}

void DisplayServer::global_menu_set_popup_callbacks(const String &p_menu_root, const Callable &p_open_callback, const Callable &p_close_callback) {
	NativeMenu *nmenu = NativeMenu::get_singleton();
	// Without a native menu server there is nothing to attach to, and the name is not entered in
	// menu_names either.
	CHECK_NULL(nmenu);
	// The name is looked up twice, yet both callbacks land on one menu: the first lookup stores a
	// new name and the second finds it.
	nmenu->set_popup_open_callback(_get_rid_from_name(nmenu, p_menu_root), p_open_callback);
	nmenu->set_popup_close_callback(_get_rid_from_name(nmenu, p_menu_root), p_close_callback);
}

int DisplayServer::global_menu_add_submenu_item(const String &p_menu_root, const String &p_label, const String &p_submenu, int p_index) {
	NativeMenu *nmenu = NativeMenu::get_singleton();
	CHECK_NULL_V(nmenu, -1);
	// The submenu first: when both names are new, its menu is created first.
	const RID submenu = _get_rid_from_name(nmenu, p_submenu);
	// If both names are the same new name, this lookup finds the menu made by the line above, so
	// no second one is created.
	const RID menu = _get_rid_from_name(nmenu, p_menu_root);
	return nmenu->add_submenu_item(menu, p_label, submenu, Variant(), p_index);
}

// The parameter lists in the included table are parenthesised, so writing this name before one
// calls it as a macro. The comma is produced only when the list has entries; an empty list leaves
// p_menu_root as the sole parameter, with no stray comma.
#define ZN_DS_MENU_NAMED_OPT(...) __VA_OPT__(, ) ZN_RS_NAMED_PARAMS(__VA_ARGS__)
// Turns each table entry into a method that resolves the menu name and passes the remaining
// arguments unchanged to the NativeMenu method m_native. The table gives the value to return when
// there is no native menu server, so adding an operation of this shape needs only a new entry
// there.
#define ZN_DS_MENU(m_result, m_name, m_constness, m_params, m_native, m_neutral)                                                  \
	m_result DisplayServer::m_name(const String &p_menu_root ZN_DS_MENU_NAMED_OPT m_params) ZN_RS_QUALIFIER(m_constness) {       \
		NativeMenu *nmenu = NativeMenu::get_singleton();                                                                          \
		CHECK_NULL_V(nmenu, m_neutral);                                                                                           \
		return nmenu->m_native(_get_rid_from_name(nmenu, p_menu_root) ZN_RS_TRAILING_PARAM_NAMES m_params);                       \
	}
#include "servers/display/display_server_global_menus.inc"
#undef ZN_DS_MENU_NAMED_OPT

// Works backwards from the submenu's RID to the name it was created under. System menus answer
// with an empty string and not with their reserved name, and so does a submenu that was not
// created through this class, because menu_names does not know it.
String DisplayServer::global_menu_get_item_submenu(const String &p_menu_root, int p_idx) const {
	NativeMenu *nmenu = NativeMenu::get_singleton();
	CHECK_NULL_V(nmenu, String());
	const RID submenu = nmenu->get_item_submenu(_get_rid_from_name(nmenu, p_menu_root), p_idx);
	if (nmenu->is_system_menu(submenu)) {
		return String();
	}
	// The map is keyed by name, so finding a RID means walking it entry by entry; the cost grows
	// with the number of named menus.
	for (const KeyValue<String, RID> &entry : menu_names) {
		if (entry.value == submenu) {
			return entry.key;
		}
	}
	return String();
}

void DisplayServer::global_menu_set_item_submenu(const String &p_menu_root, int p_idx, const String &p_submenu) {
	NativeMenu *nmenu = NativeMenu::get_singleton();
	CHECK_NULL(nmenu);
	// Resolved before the parent, as in global_menu_add_submenu_item, so two new names create
	// their menus in the same order in both methods. A misspelt submenu name is not refused but
	// attaches a new, empty menu.
	const RID submenu = _get_rid_from_name(nmenu, p_submenu);
	nmenu->set_item_submenu(_get_rid_from_name(nmenu, p_menu_root), p_idx, submenu);
}

void DisplayServer::global_menu_clear(const String &p_menu_root) {
	NativeMenu *nmenu = NativeMenu::get_singleton();
	CHECK_NULL(nmenu);
	// For a name not used before, this creates a menu that is cleared, freed and forgotten a few
	// lines later, so the call has no lasting effect.
	const RID rid = _get_rid_from_name(nmenu, p_menu_root);
	nmenu->clear(rid);
	// A menu of its own name is released; a system menu stays.
	if (!nmenu->is_system_menu(rid)) {
		// The RID is freed and its name forgotten together. If the name stayed in the map, the
		// next call using it would be handed the freed RID; as it is, that call creates a fresh
		// menu.
		nmenu->free_menu(rid);
		menu_names.erase(p_menu_root);
	}
}

// The keys are reserved names that the other global_menu methods accept as a menu root, and the
// values are labels to show. A root appears only when the native menu server has it. The main menu
// is not among those tested, so "_main" is never listed although it can be used as a root.
Dictionary DisplayServer::global_menu_get_system_menu_roots() const {
	NativeMenu *nmenu = NativeMenu::get_singleton();
	CHECK_NULL_V(nmenu, Dictionary());
	Dictionary roots;
	if (nmenu->has_system_menu(NativeMenu::DOCK_MENU_ID)) {
		roots["_dock"] = "@Dock";
	}
	if (nmenu->has_system_menu(NativeMenu::APPLICATION_MENU_ID)) {
		roots["_apple"] = "@Apple";
	}
	if (nmenu->has_system_menu(NativeMenu::WINDOW_MENU_ID)) {
		roots["_window"] = "Window";
	}
	if (nmenu->has_system_menu(NativeMenu::HELP_MENU_ID)) {
		roots["_help"] = "Help";
	}
	return roots;
}

// ---- Text to speech.

bool DisplayServer::tts_is_speaking() const {
	WARN_MSG("TTS is not supported by this display server.");
	return false;
}

bool DisplayServer::tts_is_paused() const {
	WARN_MSG("TTS is not supported by this display server.");
	return false;
}

TypedArray<Dictionary> DisplayServer::tts_get_voices() const {
	WARN_MSG("TTS is not supported by this display server.");
	return TypedArray<Dictionary>();
}

PackedStringArray DisplayServer::tts_get_voices_for_language(const String &p_language) const {
	PackedStringArray ids;
	// A virtual call, so a platform that overrides only tts_get_voices gets this filter for free.
	// On the base version it warns and the result is an empty list.
	const TypedArray<Dictionary> voices = tts_get_voices();
	for (int i = 0; i < voices.size(); i++) {
		const Dictionary voice = voices[i];
		// The language is matched as a prefix: "en" accepts a voice for "en_US" as well as one for
		// "en". A voice that lacks an id or a language entry is passed over.
		if (voice.has("id") && voice.has("language") && String(voice["language"]).begins_with(p_language)) {
			ids.push_back(voice["id"]);
		}
	}
	return ids;
}

void DisplayServer::tts_speak(const String &, const String &, int, float, float, int64_t, bool) {
	WARN_MSG("TTS is not supported by this display server.");
}

void DisplayServer::tts_pause() {
	WARN_MSG("TTS is not supported by this display server.");
}

void DisplayServer::tts_resume() {
	WARN_MSG("TTS is not supported by this display server.");
}

void DisplayServer::tts_stop() {
	WARN_MSG("TTS is not supported by this display server.");
}

void DisplayServer::tts_set_utterance_callback(TTSUtteranceEvent p_event, const Callable &p_callable) {
	// The event is used as an array index below, so values outside 0 to TTS_UTTERANCE_MAX - 1 are
	// refused before the lock is taken.
	CHECK_INDEX(p_event, DisplayServerEnums::TTS_UTTERANCE_MAX);
	MutexLock lock(utterance_callback_lock);
	utterance_callback[p_event] = p_callable;
}

// May run on a speech engine's own thread. It copies the callback under the lock, releases the
// lock, and then only queues the call, so the user's code runs neither on that thread nor while
// the lock is held.
void DisplayServer::tts_post_utterance_event(TTSUtteranceEvent p_event, int64_t p_id, int p_pos) {
	CHECK_INDEX(p_event, DisplayServerEnums::TTS_UTTERANCE_MAX);
	// A copy taken under the lock: the main thread may replace the entry meanwhile.
	Callable callback;
	{
		MutexLock lock(utterance_callback_lock);
		callback = utterance_callback[p_event];
	}
	// An event that nobody registered for is dropped without a message, since setting callbacks is
	// optional.
	if (!callback.is_valid()) {
		return;
	}
	// The argument count depends on the event: a boundary callback receives the position and then
	// the utterance id, while the others receive the id alone. p_pos is ignored for those others.
	if (p_event == TTS_UTTERANCE_BOUNDARY) {
		const Variant position = p_pos;
		const Variant id = p_id;
		const Variant *arguments[2] = { &position, &id };
		callback.call_deferredp(arguments, 2);
	} else {
		const Variant id = p_id;
		const Variant *arguments[1] = { &id };
		callback.call_deferredp(arguments, 1);
	}
}

// ---- System appearance and keyboard connection.

bool DisplayServer::is_dark_mode_supported() const {
	return false;
}

bool DisplayServer::is_dark_mode() const {
	return false;
}

// Alpha 0 sets this answer apart from a real, opaque system colour. The base colour below uses the
// same value.
Color DisplayServer::get_accent_color() const {
	return Color(0, 0, 0, 0);
}

Color DisplayServer::get_base_color() const {
	return Color(0, 0, 0, 0);
}

void DisplayServer::set_system_theme_change_callback(const Callable &) {}

void DisplayServer::set_hardware_keyboard_connection_change_callback(const Callable &) {}

// ---- Mouse and cursor.

void DisplayServer::mouse_set_mode(MouseMode) {
	WARN_MSG("Mouse is not supported by this display server.");
}

DisplayServer::MouseMode DisplayServer::mouse_get_mode() const {
	return MOUSE_MODE_VISIBLE;
}

void DisplayServer::mouse_set_mode_override(MouseMode) {
	WARN_MSG("Mouse is not supported by this display server.");
}

DisplayServer::MouseMode DisplayServer::mouse_get_mode_override() const {
	return MOUSE_MODE_VISIBLE;
}

void DisplayServer::mouse_set_mode_override_enabled(bool) {
	WARN_MSG("Mouse is not supported by this display server.");
}

bool DisplayServer::mouse_is_mode_override_enabled() const {
	return false;
}

void DisplayServer::warp_mouse(const Vector2i &) {}

Point2i DisplayServer::mouse_get_position() const {
	FAIL_V_MSG(Point2i(), "Mouse is not supported by this display server.");
}

BitField<MouseButtonMask> DisplayServer::mouse_get_button_state() const {
	// The empty mask; the engine's mask enumeration has no member of its own for it.
	err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed. Returning: MouseButtonMask::NONE", "Mouse is not supported by this display server.");
	return BitField<MouseButtonMask>();
}

void DisplayServer::cursor_set_shape(CursorShape) {
	WARN_MSG("Cursor shape not supported by this display server.");
}

DisplayServer::CursorShape DisplayServer::cursor_get_shape() const {
	return CURSOR_ARROW;
}

void DisplayServer::cursor_set_custom_image(const Ref<Resource> &, CursorShape, const Vector2 &) {
	WARN_MSG("Custom cursor shape not supported by this display server.");
}

// Turns a texture or an image resource into an uncompressed image of at most 256 by 256 pixels
// that a platform can hand to its cursor code. Every refusal returns a null reference, so callers
// test the result and need no separate error code.
Ref<Image> DisplayServer::_get_cursor_image_from_resource(const Ref<Resource> &p_cursor, const Vector2 &p_hotspot) {
	Ref<Image> image;
	// Negative hotspots can be refused before the image is known; the upper limit needs its size
	// and is tested further down.
	CHECK_FAIL_V_MSG(p_hotspot.x < 0 || p_hotspot.y < 0, image, "Hotspot outside cursor image.");
	// The assignment gives null when the resource is not a Texture2D. The resource is then tried
	// as an Image, and anything that is neither ends as null and is refused by the check after the
	// branch.
	const Ref<Texture2D> texture = p_cursor;
	if (texture.is_valid()) {
		image = texture->get_image();
	} else {
		image = p_cursor;
	}
	CHECK_FAIL_V(image.is_null(), image);
	// From here on `image` stays null, as every refusal returns it; the cursor's own image is
	// `source`, never changed.
	const Ref<Image> source = image;
	image.unref();
	// Size and hotspot are checked before anything is copied.
	const Vector2i pixels = source->get_size();
	// The size is converted to float so that it can be compared with the hotspot without rounding
	// either one.
	const struct {
		float width;
		float height;
	} image_size = { float(pixels.x), float(pixels.y) };
	// The far edge is accepted: on a 32 pixel wide image x = 32 passes and x = 32.5 is refused.
	CHECK_FAIL_V_MSG(p_hotspot.x > image_size.width || p_hotspot.y > image_size.height, image, "Hotspot outside cursor image.");
	// Both sides may be exactly 256; 257 on either one is refused.
	CHECK_FAIL_V_MSG(image_size.width > 256 || image_size.height > 256, image, "Cursor image too big. Max supported size is 256x256.");
	// The common case hands back the image it was given and not a copy, so the caller must treat
	// it as read-only. Changing it could alter the image the user's resource holds.
	if (!source->is_compressed()) {
		return source;
	}
	// A compressed image is decompressed in a copy.
	image = source->duplicate(true);
	const Error err = image->decompress();
	// Returns a new null reference instead of image, because image now holds the copy that failed
	// to decompress and would look like a success.
	CHECK_FAIL_V_MSG(err != OK, Ref<Image>(), "Couldn't decompress VRAM-compressed custom mouse cursor image. Switch to a lossless compression mode in the Import dock.");
	return image;
}

// ---- Text input, keyboard and tablet.

Point2i DisplayServer::ime_get_selection() const {
	FAIL_V_MSG(Point2i(), "IME or NOTIFICATION_WM_IME_UPDATE not supported by this display server.");
}

String DisplayServer::ime_get_text() const {
	FAIL_V_MSG(String(), "IME or NOTIFICATION_WM_IME_UPDATE not supported by this display server.");
}

void DisplayServer::virtual_keyboard_show(const String &, const Rect2 &, VirtualKeyboardType, int, int, int) {
	WARN_MSG("Virtual keyboard not supported by this display server.");
}

void DisplayServer::virtual_keyboard_hide() {
	WARN_MSG("Virtual keyboard not supported by this display server.");
}

int DisplayServer::virtual_keyboard_get_height() const {
	WARN_MSG("Virtual keyboard not supported by this display server.");
	return 0;
}

// Assumes a keyboard is attached and gives no warning, so a platform that may run without one has
// to override this.
bool DisplayServer::has_hardware_keyboard() const {
	return true;
}

int DisplayServer::keyboard_get_layout_count() const {
	return 0;
}

// Agrees with a layout count of 0: no index is valid, so none can be current.
int DisplayServer::keyboard_get_current_layout() const {
	return -1;
}

void DisplayServer::keyboard_set_current_layout(int) {}

String DisplayServer::keyboard_get_layout_language(int) const {
	return String();
}

String DisplayServer::keyboard_get_layout_name(int) const {
	return "Not supported";
}

// Reports an error but returns the physical key itself, so a caller can carry on with a meaningful
// key instead of an empty one. The label version below does the same.
Key DisplayServer::keyboard_get_keycode_from_physical(Key p_keycode) const {
	FAIL_V_MSG(p_keycode, "Not supported by this display server.");
}

Key DisplayServer::keyboard_get_label_from_physical(Key p_keycode) const {
	FAIL_V_MSG(p_keycode, "Not supported by this display server.");
}

// The tablet methods form a set: one driver, called "default", which is also the current one. A
// platform that overrides one of them should override the others to match.
int DisplayServer::tablet_get_driver_count() const {
	return 1;
}

String DisplayServer::tablet_get_driver_name(int) const {
	return "default";
}

String DisplayServer::tablet_get_current_driver() const {
	return "default";
}

void DisplayServer::tablet_set_current_driver(const String &) {}

// ---- Clipboard.

void DisplayServer::clipboard_set(const String &) {
	WARN_MSG("Clipboard is not supported by this display server.");
}

String DisplayServer::clipboard_get() const {
	FAIL_V_MSG(String(), "Clipboard is not supported by this display server.");
}

Ref<Image> DisplayServer::clipboard_get_image() const {
	FAIL_V_MSG(Ref<Image>(), "Clipboard is not supported by this display server.");
}

bool DisplayServer::clipboard_has() const {
	// Reads the text through the virtual getter, so a platform that implements only clipboard_get
	// gets a correct answer here. It costs a full read of the clipboard, and on the base getter it
	// prints an error and gives false.
	return !clipboard_get().is_empty();
}

bool DisplayServer::clipboard_has_image() const {
	// Fetches the whole image merely to see whether there is one; a platform with a cheaper test
	// can override this method.
	return clipboard_get_image().is_valid();
}

void DisplayServer::clipboard_set_primary(const String &) {
	WARN_MSG("Primary clipboard is not supported by this display server.");
}

String DisplayServer::clipboard_get_primary() const {
	FAIL_V_MSG(String(), "Primary clipboard is not supported by this display server.");
}

// ---- Screens.

TypedArray<Rect2> DisplayServer::get_display_cutouts() const {
	return TypedArray<Rect2>();
}

Rect2i DisplayServer::get_display_safe_area() const {
	// Without knowledge of cutouts or rounded corners, the safe area is the usable part of the
	// screen that holds the main window.
	return screen_get_usable_rect(SCREEN_OF_MAIN_WINDOW);
}

int DisplayServer::get_keyboard_focus_screen() const {
	return get_primary_screen();
}

// Picks the screen that shares the largest area with the rectangle. Take two 1920x1080 screens
// side by side and a 400x300 rectangle at (1800, 100): it covers 120 * 300 = 36000 pixels of
// screen 0 and 280 * 300 = 84000 of screen 1, so the result is 1.
int DisplayServer::get_screen_from_rect(const Rect2 &p_rect) const {
	const int count = get_screen_count();
	if (count < 1) {
		return INVALID_SCREEN;
	}
	// Each component truncated toward zero.
	const Rect2i rect(int(p_rect.position.x), int(p_rect.position.y), int(p_rect.size.x), int(p_rect.size.y));
	// Areas in 64 bits: two screen-sized sides overflow 32 bits.
	int64_t best_area = 0;
	// Stays -1 when the rectangle touches no screen, so callers must be ready for a negative index
	// even when screens exist.
	int best = -1;
	for (int i = 0; i < count; i++) {
		const Rect2i screen(screen_get_position(i), screen_get_size(i));
		const Rect2i overlap = screen.intersection(rect);
		const int64_t area = int64_t(overlap.size.x) * int64_t(overlap.size.y);
		// The strict comparison has two effects: on equal areas the lower screen index wins, and a
		// screen with no overlap is never chosen because best_area starts at 0.
		if (area > best_area) {
			best_area = area;
			best = i;
		}
	}
	return best;
}

float DisplayServer::screen_get_scale(int) const {
	return 1.0f;
}

float DisplayServer::screen_get_max_scale() const {
	// Starting at 1 sets a floor: scales of 1.0 and 2.0 give 2.0, but 0.5 and 0.75 give 1.0, as
	// does having no screens.
	float scale = 1.0f;
	const int count = get_screen_count();
	for (int i = 0; i < count; i++) {
		scale = MAX(scale, screen_get_scale(i));
	}
	return scale;
}

Color DisplayServer::screen_get_pixel(const Point2i &) const {
	return Color(0, 0, 0, 1);
}

Ref<Image> DisplayServer::screen_get_image(int) const {
	return Ref<Image>();
}

Ref<Image> DisplayServer::screen_get_image_rect(const Rect2i &) const {
	return Ref<Image>();
}

bool DisplayServer::is_touchscreen_available() const {
	const Input *input = Input::get_singleton();
	// The base class knows of no real touch hardware, so it reports a touchscreen only while Input
	// turns mouse events into touches. Before Input exists the answer is false.
	return input && input->is_emulating_touch_from_mouse();
}

void DisplayServer::screen_set_orientation(ScreenOrientation, int) {
	WARN_MSG("Orientation not supported by this display server.");
}

DisplayServer::ScreenOrientation DisplayServer::screen_get_orientation(int) const {
	return SCREEN_LANDSCAPE;
}

void DisplayServer::screen_set_keep_on(bool) {
	WARN_MSG("Keeping screen on not supported by this display server.");
}

bool DisplayServer::screen_is_kept_on() const {
	return false;
}

// Replaces the symbolic screen constants with an actual index at the time of the call, so the
// result can change as focus, mouse or window move. It should be called afresh rather than kept.
int DisplayServer::resolve_screen_index(int p_screen) const {
	switch (p_screen) {
		case SCREEN_WITH_MOUSE_FOCUS:
			// The mouse point is widened to a 1x1 rectangle because an empty one has area 0 and
			// would match no screen. With the pointer outside every screen the result is -1.
			return get_screen_from_rect(Rect2(Vector2(mouse_get_position()), Vector2(1, 1)));
		case SCREEN_WITH_KEYBOARD_FOCUS:
			return get_keyboard_focus_screen();
		case SCREEN_PRIMARY:
			return get_primary_screen();
		case SCREEN_OF_MAIN_WINDOW:
			return window_get_current_screen(MAIN_WINDOW_ID);
		default:
			// Passed through without a range check, so the caller still has to test the index
			// against the screen count.
			return p_screen;
	}
}

// ---- Windows.

int32_t DisplayServer::create_sub_window(WindowMode, VSyncMode, uint32_t, const Rect2i &, bool, int32_t) {
	FAIL_V_MSG(DisplayServerEnums::INVALID_WINDOW_ID, "Sub-windows not supported by this display server.");
}

void DisplayServer::show_window(int32_t) {
	FAIL_MSG("Sub-windows not supported by this display server.");
}

void DisplayServer::delete_sub_window(int32_t) {
	FAIL_MSG("Sub-windows not supported by this display server.");
}

int32_t DisplayServer::window_get_active_popup() const {
	return INVALID_WINDOW_ID;
}

void DisplayServer::window_set_popup_safe_rect(int32_t, const Rect2i &) {}

Rect2i DisplayServer::window_get_popup_safe_rect(int32_t) const {
	return Rect2i();
}

int64_t DisplayServer::window_get_native_handle(HandleType, int32_t) const {
	WARN_MSG("Native handle not supported by this display server.");
	return 0;
}

Size2i DisplayServer::window_get_title_size(const String &, int32_t) const {
	return Size2i();
}

void DisplayServer::window_set_mouse_passthrough(const Vector<Vector2> &, int32_t) {
	FAIL_MSG("Mouse passthrough not supported by this display server.");
}

void DisplayServer::window_set_exclusive(int32_t, bool) {}

float DisplayServer::window_get_scale(int32_t p_window) const {
	// A window takes the scale of the screen it is currently on, so the value can change when the
	// window is moved to another screen. Overriding either of the two methods called here is
	// enough to change the answer.
	return screen_get_scale(window_get_current_screen(p_window));
}

void DisplayServer::window_set_vsync_mode(VSyncMode, int32_t) {
	WARN_MSG("Changing the V-Sync mode is not supported by this display server.");
}

DisplayServer::VSyncMode DisplayServer::window_get_vsync_mode(int32_t) const {
	WARN_MSG("Changing the V-Sync mode is not supported by this display server.");
	return VSYNC_ENABLED;
}

bool DisplayServer::window_is_hdr_output_supported(int32_t) const {
	return false;
}

void DisplayServer::window_request_hdr_output(const bool p_enable, int32_t) {
	// Only switching HDR on deserves a warning. Switching it off asks for the state that already
	// holds, so that passes silently.
	if (p_enable) {
		WARN_MSG("HDR output requested, but it is not supported by this display server.");
	}
}

bool DisplayServer::window_is_hdr_output_requested(int32_t) const {
	return false;
}

bool DisplayServer::window_is_hdr_output_enabled(int32_t) const {
	return false;
}

void DisplayServer::window_set_hdr_output_reference_luminance(const float, int32_t) {
	WARN_MSG("Attempting to set reference luminance, but HDR output is not supported by this display server.");
}

float DisplayServer::window_get_hdr_output_reference_luminance(int32_t) const {
	// The luminance setting reads as -1 while the current luminance further down reads as 0, so
	// code must not treat the two getters as interchangeable. The maximum luminance pair follows
	// the same pattern.
	return -1.0f;
}

float DisplayServer::window_get_hdr_output_current_reference_luminance(int32_t) const {
	return 0.0f;
}

void DisplayServer::window_set_hdr_output_max_luminance(const float, int32_t) {
	WARN_MSG("Attempting to set max luminance, but HDR output is not supported by this display server.");
}

float DisplayServer::window_get_hdr_output_max_luminance(int32_t) const {
	return -1.0f;
}

float DisplayServer::window_get_hdr_output_current_max_luminance(int32_t) const {
	return 0.0f;
}

void DisplayServer::window_set_icon(const Ref<Image> &, int32_t) {}

float DisplayServer::window_get_output_max_linear_value(int32_t) const {
	// 1.0 is the top of the standard range, in line with HDR output being reported as not enabled.
	return 1.0f;
}

void DisplayServer::window_set_taskbar_progress_value(float, int32_t) {}

void DisplayServer::window_set_taskbar_progress_state(ProgressState, int32_t) {}

int32_t DisplayServer::get_focused_window() const {
	// The base class refuses to create sub-windows, which leaves the main window as the only
	// candidate for focus.
	return MAIN_WINDOW_ID;
}

void DisplayServer::window_set_window_buttons_offset(const Vector2i &, int32_t) {}

Vector3i DisplayServer::window_get_safe_title_margins(int32_t) const {
	return Vector3i();
}

void DisplayServer::window_set_ime_active(const bool, int32_t) {
	WARN_MSG("IME not supported by this display server.");
}

void DisplayServer::window_set_ime_position(const Point2i &, int32_t) {
	WARN_MSG("IME not supported by this display server.");
}

bool DisplayServer::window_maximize_on_title_dbl_click() const {
	return false;
}

bool DisplayServer::window_minimize_on_title_dbl_click() const {
	return false;
}

void DisplayServer::window_start_drag(int32_t) {}

void DisplayServer::window_set_color(const Color &) {}

void DisplayServer::window_start_resize(WindowResizeEdge, int32_t) {}

void DisplayServer::gl_window_make_current(int32_t) {}

bool DisplayServer::is_window_transparency_available() const {
	return false;
}

void DisplayServer::enable_for_stealing_focus(int64_t) {}

// ---- Embedded processes, dialogs, pickers, status indicators, picture-in-picture.

Error DisplayServer::embed_process(int32_t, int64_t, const Rect2i &, bool, bool) {
	WARN_MSG("Embedded process not supported by this display server.");
	return ERR_UNAVAILABLE;
}

Error DisplayServer::request_close_embedded_process(int64_t) {
	WARN_MSG("Embedded process not supported by this display server.");
	return ERR_UNAVAILABLE;
}

Error DisplayServer::remove_embedded_process(int64_t) {
	WARN_MSG("Embedded process not supported by this display server.");
	return ERR_UNAVAILABLE;
}

int64_t DisplayServer::get_focused_process_id() {
	WARN_MSG("Embedded process not supported by this display server.");
	return 0;
}

bool DisplayServer::get_swap_cancel_ok() {
	return false;
}

Error DisplayServer::dialog_show(String, String, Vector<String>, const Callable &) {
	WARN_MSG("Native dialogs not supported by this display server.");
	return ERR_UNAVAILABLE;
}

Error DisplayServer::dialog_input_text(String, String, String, const Callable &) {
	WARN_MSG("Native dialogs not supported by this display server.");
	return ERR_UNAVAILABLE;
}

Error DisplayServer::file_dialog_show(const String &, const String &, const String &, bool, FileDialogMode, const Vector<String> &, const Callable &, int32_t) {
	WARN_MSG("Native dialogs not supported by this display server.");
	return ERR_UNAVAILABLE;
}

Error DisplayServer::file_dialog_with_options_show(const String &, const String &, const String &, const String &, bool, FileDialogMode, const Vector<String> &, const TypedArray<Dictionary> &, const Callable &, int32_t) {
	WARN_MSG("Native dialogs not supported by this display server.");
	return ERR_UNAVAILABLE;
}

void DisplayServer::show_emoji_and_symbol_picker() const {}

bool DisplayServer::color_picker(const Callable &) {
	return false;
}

int32_t DisplayServer::create_status_indicator(const Ref<Texture2D> &, const String &, const Callable &) {
	WARN_MSG("Status indicator not supported by this display server.");
	// The caller gets an id that stands for no indicator. Passing it on to the other status
	// indicator methods here does no more than warn.
	return INVALID_INDICATOR_ID;
}

void DisplayServer::status_indicator_set_icon(int32_t, const Ref<Texture2D> &) {
	WARN_MSG("Status indicator not supported by this display server.");
}

void DisplayServer::status_indicator_set_tooltip(int32_t, const String &) {
	WARN_MSG("Status indicator not supported by this display server.");
}

void DisplayServer::status_indicator_set_menu(int32_t, const RID &) {
	WARN_MSG("Status indicator not supported by this display server.");
}

void DisplayServer::status_indicator_set_callback(int32_t, const Callable &) {
	WARN_MSG("Status indicator not supported by this display server.");
}

Rect2 DisplayServer::status_indicator_get_rect(int32_t) const {
	WARN_MSG("Status indicator not supported by this display server.");
	return Rect2();
}

void DisplayServer::delete_status_indicator(int32_t) {
	WARN_MSG("Status indicator not supported by this display server.");
}

bool DisplayServer::is_in_pip_mode(int32_t) {
	return false;
}

void DisplayServer::pip_mode_enter(int32_t) {}

void DisplayServer::pip_mode_set_aspect_ratio(int, int, int32_t) {}

void DisplayServer::pip_mode_set_auto_enter_on_background(bool, int32_t) {}

// ---- Accessibility.

int DisplayServer::accessibility_should_increase_contrast() const {
	// The int result leaves room for a third answer besides no (0) and yes (1): -1 says that the
	// system's setting is not known. Code that tests the value as a bool would take -1 for yes.
	// The three methods below answer the same way.
	return -1;
}

int DisplayServer::accessibility_should_reduce_animation() const {
	return -1;
}

int DisplayServer::accessibility_should_reduce_transparency() const {
	return -1;
}

int DisplayServer::accessibility_screen_reader_active() const {
	return -1;
}

namespace {

// Calls the accessibility server's operation with the arguments converted to its parameter types
// (the two servers' accessibility enumerations agree member for member); without a server, the
// neutral value of the result type, silently.
template <typename R, typename... P, typename... A>
R accessibility_forward(R (AccessibilityServer::*p_operation)(P...), const A &...p_args) {
	// Looked up for each call and not kept, because the accessibility server may be created after
	// the display server or destroyed before it.
	AccessibilityServer *as = AccessibilityServer::get_singleton();
	if (!as) {
		// R() is also valid when R is void, so one template serves operations with and without a
		// result.
		return R();
	}
	// The parameter types P come from the method pointer and the argument types A from the call.
	// The explicit cast is needed because one enumeration type does not convert to another by
	// itself; for arguments already of the right type it changes nothing.
	return (as->*p_operation)(static_cast<P>(p_args)...);
}

// A pointer to a const method has a different type, so the version above cannot accept one.
// Overload resolution selects this version by itself, and the call then goes through a const
// pointer.
template <typename R, typename... P, typename... A>
R accessibility_forward(R (AccessibilityServer::*p_operation)(P...) const, const A &...p_args) {
	const AccessibilityServer *as = AccessibilityServer::get_singleton();
	if (!as) {
		return R();
	}
	return (as->*p_operation)(static_cast<P>(p_args)...);
}

} // namespace

// Writes the body of one forwarding method: the operation update_set_role, for example, becomes
// accessibility_update_set_role, which calls the operation of the same name with the same
// arguments. Parameter names are generated, since the table lists only types.
#define ZN_AS_FORWARD_YES(m_result, m_name, m_constness, m_params)                                                 \
	m_result DisplayServer::accessibility_##m_name(ZN_RS_NAMED_PARAMS m_params) ZN_RS_QUALIFIER(m_constness) {     \
		return accessibility_forward(&AccessibilityServer::m_name ZN_RS_TRAILING_PARAM_NAMES m_params);            \
	}
// Entries marked NO or BASE expand to nothing here. A forward whose name or argument list differs
// from the operation's is written by hand, like the two after the include.
#define ZN_AS_FORWARD_NO(m_result, m_name, m_constness, m_params)
#define ZN_AS_FORWARD_BASE(m_result, m_name, m_constness, m_params)
// Selects one of the three macros above by pasting the table's first column onto the prefix, so a
// new kind of entry would need a macro of its own.
#define ZN_AS_OP(m_forward, m_result, m_name, m_constness, m_params, m_neutral) ZN_AS_FORWARD_##m_forward(m_result, m_name, m_constness, m_params)
#include "servers/display/accessibility_operations.inc"
#undef ZN_AS_FORWARD_YES
#undef ZN_AS_FORWARD_NO
#undef ZN_AS_FORWARD_BASE

void DisplayServer::_accessibility_update_if_active(const Callable &p_callable) {
	accessibility_forward(&AccessibilityServer::update_if_active, p_callable);
}

void DisplayServer::accessibility_update_set_text_decorations(const RID &p_id, bool p_underline, bool p_strikethrough, bool p_overline) {
	// This method has no colour parameter, so opaque black is supplied, the same default that the
	// accessibility server's own script binding uses.
	accessibility_forward(&AccessibilityServer::update_set_text_decorations, p_id, p_underline, p_strikethrough, p_overline, Color(0, 0, 0, 1));
}

// ---- Additional outputs.

void DisplayServer::register_additional_output(Object *p_output) {
	// A null object (possible from scripts) is refused; the list stays as it is.
	CHECK_NULL(p_output);
	// The list holds object ids rather than pointers. An output that is freed without being
	// unregistered leaves behind an id that no longer resolves, not a dangling pointer.
	const ObjectID id = p_output->get_instance_id();
	// Registering the same object twice stores it once, so a single unregister call is enough to
	// remove it.
	if (additional_outputs.find(id) < 0) {
		additional_outputs.push_back(id);
	}
}

void DisplayServer::unregister_additional_output(Object *p_output) {
	CHECK_NULL(p_output);
	// The search gives a negative index for an object that was not registered, and the call then
	// has no effect.
	const int64_t index = additional_outputs.find(p_output->get_instance_id());
	if (index >= 0) {
		// Keeps the order of the others.
		additional_outputs.remove_at(index);
	}
}

// ---- Older argument lists.

Error DisplayServer::_file_dialog_show_bind_compat(const String &p_title, const String &p_current_directory, const String &p_filename, bool p_show_hidden, FileDialogMode p_mode, const Vector<String> &p_filters, const Callable &p_callback) {
	// The shorter argument list has no parent window, so the main window is used. The call is
	// virtual and reaches the platform's own dialog.
	return file_dialog_show(p_title, p_current_directory, p_filename, p_show_hidden, p_mode, p_filters, p_callback, MAIN_WINDOW_ID);
}

Error DisplayServer::_file_dialog_with_options_show_bind_compat(const String &p_title, const String &p_current_directory, const String &p_root, const String &p_filename, bool p_show_hidden, FileDialogMode p_mode, const Vector<String> &p_filters, const TypedArray<Dictionary> &p_options, const Callable &p_callback) {
	// Adds the main window as parent, just as the simpler dialog above does, and passes the
	// options on unchanged.
	return file_dialog_with_options_show(p_title, p_current_directory, p_root, p_filename, p_show_hidden, p_mode, p_filters, p_options, p_callback, MAIN_WINDOW_ID);
}

RID DisplayServer::_accessibility_create_sub_text_edit_elements_bind_compat(const RID &p_parent_id, const RID &p_shaped_text, float p_min_height, int p_insert_pos) {
	// The missing last argument is filled with false, which is also the default in the
	// accessibility server's script binding, so old and new callers get the same behaviour.
	return accessibility_create_sub_text_edit_elements(p_parent_id, p_shaped_text, p_min_height, p_insert_pos, false);
}
