// The dummy scene renderer: the geometry-instance pool and the records it frees.
#include "servers/rendering/dummy/rasterizer_scene_dummy.h"

#include "core/errors/error_macros.h"
#include "core/io/image.h"
#include "servers/rendering/dummy/storage/utilities.h"
#include "servers/rendering/storage/camera_attributes_storage.h"

namespace RSE = RenderingServerEnums;

// Hands out geometry instances from a paged pool and releases scene records by RID. Creation asks
// the utilities singleton for the base's type and returns null unless that type's bit is in the
// geometry mask; without the singleton the type counts as INSTANCE_NONE. Instances go back by
// pointer through geometry_instance_free, while environments, compositors and camera attributes go
// back by RID through free.
RenderGeometryInstance *RasterizerSceneDummy::geometry_instance_create(RID p_base) {
	RendererDummy::Utilities *utilities = RendererDummy::Utilities::get_singleton();
	const RSE::InstanceType type = utilities ? utilities->get_base_type(p_base) : RSE::INSTANCE_NONE;
	CHECK_FAIL_V(!((1 << type) & RenderingServerEnums::INSTANCE_GEOMETRY_MASK), nullptr);
	return geometry_instance_alloc.alloc();
}

void RasterizerSceneDummy::geometry_instance_free(RenderGeometryInstance *p_geometry_instance) {
	// The downcast holds only for instances from geometry_instance_create, because the pool stores
	// GeometryInstanceDummy; a null pointer stays null and stops at the check.
	GeometryInstanceDummy *ginstance = static_cast<GeometryInstanceDummy *>(p_geometry_instance);
	CHECK_NULL(ginstance);
	geometry_instance_alloc.free(ginstance);
}

bool RasterizerSceneDummy::free(RID p_rid) {
	if (is_environment(p_rid)) {
		environment_free(p_rid);
		return true;
	}
	if (is_compositor(p_rid)) {
		compositor_free(p_rid);
		return true;
	}
	if (is_compositor_effect(p_rid)) {
		compositor_effect_free(p_rid);
		return true;
	}
	RendererCameraAttributes *camera_attributes = RendererCameraAttributes::get_singleton();
	// With no camera attributes singleton the RID counts as unknown, and the result is false.
	if (camera_attributes && camera_attributes->owns_camera_attributes(p_rid)) {
		camera_attributes->camera_attributes_free(p_rid);
		return true;
	}
	return false;
}

TypedArray<Image> RasterizerSceneDummy::bake_render_uv2(RID, const TypedArray<RID> &, const Size2i &) {
	return TypedArray<Image>();
}
