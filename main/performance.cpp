// The performance monitors. Built-in figures are fetched when asked, each from its owner; servers
// that do not exist (before the second start-up stage, or not built) answer 0. Figures of servers
// reached by name (physics, navigation, the scene tree) need only those classes' script methods.

#include "main/performance.h"

#include "core/config/engine.h"
#include "core/errors/error_macros.h"
#include "core/io/resource.h"
#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/os/main_loop.h"
#include "core/os/memory.h"
#include "core/os/os.h"
#include "servers/audio/audio_server.h"
#include "servers/rendering/rendering_server.h"

// Answers two kinds of query. A built-in monitor index goes through range tests and then a switch
// in get_monitor, which turns it into a direct getter call or into a code number for a server's
// script method. A custom monitor id is looked up in a hash map, and its stored callable is run
// afresh on each read. The two paths share no state, and only adding or removing a custom monitor
// moves the modification time. The binding methods at the end expose both paths to scripts, with
// names whose order must follow the enums in the header.
Performance *Performance::singleton = nullptr;

namespace {

// An integer figure a server reports through its script method (one integer argument, or none);
// 0 when the object is missing or has no such method.
int64_t call_figure(Object *p_object, const char *p_method, int p_code = -1) {
	// A null object gives 0 here, so callers can pass the result of engine_singleton straight in
	// without testing it.
	if (!p_object) {
		return 0;
	}
	// The argument array points at this local, so it has to stay alive until callp has returned.
	const Variant code = p_code;
	const Variant *args[1] = { &code };
	Callable::CallError error;
	// A negative code means "no argument": the default -1 calls the method with a null array and a
	// count of 0, while code 0 is a real argument and is passed on.
	const Variant result = p_object->callp(StringName(p_method), p_code < 0 ? nullptr : args, p_code < 0 ? 0 : 1, error);
	// The call must succeed and also return an integer. A method that returns a float or nothing
	// counts as 0, the same as a missing method.
	return error.error == Callable::CallError::CALL_OK && result.get_type() == Variant::INT ? int64_t(result) : 0;
}

Object *engine_singleton(const char *p_name) {
	Engine *engine = Engine::get_singleton();
	// The name is checked with has_singleton first, so an unregistered server gives null without a
	// lookup of a name that is not there.
	return engine && engine->has_singleton(p_name) ? engine->get_singleton_object(p_name) : nullptr;
}

double rendering_info(int p_info) {
	RenderingServer *rs = RenderingServer::get_singleton();
	// The plain integer is cast to the server's own enum, so the numbers passed by get_monitor
	// must follow the order of RenderingInfo.
	return rs ? double(rs->get_rendering_info(RenderingServerEnums::RenderingInfo(p_info))) : 0.0;
}

int32_t navigation_info(const char *p_server, int p_code) {
	return int32_t(call_figure(engine_singleton(p_server), "get_process_info", p_code));
}

} // namespace

Variant Performance::MonitorCall::call(bool &r_error, String &r_error_message) {
	// The callable wants an array of pointers, so this one borrows the addresses of the stored
	// arguments. It holds no copies and is valid only while the arguments vector stays unchanged.
	Vector<const Variant *> argptrs;
	argptrs.resize(arguments.size());
	for (int i = 0; i < arguments.size(); i++) {
		argptrs.write[i] = &arguments[i];
	}
	Variant return_value;
	Callable::CallError call_error;
	callable.callp(argptrs.ptrw(), arguments.size(), return_value, call_error);
	r_error = call_error.error != Callable::CallError::CALL_OK;
	// The message is built only on failure; on success r_error_message keeps whatever the caller
	// had in it.
	if (r_error) {
		r_error_message = Variant::get_callable_error_text(callable, argptrs.ptrw(), arguments.size(), call_error);
	}
	return return_value;
}

double Performance::get_monitor(Monitor p_monitor) const {
	// As an unsigned number a negative index becomes very large, so the single test below refuses
	// both ends: -1 turns into 4294967295, which is above MONITOR_MAX.
	const uint32_t monitor = uint32_t(p_monitor);
	if (monitor >= MONITOR_MAX) {
		return 0.0;
	}
	// Each range test relies on the enumerators of a group being contiguous and in the order of
	// the server's own codes. The offset from the first one is the code: NAVIGATION_AGENT_COUNT is
	// two places after NAVIGATION_ACTIVE_MAPS, so it asks for code 2.
	if (monitor >= NAVIGATION_ACTIVE_MAPS && monitor <= NAVIGATION_OBSTACLE_COUNT) {
		const int code = int(monitor - NAVIGATION_ACTIVE_MAPS);
		// The combined figure is the 2D and 3D sum. Adding as unsigned makes an overflow wrap
		// instead of being undefined for signed integers: 2147483647 plus 1 comes out as
		// -2147483648. A missing server adds 0, so the other one's figure stands alone.
		return double(int32_t(uint32_t(navigation_info("NavigationServer2D", code)) + uint32_t(navigation_info("NavigationServer3D", code))));
	}
	if (monitor >= NAVIGATION_2D_ACTIVE_MAPS && monitor <= NAVIGATION_2D_OBSTACLE_COUNT) {
		return double(navigation_info("NavigationServer2D", int(monitor - NAVIGATION_2D_ACTIVE_MAPS)));
	}
	if (monitor >= NAVIGATION_3D_ACTIVE_MAPS && monitor <= NAVIGATION_3D_OBSTACLE_COUNT) {
		return double(navigation_info("NavigationServer3D", int(monitor - NAVIGATION_3D_ACTIVE_MAPS)));
	}
	if (monitor >= PHYSICS_2D_ACTIVE_OBJECTS && monitor <= PHYSICS_2D_ISLAND_COUNT) {
		// Physics figures stay 64-bit until the conversion to double, unlike the navigation ones,
		// which are cut to 32 bits in navigation_info.
		return double(call_figure(engine_singleton("PhysicsServer2D"), "get_process_info", int(monitor - PHYSICS_2D_ACTIVE_OBJECTS)));
	}
	if (monitor >= PHYSICS_3D_ACTIVE_OBJECTS && monitor <= PHYSICS_3D_ISLAND_COUNT) {
		return double(call_figure(engine_singleton("PhysicsServer3D"), "get_process_info", int(monitor - PHYSICS_3D_ACTIVE_OBJECTS)));
	}
	// The navigation and physics groups have returned by now, so the switch needs only the
	// monitors that have a getter of their own.
	switch (p_monitor) {
		case TIME_FPS:
			return Engine::get_singleton() ? Engine::get_singleton()->get_frames_per_second() : 0.0;
		case TIME_PROCESS:
			return process_time;
		case TIME_PHYSICS_PROCESS:
			return physics_process_time;
		case TIME_NAVIGATION_PROCESS:
			return navigation_process_time;
		case MEMORY_STATIC:
			return double(Memory::get_mem_usage());
		case MEMORY_STATIC_MAX:
			return double(Memory::get_mem_max_usage());
		case MEMORY_MESSAGE_BUFFER_MAX:
		{
			const CallQueue *queue = MessageQueue::get_singleton();
			return queue ? double(queue->get_max_buffer_usage()) : 0.0;
		}
		case OBJECT_COUNT:
			return double(ObjectDB::get_object_count());
		case OBJECT_RESOURCE_COUNT:
			return double(ResourceCache::size());
		case OBJECT_NODE_COUNT: {
			MainLoop *main_loop = OS::get_singleton() ? OS::get_singleton()->get_main_loop() : nullptr;
			// The class is tested by name, which avoids needing the scene tree's header. A main
			// loop of another class has no nodes to count and gives 0.
			return main_loop && main_loop->is_class("SceneTree") ? double(call_figure(main_loop, "get_node_count")) : 0.0;
		}
		case OBJECT_ORPHAN_NODE_COUNT:
			return 0.0;
		case RENDER_TOTAL_OBJECTS_IN_FRAME:
			return rendering_info(0);
		case RENDER_TOTAL_PRIMITIVES_IN_FRAME:
			return rendering_info(1);
		case RENDER_TOTAL_DRAW_CALLS_IN_FRAME:
			return rendering_info(2);
		case RENDER_VIDEO_MEM_USED:
			// The codes for the memory figures do not follow the monitor order: video memory is 5,
			// while texture and buffer memory are 3 and 4.
			return rendering_info(5);
		case RENDER_TEXTURE_MEM_USED:
			return rendering_info(3);
		case RENDER_BUFFER_MEM_USED:
			return rendering_info(4);
		case AUDIO_OUTPUT_LATENCY:
			return AudioServer::get_singleton() ? AudioServer::get_singleton()->get_output_latency() : 0.0;
		case PIPELINE_COMPILATIONS_CANVAS:
		case PIPELINE_COMPILATIONS_MESH:
		case PIPELINE_COMPILATIONS_SURFACE:
		case PIPELINE_COMPILATIONS_DRAW:
		case PIPELINE_COMPILATIONS_SPECIALIZATION:
			// The five pipeline monitors map to codes 6 to 10; PIPELINE_COMPILATIONS_DRAW is three
			// after the first, so it asks for 9. A new enumerator inside this group would shift
			// the codes after it.
			return rendering_info(6 + int(monitor - PIPELINE_COMPILATIONS_CANVAS));
		default:
			return 0.0;
	}
}

void Performance::add_custom_monitor(const StringName &p_id, const Callable &p_callable, const Array &p_args, MonitorType p_type) {
	// An id already in use is reported as an error; a monitor has to be removed before its id can
	// be given to another callable.
	CHECK_FAIL_MSG(has_custom_monitor(p_id), "Custom monitor with id '" + String(p_id) + "' already exists.");
	Vector<Variant> arguments;
	for (int i = 0; i < p_args.size(); i++) {
		arguments.push_back(p_args[i]);
	}
	custom_monitors.insert(p_id, MonitorCall(p_type, p_callable, arguments));
	// Callers can compare this stamp with an earlier one to learn that the set of monitors
	// changed. It is in microseconds, and reading a monitor does not touch it.
	monitor_modification_time = OS::get_singleton() ? OS::get_singleton()->get_ticks_usec() : 0;
}

void Performance::_add_custom_monitor_bind_compat(const StringName &p_id, const Callable &p_callable, const Array &p_args) {
	add_custom_monitor(p_id, p_callable, p_args, MONITOR_TYPE_QUANTITY);
}

void Performance::remove_custom_monitor(const StringName &p_id) {
	CHECK_FAIL_MSG(!has_custom_monitor(p_id), "Custom monitor with id '" + String(p_id) + "' doesn't exist.");
	custom_monitors.erase(p_id);
	monitor_modification_time = OS::get_singleton() ? OS::get_singleton()->get_ticks_usec() : 0;
}

bool Performance::has_custom_monitor(const StringName &p_id) const {
	return custom_monitors.has(p_id);
}

Variant Performance::get_custom_monitor(const StringName &p_id) {
	CHECK_FAIL_V_MSG(!has_custom_monitor(p_id), Variant(), "Custom monitor with id '" + String(p_id) + "' doesn't exist.");
	bool error = false;
	String error_message;
	// The callable runs on every read, so the cost and side effects of a custom monitor are those
	// of the script behind it.
	Variant return_value = custom_monitors[p_id].call(error, error_message);
	// When the call fails, the caller gets whatever call left in the return value, along with the
	// error report.
	CHECK_FAIL_V_MSG(error, return_value, "Error calling from custom monitor '" + String(p_id) + "' to callable: " + error_message);
	return return_value;
}

TypedArray<StringName> Performance::get_custom_monitor_names() const {
	TypedArray<StringName> names;
	for (const KeyValue<StringName, MonitorCall> &entry : custom_monitors) {
		names.push_back(entry.key);
	}
	return names;
}

// Walks the same map as get_custom_monitor_names, so entry i here is the type of name i there,
// provided no monitor is added or removed between the two calls.
PackedInt32Array Performance::get_custom_monitor_types() const {
	PackedInt32Array types;
	for (const KeyValue<StringName, MonitorCall> &entry : custom_monitors) {
		types.push_back(int32_t(entry.value.get_monitor_type()));
	}
	return types;
}

void Performance::_bind_methods() {
	ClassDB::bind_method("get_monitor", &Performance::get_monitor);
	// The two defaults belong to the last two parameters, so scripts may pass just an id and a
	// callable.
	ClassDB::bind_method("add_custom_monitor", &Performance::add_custom_monitor, Array(), MONITOR_TYPE_QUANTITY);
	ClassDB::bind_method("remove_custom_monitor", &Performance::remove_custom_monitor);
	ClassDB::bind_method("has_custom_monitor", &Performance::has_custom_monitor);
	ClassDB::bind_method("get_custom_monitor", &Performance::get_custom_monitor);
	ClassDB::bind_method("get_monitor_modification_time", &Performance::get_monitor_modification_time);
	ClassDB::bind_method("get_custom_monitor_names", &Performance::get_custom_monitor_names);
	ClassDB::bind_method("get_custom_monitor_types", &Performance::get_custom_monitor_types);

	// The position in this list is the value bound to the name, so it must keep the exact order of
	// the Monitor enum.
	static const char *const monitor_names[] = {
		"TIME_FPS", "TIME_PROCESS", "TIME_PHYSICS_PROCESS", "TIME_NAVIGATION_PROCESS", "MEMORY_STATIC", "MEMORY_STATIC_MAX",
		"MEMORY_MESSAGE_BUFFER_MAX", "OBJECT_COUNT", "OBJECT_RESOURCE_COUNT", "OBJECT_NODE_COUNT", "OBJECT_ORPHAN_NODE_COUNT",
		"RENDER_TOTAL_OBJECTS_IN_FRAME", "RENDER_TOTAL_PRIMITIVES_IN_FRAME", "RENDER_TOTAL_DRAW_CALLS_IN_FRAME", "RENDER_VIDEO_MEM_USED",
		"RENDER_TEXTURE_MEM_USED", "RENDER_BUFFER_MEM_USED", "PHYSICS_2D_ACTIVE_OBJECTS", "PHYSICS_2D_COLLISION_PAIRS",
		"PHYSICS_2D_ISLAND_COUNT", "PHYSICS_3D_ACTIVE_OBJECTS", "PHYSICS_3D_COLLISION_PAIRS", "PHYSICS_3D_ISLAND_COUNT",
		"AUDIO_OUTPUT_LATENCY", "NAVIGATION_ACTIVE_MAPS", "NAVIGATION_REGION_COUNT", "NAVIGATION_AGENT_COUNT", "NAVIGATION_LINK_COUNT",
		"NAVIGATION_POLYGON_COUNT", "NAVIGATION_EDGE_COUNT", "NAVIGATION_EDGE_MERGE_COUNT", "NAVIGATION_EDGE_CONNECTION_COUNT",
		"NAVIGATION_EDGE_FREE_COUNT", "NAVIGATION_OBSTACLE_COUNT", "PIPELINE_COMPILATIONS_CANVAS", "PIPELINE_COMPILATIONS_MESH",
		"PIPELINE_COMPILATIONS_SURFACE", "PIPELINE_COMPILATIONS_DRAW", "PIPELINE_COMPILATIONS_SPECIALIZATION",
		"NAVIGATION_2D_ACTIVE_MAPS", "NAVIGATION_2D_REGION_COUNT", "NAVIGATION_2D_AGENT_COUNT", "NAVIGATION_2D_LINK_COUNT",
		"NAVIGATION_2D_POLYGON_COUNT", "NAVIGATION_2D_EDGE_COUNT", "NAVIGATION_2D_EDGE_MERGE_COUNT", "NAVIGATION_2D_EDGE_CONNECTION_COUNT",
		"NAVIGATION_2D_EDGE_FREE_COUNT", "NAVIGATION_2D_OBSTACLE_COUNT", "NAVIGATION_3D_ACTIVE_MAPS", "NAVIGATION_3D_REGION_COUNT",
		"NAVIGATION_3D_AGENT_COUNT", "NAVIGATION_3D_LINK_COUNT", "NAVIGATION_3D_POLYGON_COUNT", "NAVIGATION_3D_EDGE_COUNT",
		"NAVIGATION_3D_EDGE_MERGE_COUNT", "NAVIGATION_3D_EDGE_CONNECTION_COUNT", "NAVIGATION_3D_EDGE_FREE_COUNT",
		"NAVIGATION_3D_OBSTACLE_COUNT", "MONITOR_MAX"
	};
	// Catches a missing or surplus name at compile time: 59 monitors plus MONITOR_MAX make 60. Two
	// swapped names would still pass.
	static_assert(std::size(monitor_names) == MONITOR_MAX + 1, "One name per monitor.");
	// The bound is inclusive because MONITOR_MAX itself is exposed as a constant too.
	for (int i = 0; i <= MONITOR_MAX; i++) {
		ClassDB::bind_integer_constant(get_class_static(), "Monitor", monitor_names[i], i);
	}
	// Again the index is the enum value. A new MonitorType needs its name here and a larger bound
	// in the loop below.
	static const char *const type_names[] = { "MONITOR_TYPE_QUANTITY", "MONITOR_TYPE_MEMORY", "MONITOR_TYPE_TIME", "MONITOR_TYPE_PERCENTAGE" };
	for (int i = 0; i < 4; i++) {
		ClassDB::bind_integer_constant(get_class_static(), "MonitorType", type_names[i], i);
	}
}

void Performance::_bind_compatibility_methods() {
	ClassDB::bind_compatibility_method("add_custom_monitor", &Performance::_add_custom_monitor_bind_compat, Array());
}

Performance::Performance() {
	singleton = this;
}

Performance::~Performance() {
	// Only the current instance clears the pointer, so destroying an older one does not unregister
	// a newer one that has replaced it.
	if (singleton == this) {
		singleton = nullptr;
	}
}
