// Engine: setters with their clamps and rejections, the singleton registry, and the build's version
// and credit data turned into script values. No locks: every write happens on the main thread, and
// other threads accept a value that is one frame old.
#include "core/config/engine.h"

#include "core/config/engine_credits.h"
#include "core/config/engine_revision.gen.h"
#include "core/errors/error_macros.h"
#include "core/object/object.h"
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include <limits>

namespace {

// The version of this engine run-time.
constexpr int VERSION_MAJOR = 4;
constexpr int VERSION_MINOR = 7;
constexpr int VERSION_PATCH = 2;
constexpr const char *VERSION_STATUS = "stable";
constexpr const char *VERSION_BUILD = "custom_build";

// The names of a list that ends at its first null entry (or at p_capacity entries).
Array names_to_array(const char *const *p_names, int p_capacity = std::numeric_limits<int>::max()) {
	Array array;
	for (int i = 0; i < p_capacity && p_names[i] != nullptr; i++) {
		array.push_back(String::parse_utf8(p_names[i]));
	}
	return array;
}

} // namespace

Engine *Engine::singleton = nullptr;

Engine::Singleton::Singleton(const StringName &p_name, Object *p_ptr, const StringName &p_class_name) :
		name(p_name),
		ptr(p_ptr),
		class_name(p_class_name) {}

Engine *Engine::get_singleton() {
	return singleton;
}

// ---- Settings and counters.

void Engine::set_physics_ticks_per_second(int32_t p_ips) {
	CHECK_FAIL_MSG(p_ips <= 0, "Engine iterations per second must be greater than 0.");
	physics_ticks_per_second = p_ips;
}

int32_t Engine::get_physics_ticks_per_second() const {
	return physics_ticks_per_second;
}

void Engine::set_max_physics_steps_per_frame(int32_t p_max_physics_steps) {
	CHECK_FAIL_MSG(p_max_physics_steps <= 0, "Maximum number of physics steps per frame must be greater than 0.");
	max_physics_steps_per_frame = p_max_physics_steps;
}

int32_t Engine::get_max_physics_steps_per_frame() const {
	return max_physics_steps_per_frame;
}

void Engine::set_max_fps(int32_t p_fps) {
	max_fps = p_fps > 0 ? p_fps : 0;
}

int32_t Engine::get_max_fps() const {
	return max_fps;
}

void Engine::set_audio_output_latency(int32_t p_msec) {
	audio_output_latency = p_msec > 1 ? p_msec : 1;
}

int32_t Engine::get_audio_output_latency() const {
	return audio_output_latency;
}

double Engine::get_frames_per_second() const {
	return fps;
}

void Engine::set_physics_jitter_fix(double p_threshold) {
	// Written so that NaN, which compares false, also becomes 0.
	physics_jitter_fix = p_threshold >= 0 ? p_threshold : 0;
}

double Engine::get_physics_jitter_fix() const {
	return physics_jitter_fix;
}

double Engine::get_physics_interpolation_fraction() const {
	return physics_interpolation_fraction;
}

void Engine::set_time_scale(double p_scale) {
	time_scale = p_scale;
}

double Engine::get_time_scale() const {
	return time_scale;
}

void Engine::set_frame_delay(uint32_t p_msec) {
	frame_delay = p_msec;
}

uint32_t Engine::get_frame_delay() const {
	return frame_delay;
}

uint64_t Engine::get_frame_ticks() const {
	return frame_ticks;
}

double Engine::get_process_step() const {
	return process_step;
}

uint64_t Engine::get_frames_drawn() const {
	return frames_drawn;
}

uint64_t Engine::get_physics_frames() const {
	return physics_frames;
}

uint64_t Engine::get_process_frames() const {
	return process_frames;
}

bool Engine::is_in_physics_frame() const {
	return in_physics;
}

void Engine::increment_frames_drawn() {
	frames_drawn++;
}

void Engine::set_frame_ticks(uint64_t p_ticks) {
	frame_ticks = p_ticks;
}

void Engine::set_process_step(double p_step) {
	process_step = p_step;
}

void Engine::set_frames_per_second(double p_fps) {
	fps = p_fps;
}

void Engine::set_physics_interpolation_fraction(double p_fraction) {
	physics_interpolation_fraction = p_fraction;
}

void Engine::set_in_physics_frame(bool p_in_physics) {
	in_physics = p_in_physics;
}

void Engine::increment_physics_frames() {
	physics_frames++;
}

void Engine::increment_process_frames() {
	process_frames++;
}

void Engine::set_embedded_in_editor(bool p_enabled) {
	embedded_in_editor = p_enabled;
}

bool Engine::is_embedded_in_editor() const {
	return embedded_in_editor;
}

void Engine::set_write_movie_path(const String &p_path) {
	write_movie_path = p_path;
}

String Engine::get_write_movie_path() const {
	return write_movie_path;
}

String Engine::get_shader_cache_path() const {
	return shader_cache_path;
}

// ---- Graphics switches.

int32_t Engine::get_gpu_index() const {
	return gpu_index;
}

bool Engine::is_abort_on_gpu_errors_enabled() const {
	return abort_on_gpu_errors;
}

bool Engine::is_gpu_validation_enabled() const {
	return gpu_validation;
}

bool Engine::is_generate_spirv_debug_info_enabled() const {
	return generate_spirv_debug_info;
}

bool Engine::is_extra_gpu_memory_tracking_enabled() const {
	return extra_gpu_memory_tracking;
}

void Engine::set_gpu_index(int32_t p_index) {
	gpu_index = p_index;
}

void Engine::set_gpu_validation_enabled(bool p_enabled) {
	gpu_validation = p_enabled;
}

void Engine::set_generate_spirv_debug_info_enabled(bool p_enabled) {
	generate_spirv_debug_info = p_enabled;
}

// ---- Print switches and header lines.

void Engine::set_print_to_stdout(bool p_enabled) {
	print_line_enabled = p_enabled;
}

bool Engine::is_printing_to_stdout() const {
	return print_line_enabled;
}

void Engine::set_print_error_messages(bool p_enabled) {
	print_error_enabled = p_enabled;
}

bool Engine::is_printing_error_messages() const {
	return print_error_enabled;
}

void Engine::set_print_header(bool p_enabled) {
	print_header_enabled = p_enabled;
}

bool Engine::is_print_header_enabled() const {
	return print_header_enabled;
}

void Engine::print_header(const String &p_string) const {
	if (print_header_enabled) {
		print_line(p_string);
	}
}

void Engine::print_header_rich(const String &p_string) const {
	if (print_header_enabled) {
		print_rich_to_ansi(p_string);
	}
}

// ---- Singleton registry. `singleton_ptrs` answers look-ups; `singletons` keeps the order and flags.

Object *Engine::_live_object(const Singleton &p_singleton) {
	if (p_singleton.id.is_null()) {
		return p_singleton.ptr;
	}
	return ObjectDB::get_instance(p_singleton.id) == p_singleton.ptr ? p_singleton.ptr : nullptr;
}

void Engine::add_singleton(const Singleton &p_singleton) {
	CHECK_FAIL_MSG(singleton_ptrs.has(p_singleton.name), vformat("Can't register singleton '%s' because it already exists.", String(p_singleton.name)));
	Singleton entry = p_singleton;
	entry.id = entry.ptr ? entry.ptr->get_instance_id() : ObjectID();
	singletons.push_back(entry);
	singleton_ptrs[entry.name] = entry;
}

Object *Engine::get_singleton_object(const StringName &p_name) const {
	const Singleton *E = singleton_ptrs.getptr(p_name);
	CHECK_FAIL_V_MSG(!E, nullptr, vformat("Failed to retrieve non-existent singleton '%s'.", String(p_name)));
	Object *object = _live_object(*E);
	CHECK_FAIL_V_MSG(!object && E->ptr, nullptr, vformat("Singleton '%s' refers to an object that has been freed.", String(p_name)));
	return object;
}

bool Engine::has_singleton(const StringName &p_name) const {
	return singleton_ptrs.has(p_name);
}

bool Engine::is_singleton_user_created(const StringName &p_name) const {
	CHECK_FAIL_V(!singleton_ptrs.has(p_name), false);
	return singleton_ptrs[p_name].user_created;
}

bool Engine::is_singleton_editor_only(const StringName &p_name) const {
	CHECK_FAIL_V(!singleton_ptrs.has(p_name), false);
	return singleton_ptrs[p_name].editor_only;
}

void Engine::remove_singleton(const StringName &p_name) {
	CHECK_FAIL(!singleton_ptrs.has(p_name));
	for (List<Singleton>::Element *E = singletons.front(); E; E = E->get_next()) {
		if (E->get().name == p_name) {
			singletons.erase(E);
			break;
		}
	}
	singleton_ptrs.erase(p_name);
}

void Engine::get_singletons(List<Singleton> *p_singletons) const {
	CHECK_NULL(p_singletons);
	for (const Singleton &E : singletons) {
		Singleton copy = E;
		copy.ptr = _live_object(E);
		p_singletons->push_back(copy);
	}
}

// ---- Build information.

Dictionary Engine::get_version_info() const {
	Dictionary info;
	info["major"] = VERSION_MAJOR;
	info["minor"] = VERSION_MINOR;
	info["patch"] = VERSION_PATCH;
	info["hex"] = VERSION_MAJOR * 65536 + VERSION_MINOR * 256 + VERSION_PATCH;
	info["status"] = String(VERSION_STATUS);
	info["build"] = String(VERSION_BUILD);

	const String hash = String(ZUNAR_REVISION_HASH);
	info["hash"] = hash.is_empty() ? String("unknown") : hash;
	info["timestamp"] = int64_t(ZUNAR_REVISION_TIMESTAMP);

	info["string"] = make_version_string(VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH, VERSION_STATUS, VERSION_BUILD);
	return info;
}

String Engine::make_version_string(int p_major, int p_minor, int p_patch, const String &p_status, const String &p_build) {
	String text = itos(p_major) + "." + itos(p_minor);
	if (p_patch != 0) {
		text += "." + itos(p_patch);
	}
	return text + "-" + p_status + " (" + p_build + ")";
}

String Engine::get_architecture_name() const {
	return "x86_64";
}

Dictionary Engine::get_author_info() const {
	Dictionary info;
	info["lead_developers"] = names_to_array(ENGINE_AUTHORS_LEAD_DEVELOPERS);
	info["project_managers"] = names_to_array(ENGINE_AUTHORS_PROJECT_MANAGERS);
	info["founders"] = names_to_array(ENGINE_AUTHORS_FOUNDERS);
	info["developers"] = names_to_array(ENGINE_AUTHORS_DEVELOPERS);
	return info;
}

Dictionary Engine::get_donor_info() const {
	Dictionary info;
	info["patrons"] = names_to_array(ENGINE_DONORS_PATRONS);
	info["platinum_sponsors"] = names_to_array(ENGINE_DONORS_PLATINUM_SPONSORS);
	info["gold_sponsors"] = names_to_array(ENGINE_DONORS_GOLD_SPONSORS);
	info["silver_sponsors"] = names_to_array(ENGINE_DONORS_SILVER_SPONSORS);
	info["diamond_members"] = names_to_array(ENGINE_DONORS_DIAMOND_MEMBERS);
	info["titanium_members"] = names_to_array(ENGINE_DONORS_TITANIUM_MEMBERS);
	info["platinum_members"] = names_to_array(ENGINE_DONORS_PLATINUM_MEMBERS);
	info["gold_members"] = names_to_array(ENGINE_DONORS_GOLD_MEMBERS);
	return info;
}

Array Engine::get_copyright_info() const {
	Array components;
	components.set_typed(Variant::DICTIONARY, StringName(), Variant());
	for (int i = 0; i < ENGINE_COMPONENT_COUNT; i++) {
		const EngineComponent &component = ENGINE_COMPONENTS[i];
		Array parts;
		for (int j = 0; j < ENGINE_COMPONENT_PART_CAPACITY && component.parts[j].license != nullptr; j++) {
			const EngineComponentPart &part = component.parts[j];
			Dictionary part_info;
			part_info["files"] = names_to_array(part.files, ENGINE_CREDIT_LIST_CAPACITY);
			part_info["copyright"] = names_to_array(part.copyright_statements, ENGINE_CREDIT_LIST_CAPACITY);
			part_info["license"] = String::parse_utf8(part.license);
			parts.push_back(part_info);
		}
		Dictionary component_info;
		component_info["name"] = String::parse_utf8(component.name);
		component_info["parts"] = parts;
		components.push_back(component_info);
	}
	return components;
}

Dictionary Engine::get_license_info() const {
	Dictionary licenses;
	for (int i = 0; i < ENGINE_LICENSE_COUNT; i++) {
		licenses[String::parse_utf8(ENGINE_LICENSE_NAMES[i])] = String::parse_utf8(ENGINE_LICENSE_BODIES[i]);
	}
	return licenses;
}

String Engine::get_license_text() const {
	return String::parse_utf8(ENGINE_COPYRIGHT_NOTICE) + "\n\n" + String::parse_utf8(ENGINE_LICENSE_BODY) + "\n";
}

Engine::Engine() {
	singleton = this;
}

Engine::~Engine() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
