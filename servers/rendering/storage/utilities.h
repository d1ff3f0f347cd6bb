// Change notification between renderer storage records and their users (a record embeds a
// `Dependency`, a user a `DependencyTracker` that re-declares what it uses in update passes), and
// the renderer utilities interface, which answers for any RID and describes the device.
#pragma once

#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/math/aabb.h"
#include "core/math/vector2i.h"
#include "core/string/ustring.h"
#include "core/templates/rid.h"
#include "core/variant/callable.h"
#include "servers/rendering/rendering_device.h"
#include "servers/rendering/rendering_server_enums.h"

#include <cstdint>

class DependencyTracker;

class Dependency {
public:
	enum DependencyChangedNotification : uint32_t {
		DEPENDENCY_CHANGED_AABB,
		DEPENDENCY_CHANGED_MATERIAL,
		DEPENDENCY_CHANGED_MESH,
		DEPENDENCY_CHANGED_MULTIMESH,
		DEPENDENCY_CHANGED_MULTIMESH_VISIBLE_INSTANCES,
		DEPENDENCY_CHANGED_PARTICLES,
		DEPENDENCY_CHANGED_PARTICLES_INSTANCES,
		DEPENDENCY_CHANGED_DECAL,
		DEPENDENCY_CHANGED_SKELETON_DATA,
		DEPENDENCY_CHANGED_SKELETON_BONES,
		DEPENDENCY_CHANGED_LIGHT,
		DEPENDENCY_CHANGED_LIGHT_SOFT_SHADOW_AND_PROJECTOR,
		DEPENDENCY_CHANGED_REFLECTION_PROBE,
		DEPENDENCY_CHANGED_CULL_MASK,
	};

	// Tells every linked tracker, in the order they were first linked, that the record changed.
	void notify_changed(DependencyChangedNotification p_notification);
	// Tells every linked tracker that the record is being freed, then unlinks them all. Storages
	// call it before destroying a record that embeds a Dependency.
	void notify_deleted(const RID &p_rid);

	bool has_tracker(const DependencyTracker *p_tracker) const { return trackers.has(const_cast<DependencyTracker *>(p_tracker)); }
	uint32_t get_tracker_count() const { return trackers.size(); }

	~Dependency();

private:
	friend class DependencyTracker;
	// Each linked tracker with the version of the pass that last declared the link; kept in
	// first-link order.
	HashMap<DependencyTracker *, uint32_t> trackers;
};

using DependencyChange = Dependency::DependencyChangedNotification;

class DependencyTracker {
public:
	// The user that owns the tracker; read only by its callbacks.
	void *userdata = nullptr;
	typedef void (*ChangedCallback)(Dependency::DependencyChangedNotification, DependencyTracker *);
	typedef void (*DeletedCallback)(const RID &, DependencyTracker *);

	ChangedCallback changed_callback = nullptr;
	DeletedCallback deleted_callback = nullptr;

	// Opens an update pass.
	void update_begin() { version++; }
	// Declares, within the open pass, that the tracker uses the record owning p_dependency.
	void update_dependency(Dependency *p_dependency) {
		dependencies.insert(p_dependency);
		p_dependency->trackers[this] = version;
	}
	// Closes the pass: links not declared in it are dropped.
	void update_end();
	// Drops every link.
	void clear();

	bool depends_on(const Dependency *p_dependency) const { return dependencies.has(const_cast<Dependency *>(p_dependency)); }
	uint32_t get_dependency_count() const { return dependencies.size(); }
	uint32_t get_version() const { return version; }

	DependencyTracker() = default;
	DependencyTracker(const DependencyTracker &) = delete;
	DependencyTracker &operator=(const DependencyTracker &) = delete;
	~DependencyTracker() { clear(); }

private:
	friend class Dependency;
	// Pass number; wraps, since stamps are only compared for equality.
	uint32_t version = 0;
	HashSet<Dependency *> dependencies;
};

// RendererUtilities: what every renderer answers about any RID (its kind, freeing it, its
// dependency), visibility notifiers, timestamps and the device's description and limits.
class RendererUtilities {
public:
	virtual ~RendererUtilities() = default;

	virtual RenderingServerEnums::InstanceType get_base_type(RID p_rid) const = 0;
	// Frees p_rid through the storage that owns it; false when none does.
	virtual bool free(RID p_rid) = 0;
	virtual void base_update_dependency(RID p_base, DependencyTracker *p_instance) = 0;

	virtual RID visibility_notifier_allocate() = 0;
	virtual void visibility_notifier_initialize(RID p_notifier) = 0;
	virtual void visibility_notifier_free(RID p_notifier) = 0;
	virtual void visibility_notifier_set_aabb(RID p_notifier, const AABB &p_aabb) = 0;
	virtual void visibility_notifier_set_callbacks(RID p_notifier, const Callable &p_enter_callbable, const Callable &p_exit_callable) = 0;
	virtual AABB visibility_notifier_get_aabb(RID p_notifier) const = 0;
	virtual void visibility_notifier_call(RID p_notifier, bool p_enter, bool p_deferred) = 0;

	// Set by the rendering server while the frame profile is captured; the named profile
	// timestamps of the managers are taken only then (render thread).
	bool capturing_timestamps = false;
	virtual void capture_timestamps_begin() = 0;
	virtual void capture_timestamp(const String &p_name) = 0;
	virtual uint32_t get_captured_timestamps_count() const = 0;
	virtual uint64_t get_captured_timestamps_frame() const = 0;
	virtual uint64_t get_captured_timestamp_gpu_time(uint32_t p_index) const = 0;
	virtual uint64_t get_captured_timestamp_cpu_time(uint32_t p_index) const = 0;
	virtual String get_captured_timestamp_name(uint32_t p_index) const = 0;

	virtual void update_dirty_resources() = 0;
	virtual void set_debug_generate_wireframes(bool p_generate) = 0;
	virtual bool has_os_feature(const String &p_feature) const = 0;
	virtual void update_memory_info() = 0;
	virtual uint64_t get_rendering_info(RenderingServerEnums::RenderingInfo p_info) = 0;
	virtual String get_video_adapter_name() const = 0;
	virtual String get_video_adapter_vendor() const = 0;
	virtual RenderingDeviceEnums::DeviceType get_video_adapter_type() const = 0;
	virtual String get_video_adapter_api_version() const = 0;
	virtual Size2i get_maximum_viewport_size() const = 0;
	virtual uint32_t get_maximum_shader_varyings() const = 0;
	virtual uint64_t get_maximum_uniform_buffer_size() const = 0;
};
