// The dummy renderer's utilities: the kind of any RID, freeing any RID through the dummy storage
// that owns it, and a device description with fixed limits.
#pragma once

#include "servers/rendering/storage/utilities.h"

namespace RendererDummy {

// Gives the renderer one place to classify, free and track RIDs without knowing which storage made
// them, and describes a device that is not there. The RID work is passed on to the dummy storages
// through their singletons, so this class keeps no resource state of its own. Visibility
// notifiers, timestamps and memory figures are stubs that answer with null, zero or empty values.
class Utilities : public RendererUtilities {
	static Utilities *singleton;

public:
	static Utilities *get_singleton() { return singleton; }

	RenderingServerEnums::InstanceType get_base_type(RID p_rid) const override;
	// Returns whether some storage took the RID, so a caller can try elsewhere on false.
	bool free(RID p_rid) override;
	void base_update_dependency(RID p_base, DependencyTracker *p_instance) override;

	RID visibility_notifier_allocate() override { return RID(); }
	void visibility_notifier_initialize(RID) override {}
	void visibility_notifier_free(RID) override {}
	void visibility_notifier_set_aabb(RID, const AABB &) override {}
	void visibility_notifier_set_callbacks(RID, const Callable &, const Callable &) override {}
	AABB visibility_notifier_get_aabb(RID) const override { return AABB(); }
	void visibility_notifier_call(RID, bool, bool) override {}

	void capture_timestamps_begin() override {}
	void capture_timestamp(const String &) override {}
	// A count of zero means there is no valid index for the timestamp getters below, which ignore
	// theirs.
	uint32_t get_captured_timestamps_count() const override { return 0; }
	uint64_t get_captured_timestamps_frame() const override { return 0; }
	uint64_t get_captured_timestamp_gpu_time(uint32_t) const override { return 0; }
	uint64_t get_captured_timestamp_cpu_time(uint32_t) const override { return 0; }
	String get_captured_timestamp_name(uint32_t) const override { return String(); }

	void update_dirty_resources() override {}
	void set_debug_generate_wireframes(bool) override {}
	bool has_os_feature(const String &p_feature) const override;
	void update_memory_info() override {}
	uint64_t get_rendering_info(RenderingServerEnums::RenderingInfo) override { return 0; }
	String get_video_adapter_name() const override { return String(); }
	String get_video_adapter_vendor() const override { return String(); }
	// The enumerator with value zero, as there is no adapter to ask.
	RenderingDeviceEnums::DeviceType get_video_adapter_type() const override { return RenderingDeviceEnums::DeviceType(0); }
	String get_video_adapter_api_version() const override { return String(); }
	// A zero size here means no limit is known, so it should not be used to clamp a viewport.
	Size2i get_maximum_viewport_size() const override { return Size2i(); }
	// A fixed nonzero limit, independent of the machine's hardware.
	uint32_t get_maximum_shader_varyings() const override { return 31; }
	// 64 * 1024 bytes.
	uint64_t get_maximum_uniform_buffer_size() const override { return 65536; }

	Utilities();
	~Utilities() override;
};

} // namespace RendererDummy
