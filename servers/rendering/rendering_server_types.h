// The records the rendering server's operations exchange: a mesh surface (its packed buffers and
// bounds), a frame's timed profile areas and the texture and mesh memory listings.
#pragma once

#include "core/math/aabb.h"
#include "core/math/rect2.h"
#include "core/math/rect2i.h"
#include "core/math/transform_3d.h"
#include "core/math/vector4.h"
#include "core/string/ustring.h"
#include "core/templates/rid.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"
#include "servers/rendering/rendering_server_enums.h"

namespace RenderingServerTypes {

// One surface of a mesh, with its buffers packed in the layout its format word describes. Copies
// share the buffers (copy on write).
struct SurfaceData {
	struct LOD {
		float edge_length = 0.0f;
		Vector<uint8_t> index_data;
	};

	RenderingServerEnums::PrimitiveType primitive = RenderingServerEnums::PRIMITIVE_MAX;
	uint64_t format = RenderingServerEnums::ARRAY_FLAG_FORMAT_CURRENT_VERSION;
	Vector<uint8_t> vertex_data;
	Vector<uint8_t> attribute_data;
	Vector<uint8_t> skin_data;
	uint32_t vertex_count = 0;
	Vector<uint8_t> index_data;
	uint32_t index_count = 0;
	AABB aabb;
	Vector<LOD> lods;
	Vector<AABB> bone_aabbs;
	Transform3D mesh_to_skeleton_xform;
	Vector<uint8_t> blend_shape_data;
	Vector4 uv_scale;
	RID material;
};

// One timed area of a drawn frame, in milliseconds.
struct FrameProfileArea {
	String name;
	double gpu_msec = 0.0;
	double cpu_msec = 0.0;
};

// A texture and the memory it takes.
struct TextureInfo {
	RID texture;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t depth = 0;
	int32_t format = 0; // An Image::Format.
	int64_t bytes = 0;
	String path;
	RenderingServerEnums::TextureType type = RenderingServerEnums::TEXTURE_TYPE_2D;
};

// A mesh and the sizes of its buffers, in bytes.
struct MeshInfo {
	RID mesh;
	String path;
	uint32_t vertex_buffer_size = 0;
	uint32_t attribute_buffer_size = 0;
	uint32_t skin_buffer_size = 0;
	uint32_t index_buffer_size = 0;
	uint32_t blend_shape_buffer_size = 0;
	uint32_t lod_index_buffers_size = 0;
	uint64_t vertex_count = 0;
};

// A request to copy a render target into a window: the source in normalised coordinates, the
// destination in pixels, an optional texture-array layer and the lens-distortion settings.
struct BlitToScreen {
	RID render_target;
	Rect2 src_rect = Rect2(0.0, 0.0, 1.0, 1.0);
	Rect2i dst_rect;
	struct {
		bool use_layer = false;
		uint32_t layer = 0;
	} multi_view;
	struct {
		bool apply = false;
		Vector2 eye_center;
		float k1 = 0.0f;
		float k2 = 0.0f;
		float upscale = 1.0f;
		float aspect_ratio = 1.0f;
	} lens_distortion;
};

} // namespace RenderingServerTypes
