// RendererSceneOcclusionCull: the occlusion-culling interface the scene culler and the viewports
// talk to, and the per-viewport depth pyramid it keeps. The interface object by itself culls
// nothing (occlusion culling is not built in); an occlusion module replaces it as the singleton.
#pragma once

#include "core/math/vector2i.h"
#include "core/object/ref_counted.h"
#include "core/templates/local_vector.h"
#include "core/templates/rid.h"
#include "core/variant/variant.h"
#include "servers/rendering/rendering_server_enums.h"

class Image;
struct Projection;
struct Transform3D;

class RendererSceneOcclusionCull {
protected:
	static RendererSceneOcclusionCull *singleton;

	// Reports once per process that occlusion culling is not available.
	static void _print_warning();

public:
	// The depth pyramid of one viewport: level 0 is the viewport's occlusion resolution, each
	// coarser level halves it down to 1 x 1.
	class HZBuffer {
	protected:
		LocalVector<float> depth;
		LocalVector<Size2i> mip_sizes;
		LocalVector<float *> mip_levels;
		RID debug_texture;
		Ref<Image> debug_image;
		Vector<uint8_t> debug_pixels;
		float debug_range = 0.0f;
		uint64_t frame_stamp = 0;
		Size2i requested_size;

	public:
		// Frees all levels and the debug resources; an empty buffer is left alone.
		virtual void clear();
		// Allocates the levels for p_size (every depth starts at the largest finite float);
		// (0, 0) clears.
		virtual void set_size(const Size2i &p_size);
		virtual ~HZBuffer();

		bool is_empty() const { return mip_sizes.is_empty(); }
		Size2i get_requested_size() const { return requested_size; }
		uint32_t get_level_count() const { return mip_sizes.size(); }
		Size2i get_level_size(uint32_t p_level) const { return mip_sizes[p_level]; }
		float *get_level(uint32_t p_level) { return mip_levels[p_level]; }
		uint32_t get_depth_count() const { return depth.size(); }
	};

	static RendererSceneOcclusionCull *get_singleton() { return singleton; }

	// The defaults below are those of a build without occlusion culling: nothing is occluded and
	// the calls that need a culler warn once.
	virtual bool is_occluder(RID) { return false; }
	virtual RID occluder_allocate() { return RID(); }
	virtual void occluder_initialize(RID) {}
	virtual void free_occluder(RID) { _print_warning(); }
	virtual void occluder_set_mesh(RID, const PackedVector3Array &, const PackedInt32Array &) { _print_warning(); }

	virtual void add_scenario(RID) {}
	virtual void remove_scenario(RID) {}
	virtual void scenario_set_instance(RID, RID, RID, const Transform3D &, bool) { _print_warning(); }
	virtual void scenario_remove_instance(RID, RID) { _print_warning(); }

	virtual void add_buffer(RID) { _print_warning(); }
	virtual void remove_buffer(RID) { _print_warning(); }
	virtual HZBuffer *buffer_get_ptr(RID) { return nullptr; }
	virtual void buffer_set_scenario(RID, RID) { _print_warning(); }
	virtual void buffer_set_size(RID, const Vector2i &) { _print_warning(); }
	virtual void buffer_update(RID, const Transform3D &, const Projection &, bool) {}
	virtual RID buffer_get_debug_texture(RID) {
		_print_warning();
		return RID();
	}

	virtual void set_build_quality(RenderingServerEnums::ViewportOcclusionCullingBuildQuality) {}

	// The newest culler is the one in force; a culler that is not in force leaves it alone when
	// it goes.
	RendererSceneOcclusionCull() { singleton = this; }
	virtual ~RendererSceneOcclusionCull() {
		if (singleton == this) {
			singleton = nullptr;
		}
	}
};
