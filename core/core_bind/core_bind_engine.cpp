// CoreBind::Engine: forwarding to the core engine, the script server and the main loop, the checks
// of the script-made singleton registry, and the method and property registrations in their order.

#include "core/core_bind/core_bind_engine.h"

#include "core/config/engine.h"
#include "core/object/class_db.h"
#include "core/object/script_backtrace.h"
#include "core/object/script_language.h"
#include "core/os/main_loop.h"
#include "core/os/os.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

namespace CoreBind {

// Null until the constructor runs. This is the script-facing object, separate from the one that
// ::Engine::get_singleton() returns.
Engine *Engine::singleton = nullptr;

// ---- Timing and physics rate: the core setters do the checks and clamps.

void Engine::set_physics_ticks_per_second(int p_ips) {
	::Engine::get_singleton()->set_physics_ticks_per_second(p_ips);
}

// No copy of the rate is kept in this class, so the answer is the core's current value, which can
// differ from the number last passed to the setter. The other getters in this group work the same
// way.
int Engine::get_physics_ticks_per_second() const {
	return ::Engine::get_singleton()->get_physics_ticks_per_second();
}

// The leading "::" picks the core engine; plain Engine would mean this wrapper. The core singleton
// is used without a null check throughout, so it must exist before a script calls in.
void Engine::set_max_physics_steps_per_frame(int p_max_physics_steps) {
	::Engine::get_singleton()->set_max_physics_steps_per_frame(p_max_physics_steps);
}

int Engine::get_max_physics_steps_per_frame() const {
	return ::Engine::get_singleton()->get_max_physics_steps_per_frame();
}

void Engine::set_physics_jitter_fix(double p_threshold) {
	::Engine::get_singleton()->set_physics_jitter_fix(p_threshold);
}

double Engine::get_physics_jitter_fix() const {
	return ::Engine::get_singleton()->get_physics_jitter_fix();
}

// Has no setter here: scripts can read the fraction but not change it.
double Engine::get_physics_interpolation_fraction() const {
	return ::Engine::get_singleton()->get_physics_interpolation_fraction();
}

void Engine::set_max_fps(int p_fps) {
	::Engine::get_singleton()->set_max_fps(p_fps);
}

int Engine::get_max_fps() const {
	return ::Engine::get_singleton()->get_max_fps();
}

void Engine::set_time_scale(double p_scale) {
	::Engine::get_singleton()->set_time_scale(p_scale);
}

double Engine::get_time_scale() {
	return ::Engine::get_singleton()->get_time_scale();
}

// ---- Frame counters and main loop.

int Engine::get_frames_drawn() {
	// Handed over as int, while the physics and process counters below keep their full uint64_t.
	return int(::Engine::get_singleton()->get_frames_drawn());
}

double Engine::get_frames_per_second() const {
	return ::Engine::get_singleton()->get_frames_per_second();
}

uint64_t Engine::get_physics_frames() const {
	return ::Engine::get_singleton()->get_physics_frames();
}

uint64_t Engine::get_process_frames() const {
	return ::Engine::get_singleton()->get_process_frames();
}

bool Engine::is_in_physics_frame() const {
	return ::Engine::get_singleton()->is_in_physics_frame();
}

// Null when there is no OS object, and also when the OS has no main loop to give, so callers must
// check the result.
MainLoop *Engine::get_main_loop() const {
	return ::OS::get_singleton() ? ::OS::get_singleton()->get_main_loop() : nullptr;
}

// ---- Version and credits.

Dictionary Engine::get_version_info() const {
	return ::Engine::get_singleton()->get_version_info();
}

Dictionary Engine::get_author_info() const {
	return ::Engine::get_singleton()->get_author_info();
}

// Comes as a typed array of dictionaries, unlike the single dictionaries of the calls around it.
TypedArray<Dictionary> Engine::get_copyright_info() const {
	return ::Engine::get_singleton()->get_copyright_info();
}

Dictionary Engine::get_donor_info() const {
	return ::Engine::get_singleton()->get_donor_info();
}

Dictionary Engine::get_license_info() const {
	return ::Engine::get_singleton()->get_license_info();
}

String Engine::get_license_text() const {
	return ::Engine::get_singleton()->get_license_text();
}

String Engine::get_architecture_name() const {
	return ::Engine::get_singleton()->get_architecture_name();
}

// ---- Singletons.

bool Engine::has_singleton(const StringName &p_name) const {
	return ::Engine::get_singleton()->has_singleton(p_name);
}

// Bound for scripts under the name "get_singleton". It looks up a named object in the core
// registry and does not return this wrapper's own static pointer.
Object *Engine::get_singleton_object(const StringName &p_name) const {
	return ::Engine::get_singleton()->get_singleton_object(p_name);
}

// Checks run in order: null object, name already taken, name not a valid identifier. The first
// that fails prints an error and returns, leaving the registry unchanged. The caller gets no
// result and can confirm with has_singleton().
void Engine::register_singleton(const StringName &p_name, Object *rp_instance) {
	if (!rp_instance) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_instance\" is null.");
		return;
	}
	// has_singleton() asks the core registry, so a script can neither replace an engine singleton
	// nor register the same name twice.
	CHECK_FAIL_MSG(has_singleton(p_name), "Singleton already registered: '" + String(p_name) + "'.");
	// "MyTool" passes; "my-tool" fails because of the hyphen, and "2d" because it starts with a
	// digit.
	CHECK_FAIL_MSG(!String(p_name).is_valid_ascii_identifier(), "Singleton name is not a valid identifier: '" + String(p_name) + "'.");
	// The core registry keeps the object's id beside the pointer: once the object is freed the
	// name answers null instead of a dangling pointer.
	::Engine::Singleton s(p_name, rp_instance, p_name);
	// unregister_singleton() removes only entries that carry this mark, so it must be set before
	// add_singleton() receives the entry. Without it a script could not take back its own
	// singleton.
	s.user_created = true;
	::Engine::get_singleton()->add_singleton(s);
}

// Undoes register_singleton() for script-made entries only; the engine's own singletons are
// refused with an error.
void Engine::unregister_singleton(const StringName &p_name) {
	// Comes before the user-created test so that an unknown name gets the message that fits it.
	CHECK_FAIL_MSG(!has_singleton(p_name), "Attempt to remove unregistered singleton: '" + String(p_name) + "'.");
	CHECK_FAIL_MSG(!::Engine::get_singleton()->is_singleton_user_created(p_name), "Attempt to remove non-user created singleton: '" + String(p_name) + "'.");
	::Engine::get_singleton()->remove_singleton(p_name);
}

// No filter on user_created is applied here, so a listed name is not necessarily one that
// unregister_singleton() accepts.
Vector<String> Engine::get_singleton_list() const {
	List<::Engine::Singleton> singletons;
	::Engine::get_singleton()->get_singletons(&singletons);
	Vector<String> names;
	for (const ::Engine::Singleton &E : singletons) {
		names.push_back(E.name);
	}
	return names;
}

// ---- Script languages and backtraces.

Error Engine::register_script_language(ScriptLanguage *rp_language) {
	// A null language is turned away here with ERR_INVALID_PARAMETER; otherwise the script
	// server's own result is returned unchanged.
	if (!rp_language) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_language\" is null.");
		return ERR_INVALID_PARAMETER;
	}
	return ScriptServer::register_language(rp_language);
}

// The mirror of register_script_language(), with the same null check and error code.
Error Engine::unregister_script_language(const ScriptLanguage *rp_language) {
	if (!rp_language) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_language\" is null.");
		return ERR_INVALID_PARAMETER;
	}
	return ScriptServer::unregister_language(rp_language);
}

int Engine::get_script_language_count() {
	return ScriptServer::get_language_count();
}

// The index is passed on without a range check here. Walk it from 0 to get_script_language_count()
// - 1.
ScriptLanguage *Engine::get_script_language(int p_index) const {
	return ScriptServer::get_language(p_index);
}

// Turns the server's vector of references into the typed array that scripts receive, keeping the
// order. No backtraces gives an empty array.
TypedArray<ScriptBacktrace> Engine::capture_script_backtraces(bool p_include_variables) const {
	const Vector<Ref<ScriptBacktrace>> backtraces = ScriptServer::capture_script_backtraces(p_include_variables);
	TypedArray<ScriptBacktrace> result;
	// Sized first because the loop assigns by index: with three backtraces it fills slots 0, 1 and
	// 2.
	result.resize(backtraces.size());
	for (int i = 0; i < backtraces.size(); i++) {
		result[i] = backtraces[i];
	}
	return result;
}

// ---- Editor, embedding, movie and print switches.

bool Engine::is_editor_hint() const {
	return false;
}

// Unlike is_editor_hint(), this one does ask the core, so it can be true while the hint is false.
bool Engine::is_embedded_in_editor() const {
	return ::Engine::get_singleton()->is_embedded_in_editor();
}

String Engine::get_write_movie_path() const {
	return ::Engine::get_singleton()->get_write_movie_path();
}

// Changes the core engine's switch, so the effect is not limited to the calling script.
void Engine::set_print_to_stdout(bool p_enabled) {
	::Engine::get_singleton()->set_print_to_stdout(p_enabled);
}

bool Engine::is_printing_to_stdout() const {
	return ::Engine::get_singleton()->is_printing_to_stdout();
}

// A switch separate from set_print_to_stdout(); setting one here does not touch the other.
void Engine::set_print_error_messages(bool p_enabled) {
	::Engine::get_singleton()->set_print_error_messages(p_enabled);
}

bool Engine::is_printing_error_messages() const {
	return ::Engine::get_singleton()->is_printing_error_messages();
}

// Most names match their C++ methods, but "get_singleton" is bound to get_singleton_object(). The
// false after capture_script_backtraces is the default for p_include_variables, so scripts that
// pass nothing ask for no variables.
void Engine::_bind_methods() {
	::ClassDB::bind_method("set_physics_ticks_per_second", &Engine::set_physics_ticks_per_second);
	::ClassDB::bind_method("get_physics_ticks_per_second", &Engine::get_physics_ticks_per_second);
	::ClassDB::bind_method("set_max_physics_steps_per_frame", &Engine::set_max_physics_steps_per_frame);
	::ClassDB::bind_method("get_max_physics_steps_per_frame", &Engine::get_max_physics_steps_per_frame);
	::ClassDB::bind_method("set_physics_jitter_fix", &Engine::set_physics_jitter_fix);
	::ClassDB::bind_method("get_physics_jitter_fix", &Engine::get_physics_jitter_fix);
	::ClassDB::bind_method("get_physics_interpolation_fraction", &Engine::get_physics_interpolation_fraction);
	::ClassDB::bind_method("set_max_fps", &Engine::set_max_fps);
	::ClassDB::bind_method("get_max_fps", &Engine::get_max_fps);
	::ClassDB::bind_method("set_time_scale", &Engine::set_time_scale);
	::ClassDB::bind_method("get_time_scale", &Engine::get_time_scale);

	::ClassDB::bind_method("get_frames_drawn", &Engine::get_frames_drawn);
	::ClassDB::bind_method("get_frames_per_second", &Engine::get_frames_per_second);
	::ClassDB::bind_method("get_physics_frames", &Engine::get_physics_frames);
	::ClassDB::bind_method("get_process_frames", &Engine::get_process_frames);
	::ClassDB::bind_method("is_in_physics_frame", &Engine::is_in_physics_frame);
	::ClassDB::bind_method("get_main_loop", &Engine::get_main_loop);

	::ClassDB::bind_method("get_version_info", &Engine::get_version_info);
	::ClassDB::bind_method("get_author_info", &Engine::get_author_info);
	::ClassDB::bind_method("get_copyright_info", &Engine::get_copyright_info);
	::ClassDB::bind_method("get_donor_info", &Engine::get_donor_info);
	::ClassDB::bind_method("get_license_info", &Engine::get_license_info);
	::ClassDB::bind_method("get_license_text", &Engine::get_license_text);
	::ClassDB::bind_method("get_architecture_name", &Engine::get_architecture_name);

	::ClassDB::bind_method("has_singleton", &Engine::has_singleton);
	::ClassDB::bind_method("get_singleton", &Engine::get_singleton_object);
	::ClassDB::bind_method("register_singleton", &Engine::register_singleton);
	::ClassDB::bind_method("unregister_singleton", &Engine::unregister_singleton);
	::ClassDB::bind_method("get_singleton_list", &Engine::get_singleton_list);

	::ClassDB::bind_method("register_script_language", &Engine::register_script_language);
	::ClassDB::bind_method("unregister_script_language", &Engine::unregister_script_language);
	::ClassDB::bind_method("get_script_language_count", &Engine::get_script_language_count);
	::ClassDB::bind_method("get_script_language", &Engine::get_script_language);
	::ClassDB::bind_method("capture_script_backtraces", &Engine::capture_script_backtraces, false);

	::ClassDB::bind_method("is_editor_hint", &Engine::is_editor_hint);
	::ClassDB::bind_method("is_embedded_in_editor", &Engine::is_embedded_in_editor);
	::ClassDB::bind_method("get_write_movie_path", &Engine::get_write_movie_path);
	::ClassDB::bind_method("set_print_to_stdout", &Engine::set_print_to_stdout);
	::ClassDB::bind_method("is_printing_to_stdout", &Engine::is_printing_to_stdout);
	::ClassDB::bind_method("set_print_error_messages", &Engine::set_print_error_messages);
	::ClassDB::bind_method("is_printing_error_messages", &Engine::is_printing_error_messages);

	// Each property names its setter and getter as strings, setter first, and these must match
	// names bound above; the C++ compiler cannot catch a misspelling. Values without a setter,
	// such as the frame counters, stay plain methods.
	const StringName cls = get_class_static();
	::ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "print_error_messages"), "set_print_error_messages", "is_printing_error_messages");
	::ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "print_to_stdout"), "set_print_to_stdout", "is_printing_to_stdout");
	::ClassDB::add_property(cls, PropertyInfo(Variant::INT, "physics_ticks_per_second"), "set_physics_ticks_per_second", "get_physics_ticks_per_second");
	::ClassDB::add_property(cls, PropertyInfo(Variant::INT, "max_physics_steps_per_frame"), "set_max_physics_steps_per_frame", "get_max_physics_steps_per_frame");
	::ClassDB::add_property(cls, PropertyInfo(Variant::INT, "max_fps"), "set_max_fps", "get_max_fps");
	::ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "time_scale"), "set_time_scale", "get_time_scale");
	::ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "physics_jitter_fix"), "set_physics_jitter_fix", "get_physics_jitter_fix");
}

// Publishes the object through the static pointer. Creating a second one would silently make the
// pointer refer to the newer object.
Engine::Engine() {
	singleton = this;
}

} // namespace CoreBind
