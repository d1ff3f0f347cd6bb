// Engine: the process-wide record of how the engine runs — tick rate and frame pacing, counters the
// main loop advances, graphics start-up switches, version and credit data of this build, and the
// registry of named singletons that scripts reach by name. One instance lives from start-up to shutdown.
#pragma once

#include "core/object/object_id.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"

#include <cstdint>

class Array;
class Dictionary;
class Object;

class Engine {
public:
	// One registration of a named singleton. The registry never owns `ptr`; it keeps the object's
	// id beside it, so an object freed while registered reads as null instead of dangling.
	struct Singleton {
		StringName name;
		Object *ptr = nullptr;
		ObjectID id; // Filled by add_singleton.
		StringName class_name; // May be empty.
		bool user_created = false; // Registered through the script-facing registration.
		bool editor_only = false; // Exists only in editor builds.

		Singleton(const StringName &p_name = StringName(), Object *p_ptr = nullptr, const StringName &p_class_name = StringName());
	};

private:
	static Engine *singleton;

	uint64_t frames_drawn = 0;
	uint32_t frame_delay = 0; // Extra sleep per frame, in milliseconds.
	uint64_t frame_ticks = 0; // Monotonic microseconds at the start of the current frame.
	double process_step = 0;
	int32_t physics_ticks_per_second = 60; // Always at least 1.
	double physics_jitter_fix = 0.5; // Never negative.
	double fps = 1.0;
	int32_t max_fps = 0; // 0 means no cap; never negative.
	int32_t audio_output_latency = 0; // Every value set through the setter is at least 1.
	double time_scale = 1.0;
	uint64_t physics_frames = 0;
	int32_t max_physics_steps_per_frame = 8; // Always at least 1.
	double physics_interpolation_fraction = 0;
	bool abort_on_gpu_errors = false;
	bool gpu_validation = false;
	bool generate_spirv_debug_info = false;
	bool extra_gpu_memory_tracking = false;
	int32_t gpu_index = -1; // -1 lets the renderer choose.
	uint64_t process_frames = 0;
	bool in_physics = false;

	List<Singleton> singletons; // Registration order.
	HashMap<StringName, Singleton> singleton_ptrs; // The same registrations, by name.
	// The registered object while it lives; null once it was freed (or when none was given).
	static Object *_live_object(const Singleton &p_singleton);

	bool embedded_in_editor = false;
	bool print_header_enabled = true;
	String write_movie_path;
	String shader_cache_path; // Empty: each renderer uses its default under "user://".

public:
	static Engine *get_singleton();

	// ---- Settings and counters. The setters of the tick rate and the step cap reject values
	// of 0 and below; the other setters clamp.
	virtual void set_physics_ticks_per_second(int32_t p_ips);
	virtual int32_t get_physics_ticks_per_second() const;
	virtual void set_max_physics_steps_per_frame(int32_t p_max_physics_steps);
	virtual int32_t get_max_physics_steps_per_frame() const;
	virtual void set_max_fps(int32_t p_fps);
	virtual int32_t get_max_fps() const;
	virtual void set_audio_output_latency(int32_t p_msec);
	virtual int32_t get_audio_output_latency() const;
	virtual double get_frames_per_second() const;

	void set_physics_jitter_fix(double p_threshold);
	double get_physics_jitter_fix() const;
	double get_physics_interpolation_fraction() const;

	void set_time_scale(double p_scale);
	double get_time_scale() const;

	void set_frame_delay(uint32_t p_msec);
	uint32_t get_frame_delay() const;

	uint64_t get_frame_ticks() const;
	double get_process_step() const;
	uint64_t get_frames_drawn() const;
	uint64_t get_physics_frames() const;
	uint64_t get_process_frames() const;
	bool is_in_physics_frame() const;
	void increment_frames_drawn();

	// ---- Written by the main loop once per iteration, physics step or second.
	void set_frame_ticks(uint64_t p_ticks);
	void set_process_step(double p_step);
	void set_frames_per_second(double p_fps);
	void set_physics_interpolation_fraction(double p_fraction);
	void set_in_physics_frame(bool p_in_physics);
	void increment_physics_frames();
	void increment_process_frames();

	void set_embedded_in_editor(bool p_enabled);
	bool is_embedded_in_editor() const;

	void set_write_movie_path(const String &p_path);
	String get_write_movie_path() const;
	String get_shader_cache_path() const;

	// ---- Graphics switches, written by start-up from the command line.
	int32_t get_gpu_index() const;
	bool is_abort_on_gpu_errors_enabled() const;
	bool is_gpu_validation_enabled() const;
	bool is_generate_spirv_debug_info_enabled() const;
	bool is_extra_gpu_memory_tracking_enabled() const;
	void set_gpu_index(int32_t p_index);
	void set_gpu_validation_enabled(bool p_enabled);
	void set_generate_spirv_debug_info_enabled(bool p_enabled);

	// ---- The process-wide print switches (`print_line_enabled`, `print_error_enabled`).
	void set_print_to_stdout(bool p_enabled);
	bool is_printing_to_stdout() const;
	void set_print_error_messages(bool p_enabled);
	bool is_printing_error_messages() const;

	// ---- Start-up header lines, printed only while `print_header_enabled` is set ("--no-header"
	// and "application/run/print_header" clear it).
	void set_print_header(bool p_enabled);
	bool is_print_header_enabled() const;
	void print_header(const String &p_string) const;
	void print_header_rich(const String &p_string) const;

	// ---- Singleton registry.
	void add_singleton(const Singleton &p_singleton);
	// Null with an error for an unknown name, and null (with an error) for a registration whose
	// object has been freed meanwhile.
	Object *get_singleton_object(const StringName &p_name) const;
	bool has_singleton(const StringName &p_name) const;
	bool is_singleton_user_created(const StringName &p_name) const;
	bool is_singleton_editor_only(const StringName &p_name) const;
	void remove_singleton(const StringName &p_name);
	// Appends a copy of every registration, in registration order; a freed object's `ptr` is null.
	void get_singletons(List<Singleton> *p_singletons) const;

	// ---- Build information; every call builds a fresh value.
	// "major.minor[.patch]-status (build)": the patch is left out when it is 0.
	static String make_version_string(int p_major, int p_minor, int p_patch, const String &p_status, const String &p_build);
	Dictionary get_version_info() const;
	String get_architecture_name() const;
	Dictionary get_author_info() const;
	Dictionary get_donor_info() const;
	Array get_copyright_info() const;
	Dictionary get_license_info() const;
	String get_license_text() const;

	Engine();
	virtual ~Engine();

	Engine(const Engine &) = delete;
	Engine &operator=(const Engine &) = delete;
};
