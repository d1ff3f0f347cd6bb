// ServersDebugger: the game-side collector of what the servers report to a remote debugger. It
// feeds the "servers" profiler (time in server functions and in script functions) and the
// "visual" profiler (the rendering server's timed frame areas), and answers the "servers:"
// requests for a memory report, a forced redraw and bringing the window to the front. Every
// message it sends carries one Array whose layout the debugger client reads.
#pragma once

#include "core/debugger/engine_profiler.h"
#include "core/object/script_language.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/templates/rid.h"
#include "core/templates/vector.h"
#include "servers/rendering/rendering_server_types.h"

class ServersDebugger {
public:
	// One texture or mesh of the memory report. Orders by vram, larger first, then by id.
	struct ResourceInfo {
		String path;
		String format;
		String type;
		RID id;
		int32_t vram = 0; // Bytes; a wider count keeps its low 32 bits.
		bool operator<(const ResourceInfo &p_other) const {
			return vram == p_other.vram ? id < p_other.id : vram > p_other.vram;
		}
	};

	struct ServerFunctionInfo {
		StringName name;
		double time = 0.0; // Seconds.
	};

	struct ServerInfo {
		StringName name;
		List<ServerFunctionInfo> functions;
	};

	struct ScriptFunctionInfo {
		int32_t sig_id = -1;
		int32_t call_count = 0;
		double self_time = 0.0; // Seconds, as the two below.
		double total_time = 0.0;
		double internal_time = 0.0;
	};

	// One frame of the "servers" profiler.
	struct ServersProfilerFrame {
		int32_t frame_number = 0;
		double frame_time = 0.0;
		double process_time = 0.0;
		double physics_time = 0.0;
		double physics_frame_time = 0.0;
		double script_time = 0.0;
		List<ServerInfo> servers;
		Vector<ScriptFunctionInfo> script_functions;

		Array serialize() const;
	};

	// One frame of the "visual" profiler.
	struct VisualProfilerFrame {
		uint64_t frame_number = 0;
		Vector<RenderingServerTypes::FrameProfileArea> areas;

		Array serialize() const;
	};

	// The script languages' function timings. Driven by the servers profiler; never registered
	// with the engine debugger itself.
	class ScriptsProfiler : public EngineProfiler {
		ZCLASS(ScriptsProfiler, EngineProfiler);

		// Allocated once, at creation, and reused every frame: the languages write the records in
		// place and the ordering sorts the pointers.
		Vector<ScriptLanguage::ProfilingInfo> info;
		Vector<ScriptLanguage::ProfilingInfo *> ptrs;
		HashMap<StringName, int> sig_map;
		int max_frame_functions = 16;

	public:
		void toggle(bool p_enable, const Array &p_opts) override;
		// The heaviest functions of the last frame (or accumulated since the start), at most
		// max_frame_functions; r_total is the sum of their self times in microseconds. New
		// signatures are announced before they are used.
		void write_frame_data(Vector<ScriptFunctionInfo> &r_funcs, uint64_t &r_total, bool p_accumulated);
		int get_buffer_size() const { return info.size(); }

		ScriptsProfiler();
	};

	class ServersProfiler : public EngineProfiler {
		ZCLASS(ServersProfiler, EngineProfiler);

		bool skip_profile_frame = false;
		HashMap<StringName, ServerInfo> server_data;
		Ref<ScriptsProfiler> scripts_profiler;
		double frame_time = 0.0;
		double process_time = 0.0;
		double physics_time = 0.0;
		double physics_frame_time = 0.0;

		void _send_frame_data(bool p_final);

	public:
		void toggle(bool p_enable, const Array &p_opts) override;
		void add_frame(const Array &p_data) override;
		void tick(double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time) override;

		// The next frame is computed but not sent.
		void skip_next_frame() { skip_profile_frame = true; }
		const Ref<ScriptsProfiler> &get_scripts_profiler() const { return scripts_profiler; }

		ServersProfiler();
	};

	class VisualProfiler : public EngineProfiler {
		ZCLASS(VisualProfiler, EngineProfiler);

	public:
		void toggle(bool p_enable, const Array &p_opts) override;
		void add_frame(const Array &p_data) override;
		void tick(double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time) override;
	};

private:
	double last_draw_time = 0.0; // OS ticks (microseconds) of the last forced redraw; 0 for none.
	Ref<ServersProfiler> servers_profiler;
	Ref<VisualProfiler> visual_profiler;

	static ServersDebugger *singleton;

	void _send_resource_usage();

	ServersDebugger();

public:
	static ServersDebugger *get_singleton() { return singleton; }
	const Ref<ServersProfiler> &get_servers_profiler() const { return servers_profiler; }

	// Creates the servers debugger when the engine debugger is active; otherwise nothing.
	static void initialize();
	static void deinitialize();

	// The handler of the "servers:" messages: "memory", "draw" and "foreground"; any other
	// command is not taken (r_captured false). ERR_BUG when there is no servers debugger.
	static Error _capture(void *p_user, const String &p_cmd, const Array &p_data, bool &r_captured);

	// The type name of the resource at p_path: the cached resource's class, else what the
	// loaders report; empty when nothing is known.
	static String resource_type_by_path(const String &p_path);

	~ServersDebugger();
};
