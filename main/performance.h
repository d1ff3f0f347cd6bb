// The script-facing run-time statistics: 59 built-in monitors read on demand from the subsystem
// that owns each figure, and custom monitors that scripts register as callables under an id.
#pragma once

#include "core/object/object.h"
#include "core/templates/hash_map.h"
#include "core/variant/typed_array.h"

class Performance : public Object {
	ZCLASS(Performance, Object);

	static Performance *singleton;

public:
	enum Monitor : int {
		TIME_FPS,
		TIME_PROCESS,
		TIME_PHYSICS_PROCESS,
		TIME_NAVIGATION_PROCESS,
		MEMORY_STATIC,
		MEMORY_STATIC_MAX,
		MEMORY_MESSAGE_BUFFER_MAX,
		OBJECT_COUNT,
		OBJECT_RESOURCE_COUNT,
		OBJECT_NODE_COUNT,
		OBJECT_ORPHAN_NODE_COUNT,
		RENDER_TOTAL_OBJECTS_IN_FRAME,
		RENDER_TOTAL_PRIMITIVES_IN_FRAME,
		RENDER_TOTAL_DRAW_CALLS_IN_FRAME,
		RENDER_VIDEO_MEM_USED,
		RENDER_TEXTURE_MEM_USED,
		RENDER_BUFFER_MEM_USED,
		PHYSICS_2D_ACTIVE_OBJECTS,
		PHYSICS_2D_COLLISION_PAIRS,
		PHYSICS_2D_ISLAND_COUNT,
		PHYSICS_3D_ACTIVE_OBJECTS,
		PHYSICS_3D_COLLISION_PAIRS,
		PHYSICS_3D_ISLAND_COUNT,
		AUDIO_OUTPUT_LATENCY,
		NAVIGATION_ACTIVE_MAPS,
		NAVIGATION_REGION_COUNT,
		NAVIGATION_AGENT_COUNT,
		NAVIGATION_LINK_COUNT,
		NAVIGATION_POLYGON_COUNT,
		NAVIGATION_EDGE_COUNT,
		NAVIGATION_EDGE_MERGE_COUNT,
		NAVIGATION_EDGE_CONNECTION_COUNT,
		NAVIGATION_EDGE_FREE_COUNT,
		NAVIGATION_OBSTACLE_COUNT,
		PIPELINE_COMPILATIONS_CANVAS,
		PIPELINE_COMPILATIONS_MESH,
		PIPELINE_COMPILATIONS_SURFACE,
		PIPELINE_COMPILATIONS_DRAW,
		PIPELINE_COMPILATIONS_SPECIALIZATION,
		NAVIGATION_2D_ACTIVE_MAPS,
		NAVIGATION_2D_REGION_COUNT,
		NAVIGATION_2D_AGENT_COUNT,
		NAVIGATION_2D_LINK_COUNT,
		NAVIGATION_2D_POLYGON_COUNT,
		NAVIGATION_2D_EDGE_COUNT,
		NAVIGATION_2D_EDGE_MERGE_COUNT,
		NAVIGATION_2D_EDGE_CONNECTION_COUNT,
		NAVIGATION_2D_EDGE_FREE_COUNT,
		NAVIGATION_2D_OBSTACLE_COUNT,
		NAVIGATION_3D_ACTIVE_MAPS,
		NAVIGATION_3D_REGION_COUNT,
		NAVIGATION_3D_AGENT_COUNT,
		NAVIGATION_3D_LINK_COUNT,
		NAVIGATION_3D_POLYGON_COUNT,
		NAVIGATION_3D_EDGE_COUNT,
		NAVIGATION_3D_EDGE_MERGE_COUNT,
		NAVIGATION_3D_EDGE_CONNECTION_COUNT,
		NAVIGATION_3D_EDGE_FREE_COUNT,
		NAVIGATION_3D_OBSTACLE_COUNT,
		MONITOR_MAX
	};

	enum MonitorType : int {
		MONITOR_TYPE_QUANTITY,
		MONITOR_TYPE_MEMORY,
		MONITOR_TYPE_TIME,
		MONITOR_TYPE_PERCENTAGE,
	};

	// One custom monitor: its reported type and the callable (with its arguments) that reads it.
	class MonitorCall {
		MonitorType type = MONITOR_TYPE_QUANTITY;
		Callable callable;
		Vector<Variant> arguments;

	public:
		MonitorType get_monitor_type() const { return type; }
		// Runs the callable with the stored arguments; r_error and r_error_message say how it failed.
		Variant call(bool &r_error, String &r_error_message);

		MonitorCall(MonitorType p_type, const Callable &p_callable, const Vector<Variant> &p_arguments) :
				type(p_type), callable(p_callable), arguments(p_arguments) {}
		MonitorCall() {}
	};

private:
	double process_time = 0.0;
	double physics_process_time = 0.0;
	double navigation_process_time = 0.0;
	HashMap<StringName, MonitorCall> custom_monitors; // in insertion order
	uint64_t monitor_modification_time = 0;

protected:
	static void _bind_methods();
	static void _bind_compatibility_methods();

public:
	static Performance *get_singleton() { return singleton; }

	// 0 for MONITOR_MAX and every index outside the table, and for figures of servers that do not
	// exist (yet): before the second start-up stage only the engine's own figures are there.
	double get_monitor(Monitor p_monitor) const;

	void add_custom_monitor(const StringName &p_id, const Callable &p_callable, const Array &p_args = Array(), MonitorType p_type = MONITOR_TYPE_QUANTITY);
	void remove_custom_monitor(const StringName &p_id);
	bool has_custom_monitor(const StringName &p_id) const;
	Variant get_custom_monitor(const StringName &p_id);
	uint64_t get_monitor_modification_time() const { return monitor_modification_time; }
	TypedArray<StringName> get_custom_monitor_names() const;
	PackedInt32Array get_custom_monitor_types() const;

	// The longest times of the last statistics second, stored by the main loop.
	void set_process_time(double p_time) { process_time = p_time; }
	void set_physics_process_time(double p_time) { physics_process_time = p_time; }
	void set_navigation_process_time(double p_time) { navigation_process_time = p_time; }

	// The older three-parameter form of add_custom_monitor (type MONITOR_TYPE_QUANTITY), bound for
	// callers that resolve the method by that signature.
	void _add_custom_monitor_bind_compat(const StringName &p_id, const Callable &p_callable, const Array &p_args);

	Performance();
	~Performance() override;
};
