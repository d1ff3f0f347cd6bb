// ServersDebugger: its two profilers, the scripts profiler they drive, the message capture of the
// "servers" prefix and the memory report. Messages leave through the engine debugger, each with
// one Array payload laid out as the serialize functions below write it.
#include "servers/debugger/servers_debugger.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/debugger/engine_debugger.h"
#include "core/io/image.h"
#include "core/io/resource.h"
#include "core/io/resource_loader.h"
#include "core/os/os.h"
#include "servers/rendering/rendering_server.h"

#include <algorithm>
#include <vector>

// Gathers frame timings and memory use and sends them through the engine debugger as flat arrays.
// Servers hand their function times to ServersProfiler::add_frame; each tick joins them with the
// script records from ScriptsProfiler, serializes one frame and starts the servers' lists over.
// The visual profiler instead reads its data from the rendering server. Commands from the
// debugger's other side arrive in _capture, which works through the single instance. That instance
// exists between initialize, which makes it only when the debugger is active, and deinitialize.
ServersDebugger *ServersDebugger::singleton = nullptr;

namespace {

// Without an engine debugger the message is dropped, so callers needn't check for one.
void send_debugger_message(const String &p_message, const Array &p_data) {
	EngineDebugger *debugger = EngineDebugger::get_singleton();
	if (debugger) {
		debugger->send_message(p_message, p_data);
	}
}

} // namespace

// ---- Wire layouts.

Array ServersDebugger::ServersProfilerFrame::serialize() const {
	// Six fixed fields come first, then the servers, then the script functions. Each count gives
	// the number of array elements that follow, not of records, except the server count. A server
	// with two functions is written as its name, 4, then name, time, name, time. Reordering or
	// adding a field breaks the reader.
	Array arr;
	arr.push_back(frame_number);
	arr.push_back(frame_time);
	arr.push_back(process_time);
	arr.push_back(physics_time);
	arr.push_back(physics_frame_time);
	arr.push_back(script_time);

	arr.push_back(servers.size());
	for (const ServerInfo &server : servers) {
		arr.push_back(server.name);
		arr.push_back(server.functions.size() * 2);
		for (const ServerFunctionInfo &function : server.functions) {
			arr.push_back(function.name);
			arr.push_back(function.time);
		}
	}

	arr.push_back(script_functions.size() * 5);
	for (const ScriptFunctionInfo &function : script_functions) {
		arr.push_back(function.sig_id);
		arr.push_back(function.call_count);
		arr.push_back(function.self_time);
		arr.push_back(function.total_time);
		arr.push_back(function.internal_time);
	}
	return arr;
}

Array ServersDebugger::VisualProfilerFrame::serialize() const {
	Array arr;
	arr.push_back(int64_t(frame_number));
	// Counts elements: three areas give 9, and the whole array then has 11.
	arr.push_back(areas.size() * 3);
	for (const RenderingServerTypes::FrameProfileArea &area : areas) {
		arr.push_back(area.name);
		arr.push_back(area.cpu_msec);
		arr.push_back(area.gpu_msec);
	}
	return arr;
}

// ---- Scripts profiler.

ServersDebugger::ScriptsProfiler::ScriptsProfiler() {
	// The setting's own default where it is not defined.
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	const char *setting = "debug/settings/profiler/max_functions";
	const int max_functions = settings && settings->has_setting(setting) ? int(settings->get_setting_with_override(setting).operator int64_t()) : 16384;
	// A negative size is refused by the array itself: the buffer then stays empty and no script
	// function is ever reported.
	info.resize(max_functions);
	// Same length as info, because write_frame_data stores one pointer for each record it sorts.
	ptrs.resize(max_functions);
}

// Options are positional: the first, an integer, limits how many functions are reported per frame;
// the second, a bool, says whether native calls are saved and is read only when exactly two
// options are given. An option that is missing or of another type leaves the earlier setting
// alone.
void ServersDebugger::ScriptsProfiler::toggle(bool p_enable, const Array &p_opts) {
	if (!p_enable) {
		for (int i = 0; i < ScriptServer::get_language_count(); i++) {
			ScriptServer::get_language(i)->profiling_stop();
		}
		return;
	}
	sig_map.clear(); // Signature ids restart at 0 each time profiling is switched on.
	for (int i = 0; i < ScriptServer::get_language_count(); i++) {
		ScriptLanguage *language = ScriptServer::get_language(i);
		language->profiling_start();
		if (p_opts.size() == 2 && p_opts[1].get_type() == Variant::BOOL) {
			language->profiling_set_save_native_calls(p_opts[1]);
		}
	}
	if (p_opts.size() > 0 && p_opts[0].get_type() == Variant::INT) {
		// A negative limit becomes 0, which reports no functions at all.
		max_frame_functions = MAX(0, int(p_opts[0].operator int64_t()));
	}
}

// Languages fill one shared buffer in turn, and the functions with the largest total time are
// kept. With room for 10 records, a first language writing 7 leaves 3 for the second; if that one
// claims 5 it is taken as 3, and the full buffer ends the loop. p_accumulated selects the totals
// of the whole profiling period instead of the last frame's.
void ServersDebugger::ScriptsProfiler::write_frame_data(Vector<ScriptFunctionInfo> &r_funcs, uint64_t &r_total, bool p_accumulated) {
	const int capacity = info.size();
	ScriptLanguage::ProfilingInfo *records = info.ptrw();
	int offset = 0;
	for (int i = 0; i < ScriptServer::get_language_count() && offset < capacity; i++) {
		ScriptLanguage *language = ScriptServer::get_language(i);
		const int written = p_accumulated ? language->profiling_get_accumulated_data(records + offset, capacity - offset)
										  : language->profiling_get_frame_data(records + offset, capacity - offset);
		// A language that claims more records than it had room for is taken at its room.
		offset += CLAMP(written, 0, capacity - offset);
	}

	// Pointers are sorted rather than the records, which stay where the languages wrote them. They
	// are filled anew on each call.
	ScriptLanguage::ProfilingInfo **order = ptrs.ptrw();
	for (int i = 0; i < offset; i++) {
		order[i] = &records[i];
	}
	std::sort(order, order + offset, [](const ScriptLanguage::ProfilingInfo *p_a, const ScriptLanguage::ProfilingInfo *p_b) {
		return p_a->total_time > p_b->total_time;
	});

	const int to_send = MIN(offset, max_frame_functions);
	// The total covers only the functions that are reported, not those cut off by the limit.
	r_total = 0;
	for (int i = 0; i < to_send; i++) {
		if (!sig_map.has(order[i]->signature)) {
			// The map's size before the insertion is the next free id: 0 for the first signature,
			// 1 for the second. The signature is sent once, ahead of the frame that refers to it
			// by id, so the receiver can resolve the number.
			const int id = sig_map.size();
			Array signature;
			signature.push_back(order[i]->signature);
			signature.push_back(id);
			send_debugger_message("servers:function_signature", signature);
			sig_map[order[i]->signature] = id;
		}
		r_total += order[i]->self_time;
	}

	r_funcs.resize(to_send);
	ScriptFunctionInfo *functions = r_funcs.ptrw();
	for (int i = 0; i < to_send; i++) {
		// Each lookup hits, since the loop above has entered every signature that is sent.
		functions[i].sig_id = sig_map[order[i]->signature];
		functions[i].call_count = int32_t(order[i]->call_count);
		// Raw times are divided by a million, so 2500 goes out as 0.0025.
		functions[i].total_time = double(order[i]->total_time) / 1000000.0;
		functions[i].self_time = double(order[i]->self_time) / 1000000.0;
		functions[i].internal_time = double(order[i]->internal_time) / 1000000.0;
	}
}

// ---- Servers profiler.

ServersDebugger::ServersProfiler::ServersProfiler() {
	scripts_profiler.instantiate();
}

void ServersDebugger::ServersProfiler::toggle(bool p_enable, const Array &p_opts) {
	// A skip left pending would otherwise swallow the final totals or the first frame of a new
	// period.
	skip_profile_frame = false;
	if (p_enable) {
		server_data.clear();
	} else {
		// Sent before the scripts profiler is told to stop below, so the accumulated totals are
		// read while the languages are still profiling.
		_send_frame_data(true); // The last message of this profiling period.
	}
	scripts_profiler->toggle(p_enable, p_opts);
}

// Entries are kept by server name, and functions from several calls between two ticks pile up in
// the same entry until _send_frame_data clears them.
void ServersDebugger::ServersProfiler::add_frame(const Array &p_data) {
	// The first element names the server: an empty array names none and is refused.
	CHECK_FAIL_MSG(p_data.is_empty(), "Server frame data needs the server's name as its first element.");
	const StringName name = p_data[0].operator String();
	if (!server_data.has(name)) {
		ServerInfo info;
		info.name = name;
		server_data[name] = info;
	}
	ServerInfo &server = server_data[name];
	// Pairs of function name and time; a trailing name without its time is ignored.
	for (int i = 1; i < p_data.size() - 1; i += 2) {
		ServerFunctionInfo function;
		function.name = p_data[i].operator String();
		function.time = p_data[i + 1];
		server.functions.push_back(function);
	}
}

void ServersDebugger::ServersProfiler::tick(double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time) {
	frame_time = p_frame_time;
	process_time = p_process_time;
	physics_time = p_physics_time;
	physics_frame_time = p_physics_frame_time;
	_send_frame_data(false);
}

// With p_final set the message carries the accumulated script totals and a server count of 0;
// otherwise it carries this frame's data. The frame times are those stored by the last tick in
// either case.
void ServersDebugger::ServersProfiler::_send_frame_data(bool p_final) {
	ServersProfilerFrame frame;
	const Engine *engine = Engine::get_singleton();
	frame.frame_number = engine ? int32_t(engine->get_process_frames()) : 0;
	frame.frame_time = frame_time;
	frame.process_time = process_time;
	frame.physics_time = physics_time;
	frame.physics_frame_time = physics_frame_time;
	for (KeyValue<StringName, ServerInfo> &entry : server_data) {
		if (!p_final) {
			frame.servers.push_back(entry.value);
		}
		entry.value.functions.clear(); // The entry stays; its functions start over.
	}
	uint64_t total_script_time = 0;
	scripts_profiler->write_frame_data(frame.script_functions, total_script_time, p_final);
	frame.script_time = double(total_script_time) / 1000000.0;

	// Tested only after collecting, so that the skipped frame's server times have been cleared and
	// don't run into the next frame.
	if (skip_profile_frame) {
		skip_profile_frame = false;
		return;
	}
	send_debugger_message(p_final ? "servers:profile_total" : "servers:profile_frame", frame.serialize());
}

// ---- Visual profiler.

void ServersDebugger::VisualProfiler::toggle(bool p_enable, const Array &) {
	RenderingServer *rs = RenderingServer::get_singleton();
	if (rs) {
		rs->set_timestamp_capture_enabled(p_enable);
	}
	// Sent on every toggle, on or off. A name that can't be had goes out as an empty string, which
	// keeps the payload at two elements.
	Array hardware;
	hardware.push_back(OS::get_singleton() ? OS::get_singleton()->get_processor_name() : String());
	hardware.push_back(rs ? rs->get_video_adapter_name() : String());
	send_debugger_message("visual:hardware_info", hardware);
}

void ServersDebugger::VisualProfiler::add_frame(const Array &) {
	// The visual profiler's data come from the rendering server at each tick.
}

void ServersDebugger::VisualProfiler::tick(double, double, double, double) {
	RenderingServer *rs = RenderingServer::get_singleton();
	if (!rs) {
		return;
	}
	VisualProfilerFrame frame;
	frame.areas = rs->get_frame_profile_areas();
	// No areas means there is nothing to show for this tick, so no message is sent.
	if (frame.areas.is_empty()) {
		return;
	}
	frame.frame_number = rs->get_frame_profile_frame();
	send_debugger_message("visual:profile_frame", frame.serialize());
}

// ---- The servers debugger.

ServersDebugger::ServersDebugger() {
	singleton = this;
	servers_profiler.instantiate();
	servers_profiler->bind("servers");
	visual_profiler.instantiate();
	visual_profiler->bind("visual");

	EngineDebugger::Capture capture;
	capture.capture = &ServersDebugger::_capture;
	// No user data is needed: _capture is static and reaches the instance through singleton.
	capture.data = nullptr;
	EngineDebugger::register_message_capture("servers", capture);
}

ServersDebugger::~ServersDebugger() {
}

void ServersDebugger::initialize() {
	if (EngineDebugger::is_active() && !singleton) {
		// The pointer isn't lost, as the constructor stores it in singleton.
		memnew(ServersDebugger);
	}
}

void ServersDebugger::deinitialize() {
	if (!singleton) {
		return;
	}
	ServersDebugger *debugger = singleton;
	// The capture goes first, so no command can reach a debugger whose profilers are already
	// released.
	EngineDebugger::unregister_message_capture("servers");
	singleton = nullptr;
	// A profiler still bound unbinds itself when it goes.
	debugger->visual_profiler.unref();
	debugger->servers_profiler.unref();
	memdelete(debugger);
}

// A command counts as captured unless no branch knows it; the flag is then set back to false.
// Without an instance the call fails with ERR_BUG and leaves the flag untouched.
Error ServersDebugger::_capture(void *, const String &p_cmd, const Array &, bool &r_captured) {
	CHECK_NULL_V(singleton, ERR_BUG);
	r_captured = true;
	if (p_cmd == "memory") {
		singleton->_send_resource_usage();
	} else if (p_cmd == "draw") {
		const uint64_t now = OS::get_singleton() ? OS::get_singleton()->get_ticks_usec() : 0;
		double time = 0.0;
		// Zero means that no draw has been timed yet, so the first draw gets a step of 0. Later
		// ones get the seconds since the previous command: 2,000,000 to 2,500,000 microseconds
		// gives 0.5.
		if (singleton->last_draw_time != 0.0) {
			time = (double(now) - singleton->last_draw_time) / 1000000.0;
		}
		singleton->last_draw_time = double(now);
		RenderingServer *rs = RenderingServer::get_singleton();
		if (rs) {
			rs->sync();
			if (rs->has_changed()) {
				rs->draw(true, time);
			}
		}
		// Sent even when nothing was drawn, so the requester gets an answer to each command.
		send_debugger_message("servers:drawn", Array());
	} else if (p_cmd == "foreground") {
		// Makes the next draw start again with a step of 0 instead of counting the time spent in
		// the background.
		singleton->last_draw_time = 0.0;
		// Bringing the main window to the front waits for a display server with windows.
		singleton->servers_profiler->skip_next_frame();
	} else {
		r_captured = false;
	}
	return OK;
}

// Finds a resource's class without loading it: a cached instance is asked directly, otherwise the
// loader works it out from the path. An empty or unknown path gives an empty string, and callers
// then keep their general type name.
String ServersDebugger::resource_type_by_path(const String &p_path) {
	if (p_path.is_empty() || !ResourceLoader::exists(p_path, String())) {
		return String();
	}
	const Ref<Resource> cached = ResourceCache::lookup(p_path);
	if (cached.is_valid()) {
		return cached->get_class();
	}
	return ResourceLoader::get_resource_type(p_path);
}

void ServersDebugger::_send_resource_usage() {
	std::vector<ResourceInfo> usage;
	RenderingServer *rs = RenderingServer::get_singleton();
	if (rs) {
		List<RenderingServerTypes::TextureInfo> textures;
		rs->texture_debug_usage(&textures);
		for (const RenderingServerTypes::TextureInfo &texture : textures) {
			ResourceInfo info;
			info.path = texture.path;
			info.vram = int32_t(uint32_t(uint64_t(texture.bytes)));
			info.id = texture.texture;
			switch (texture.type) {
				case RSE::TEXTURE_TYPE_2D:
					info.type = "Texture2D";
					break;
				case RSE::TEXTURE_TYPE_LAYERED:
					info.type = "TextureLayered";
					break;
				case RSE::TEXTURE_TYPE_3D:
					info.type = "Texture3D";
					break;
			}
			const String type = resource_type_by_path(texture.path);
			if (!type.is_empty()) {
				info.type = type;
			}
			info.format = itos(texture.width) + "x" + itos(texture.height);
			// A depth of 0 is left out: 64 by 64 reads "64x64", and with depth 4 "64x64x4", each
			// followed by the pixel format's name.
			if (texture.depth != 0) {
				info.format += "x" + itos(texture.depth);
			}
			info.format += " " + Image::get_format_name(Image::Format(texture.format));
			usage.push_back(info);
		}

		List<RenderingServerTypes::MeshInfo> meshes;
		rs->mesh_debug_usage(&meshes);
		for (const RenderingServerTypes::MeshInfo &mesh : meshes) {
			// Summed in 32 bits, as the sizes are.
			const uint32_t vram = mesh.vertex_buffer_size + mesh.attribute_buffer_size + mesh.skin_buffer_size +
					mesh.index_buffer_size + mesh.blend_shape_buffer_size + mesh.lod_index_buffers_size;
			// Only a mesh with neither memory nor a path is left out; one with a path is listed
			// even at 0 bytes.
			if (vram == 0 && mesh.path.is_empty()) {
				continue;
			}
			ResourceInfo info;
			info.path = mesh.path;
			info.vram = int32_t(vram);
			info.id = mesh.mesh;
			const String type = resource_type_by_path(mesh.path);
			info.type = type.is_empty() ? String("Mesh") : type;
			info.format = itos(int64_t(mesh.vertex_count)) + " Vertices";
			usage.push_back(info);
		}
	}

	// Larger first, then smaller ids; entries equal in both keep their order.
	std::stable_sort(usage.begin(), usage.end());

	// As in the frames, the leading count is of elements: three resources give 12, four for each.
	// The order within a group is path, format, type, memory.
	Array arr;
	arr.push_back(int64_t(usage.size() * 4));
	for (const ResourceInfo &info : usage) {
		arr.push_back(info.path);
		arr.push_back(info.format);
		arr.push_back(info.type);
		arr.push_back(info.vram);
	}
	send_debugger_message("servers:memory_usage", arr);
}
