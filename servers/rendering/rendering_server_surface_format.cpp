// RenderingServer operations that pack mesh arrays into the surface format and back, and the
// generated sphere mesh. They need the packed surface format's encoder and decoder, which are not
// built yet: until then each reports that it is unavailable and returns a neutral value, so no
// caller mistakes an empty answer for a real one.
#include "servers/rendering/rendering_server.h"

namespace {

constexpr const char *surface_format_unavailable = "The mesh surface format's encoder and decoder are not available in this build.";

} // namespace

uint32_t RenderingServer::mesh_surface_get_format_offset(BitField<RSE::ArrayFormat>, int, int) const {
	FAIL_V_MSG(0, surface_format_unavailable);
}

uint32_t RenderingServer::mesh_surface_get_format_vertex_stride(BitField<RSE::ArrayFormat>, int) const {
	FAIL_V_MSG(0, surface_format_unavailable);
}

uint32_t RenderingServer::mesh_surface_get_format_normal_tangent_stride(BitField<RSE::ArrayFormat>, int) const {
	FAIL_V_MSG(0, surface_format_unavailable);
}

uint32_t RenderingServer::mesh_surface_get_format_attribute_stride(BitField<RSE::ArrayFormat>, int) const {
	FAIL_V_MSG(0, surface_format_unavailable);
}

uint32_t RenderingServer::mesh_surface_get_format_skin_stride(BitField<RSE::ArrayFormat>, int) const {
	FAIL_V_MSG(0, surface_format_unavailable);
}

uint32_t RenderingServer::mesh_surface_get_format_index_stride(BitField<RSE::ArrayFormat>, int) const {
	FAIL_V_MSG(0, surface_format_unavailable);
}

void RenderingServer::mesh_add_surface_from_arrays(RID, RSE::PrimitiveType, const Array &, const Array &, const Dictionary &, BitField<RSE::ArrayFormat>) {
	FAIL_MSG(surface_format_unavailable);
}

Array RenderingServer::mesh_surface_get_arrays(RID, int) const {
	FAIL_V_MSG(Array(), surface_format_unavailable);
}

TypedArray<Array> RenderingServer::mesh_surface_get_blend_shape_arrays(RID, int) const {
	FAIL_V_MSG(TypedArray<Array>(), surface_format_unavailable);
}

RID RenderingServer::make_sphere_mesh(int, int, float) {
	FAIL_V_MSG(RID(), surface_format_unavailable);
}
