// RenderingServer's encoder of the mesh surface format: the offsets and strides a format word
// gives, the packing of script arrays into the vertex, attribute, skin and index buffers, and the
// surface builder that deduces the format, sizes the buffers and packs blend shapes and levels of
// detail. Arrays come from scripts and files: each is checked against the format before any write.
#include "servers/rendering/rendering_server.h"

#include "core/math/basis.h"
#include "core/math/geometry_3d.h"
#include "core/variant/dictionary.h"
#include "servers/rendering/rendering_server_surface_codec.h"

#include <cmath>
#include <cstring>

using namespace rendering_surface_codec;

// Packs mesh arrays into the byte buffers of a surface. mesh_create_surface_data_from_arrays
// builds a format word from the arrays that are present, and mesh_surface_make_offsets_from_format
// turns that word and the vertex count into offsets and strides. The buffers are sized from these
// before _surface_set_data fills them; it checks the layout against the buffer sizes and does not
// grow the vertex, attribute, skin or index buffer. Blend shapes take the same route with a
// reduced format. The mesh data and plane entry points produce plain triangle arrays and feed them
// through the same builder, and mesh_add_surface receives the finished data.
SurfaceLayout rendering_surface_codec::surface_layout(const RenderingServer *p_server, uint64_t p_format, int p_vertex_len, int p_index_len) {
	SurfaceLayout layout;
	p_server->mesh_surface_make_offsets_from_format(p_format, p_vertex_len, p_index_len, layout.offsets, layout.vertex_stride,
			layout.normal_tangent_stride, layout.attribute_stride, layout.skin_stride);
	return layout;
}

// Stores a whole tangent frame as one rotation: the axis goes out through r_axis, and the angle,
// divided by pi to lie in 0 to 1, shares the result with the bitangent sign. Normal and tangent
// are normalised first because the rotation is read from a basis of unit rows. The bitangent is
// built without p_sign, which is why the sign needs a place in the code.
float rendering_surface_codec::tangent_frame_code(const Vector3 &p_normal, const Vector3 &p_tangent, float p_sign, Vector3 &r_axis) {
	const Vector3 normal = p_normal.normalized();
	const Vector3 tangent = p_tangent.normalized();
	const Vector3 bitangent = normal.cross(tangent).normalized();
	real_t angle = 0;
	Basis(tangent, bitangent, normal).get_axis_angle(r_axis, angle);
	const double turn = double(angle) / Math::PI;
	// The sign rides in the half of [0, 1] the code falls in; NaN counts as positive.
	if (p_sign < 0) {
		// Negative frames use the lower half, running downwards: an angle of pi / 2, turn = 0.5,
		// gives 0.25. Angle 0 would give exactly 0.5, so the cap 0.49999 keeps it below the
		// middle; as a 16-bit value it becomes 32766.
		return float(CLAMP((1.0 - turn) * 0.5, 0.0, 0.49999));
	}
	// Positive frames use the upper half: an angle of pi / 2 gives 0.75. The floor 0.500008
	// becomes 32768 in 16 bits, so after truncation the two signs still differ at angle 0, where
	// both formulas give 0.5.
	return float(CLAMP(turn * 0.5 + 0.5, 0.500008, 1.0));
}

// ---- Offsets and strides.

void RenderingServer::mesh_surface_make_offsets_from_format(uint64_t p_format, int p_vertex_len, int p_index_len, uint32_t *r_offsets,
		uint32_t &r_vertex_element_size, uint32_t &r_normal_element_size, uint32_t &r_attrib_element_size, uint32_t &r_skin_element_size) const {
	// The four sizes double as running totals: while the loop runs, each holds the bytes its
	// stream has used so far, so they must start at zero whatever the caller passed.
	r_vertex_element_size = 0;
	r_normal_element_size = 0;
	r_attrib_element_size = 0;
	r_skin_element_size = 0;

	// The ascending order matters. ARRAY_VERTEX comes before normals and tangents, so the position
	// stride is final when the start of their region is computed from it.
	for (int i = 0; i < RSE::ARRAY_MAX; i++) {
		r_offsets[i] = 0;
		if (!(p_format & (uint64_t(1) << i))) {
			continue;
		}
		if (i == RSE::ARRAY_INDEX) {
			// An index bit without a positive index count is reported, and the offset stays 0. The
			// getters below clear the bit before asking, as they have no count to give.
			if (p_index_len <= 0) {
				ERROR_MSG("index_array_len==NO_INDEX_ARRAY");
				break;
			}
			// For indices the slot holds the width of one index in bytes, not an offset. The
			// surface builder multiplies it by the index count to size the index buffer.
			r_offsets[i] = index_element_size(p_vertex_len);
			break;
		}
		uint32_t *stream = nullptr;
		switch (i) {
			case RSE::ARRAY_VERTEX:
				stream = &r_vertex_element_size;
				break;
			case RSE::ARRAY_NORMAL:
			case RSE::ARRAY_TANGENT:
				stream = &r_normal_element_size;
				break;
			case RSE::ARRAY_BONES:
			case RSE::ARRAY_WEIGHTS:
				stream = &r_skin_element_size;
				break;
			default:
				stream = &r_attrib_element_size;
				break;
		}
		// The offset is taken before the element's own size is added. For 100 uncompressed 3D
		// vertices with normals and tangents, positions start at 0 with stride 12, normals at 100
		// * 12 = 1200 and tangents at 1204, with a normal-tangent stride of 8. A compressed
		// tangent adds 0 bytes.
		r_offsets[i] = *stream;
		if (i == RSE::ARRAY_NORMAL || i == RSE::ARRAY_TANGENT) {
			// The normal-tangent region starts after the whole position region.
			r_offsets[i] += uint32_t(p_vertex_len) * r_vertex_element_size;
		}
		*stream += element_size(p_format, i);
	}
}

// p_vertex_len matters for normals and tangents, whose region follows all positions. With the
// index bit cleared, asking for ARRAY_INDEX gives 0, as does an array index out of range.
uint32_t RenderingServer::mesh_surface_get_format_offset(BitField<RSE::ArrayFormat> p_format, int p_vertex_len, int p_array_index) const {
	CHECK_INDEX_V(p_array_index, RenderingServerEnums::ARRAY_MAX, 0);
	const SurfaceLayout layout = surface_layout(this, uint64_t(p_format) & ~uint64_t(RSE::ARRAY_FORMAT_INDEX), p_vertex_len, 0);
	return layout.offsets[p_array_index];
}

uint32_t RenderingServer::mesh_surface_get_format_vertex_stride(BitField<RSE::ArrayFormat> p_format, int p_vertex_len) const {
	return surface_layout(this, uint64_t(p_format) & ~uint64_t(RSE::ARRAY_FORMAT_INDEX), p_vertex_len, 0).vertex_stride;
}

uint32_t RenderingServer::mesh_surface_get_format_normal_tangent_stride(BitField<RSE::ArrayFormat> p_format, int p_vertex_len) const {
	return surface_layout(this, uint64_t(p_format) & ~uint64_t(RSE::ARRAY_FORMAT_INDEX), p_vertex_len, 0).normal_tangent_stride;
}

uint32_t RenderingServer::mesh_surface_get_format_attribute_stride(BitField<RSE::ArrayFormat> p_format, int p_vertex_len) const {
	return surface_layout(this, uint64_t(p_format) & ~uint64_t(RSE::ARRAY_FORMAT_INDEX), p_vertex_len, 0).attribute_stride;
}

// Bones and weights take 8 bytes each with four influences and 16 each with eight, so the stride
// is 16 or 32 when both are present.
uint32_t RenderingServer::mesh_surface_get_format_skin_stride(BitField<RSE::ArrayFormat> p_format, int p_vertex_len) const {
	return surface_layout(this, uint64_t(p_format) & ~uint64_t(RSE::ARRAY_FORMAT_INDEX), p_vertex_len, 0).skin_stride;
}

uint32_t RenderingServer::mesh_surface_get_format_index_stride(BitField<RSE::ArrayFormat> p_format, int p_vertex_len) const {
	if (!(uint64_t(p_format) & RSE::ARRAY_FORMAT_INDEX)) {
		return 0;
	}
	// 65536 vertices still fit 16-bit indices, giving 2, because the highest index is 65535; 65537
	// gives 4. A vertex count of 0 also gives 4.
	return index_element_size(p_vertex_len);
}

// ---- Packing.

namespace {

// The tangent derived from a normal where the caller gave none (bitangent sign +1).
Vector3 tangent_from_normal(const Vector3 &p_normal) {
	// Rearranges the components to get a second direction and crosses it with the normal, which
	// makes the result perpendicular to the normal. For (0, 0, 1) the second direction is (1, 0,
	// 0) and the tangent comes out as (0, -1, 0).
	return Vector3(p_normal.z, -p_normal.x, p_normal.y).cross(p_normal.normalized()).normalized();
}

// The tangents of a surface: given (4 values per vertex) or derived from the normals. On a wrong
// type or size, reports as the compressed or the plain path names it and returns false.
bool read_surface_tangents(const Array &p_arrays, int p_vertex_len, bool p_compressed, Vector<float> &r_tangents) {
	const Variant &entry = p_arrays[RSE::ARRAY_TANGENT];
	const Variant::Type type = entry.get_type();
	if (p_compressed) {
		CHECK_FAIL_V_AS(type != Variant::PACKED_FLOAT32_ARRAY && type != Variant::PACKED_FLOAT64_ARRAY && type != Variant::NIL,
				"tangent_type != Variant::PACKED_FLOAT32_ARRAY && tangent_type != Variant::PACKED_FLOAT64_ARRAY && tangent_type != Variant::NIL", false);
	} else {
		CHECK_FAIL_V_AS(type != Variant::PACKED_FLOAT32_ARRAY && type != Variant::PACKED_FLOAT64_ARRAY && type != Variant::NIL,
				"type != Variant::PACKED_FLOAT32_ARRAY && type != Variant::PACKED_FLOAT64_ARRAY && type != Variant::NIL", false);
	}
	// No tangents were given, yet the format asks for them, so they are derived. This reads one
	// normal per vertex, hence the type and length of the normals are checked here before the
	// loop.
	if (type == Variant::NIL) {
		CHECK_FAIL_V_AS(p_arrays[RSE::ARRAY_NORMAL].get_type() != Variant::PACKED_VECTOR3_ARRAY,
				"p_arrays[RenderingServerEnums::ARRAY_NORMAL].get_type() != Variant::PACKED_VECTOR3_ARRAY", false);
		const PackedVector3Array normal_array = p_arrays[RSE::ARRAY_NORMAL];
		CHECK_FAIL_V_AS(normal_array.size() != p_vertex_len, "normal_array.size() != p_vertex_array_len", false);
		r_tangents.resize(int64_t(p_vertex_len) * 4);
		float *write = r_tangents.ptrw();
		for (int j = 0; j < p_vertex_len; j++) {
			const Vector3 tangent = tangent_from_normal(normal_array[j]);
			write[j * 4 + 0] = tangent.x;
			write[j * 4 + 1] = tangent.y;
			write[j * 4 + 2] = tangent.z;
			write[j * 4 + 3] = 1.0f;
		}
		return true;
	}
	if (type == Variant::PACKED_FLOAT32_ARRAY) {
		r_tangents = PackedFloat32Array(entry);
	} else {
		const PackedFloat64Array doubles = entry;
		r_tangents.resize(doubles.size());
		float *write = r_tangents.ptrw();
		for (int64_t k = 0; k < doubles.size(); k++) {
			write[k] = float(doubles[k]);
		}
	}
	if (p_compressed) {
		CHECK_FAIL_V_AS(r_tangents.size() != int64_t(p_vertex_len) * 4, "tangent_array.size() != p_vertex_array_len * 4", false);
	} else {
		CHECK_FAIL_V_AS(r_tangents.size() != int64_t(p_vertex_len) * 4, "array.size() != p_vertex_array_len * 4", false);
	}
	return true;
}

// Whether every write of the present arrays stays inside its buffer: offsets and strides come
// from the caller, so they are checked once here rather than at every element.
bool surface_layout_fits(uint64_t p_format, const uint32_t *p_offsets, const uint32_t p_strides[4], const uint64_t p_sizes[4], int64_t p_vertex_len) {
	// With no vertices nothing is written. Returning here also keeps p_vertex_len - 1 from
	// becoming a huge unsigned number in the sum below.
	if (p_vertex_len <= 0) {
		return true;
	}
	for (int i = 0; i < RSE::ARRAY_INDEX; i++) {
		if (!(p_format & (uint64_t(1) << i))) {
			continue;
		}
		const int stream = stream_of_array(i);
		// End of the last element: its offset, the strides of the vertices before it and its own
		// size, summed in 64 bits so that the result cannot wrap. For 100 vertices with 12-byte
		// positions and 8 bytes of normal and tangent, the tangents end at 1204 + 99 * 8 + 4 =
		// 2000, exactly the buffer's 100 * 20.
		const uint64_t last = uint64_t(p_offsets[i]) + uint64_t(p_vertex_len - 1) * p_strides[stream] + element_size(p_format, i);
		if (element_size(p_format, i) > 0 && last > p_sizes[stream]) {
			return false;
		}
	}
	return true;
}

} // namespace

Error RenderingServer::_surface_set_data(const Array &p_arrays, uint64_t p_format, const uint32_t *p_offsets, uint32_t p_vertex_stride,
		uint32_t p_normal_stride, uint32_t p_attrib_stride, uint32_t p_skin_stride, Vector<uint8_t> &r_vertex_array,
		Vector<uint8_t> &r_attrib_array, Vector<uint8_t> &r_skin_array, int p_vertex_array_len, Vector<uint8_t> &r_index_array,
		int p_index_array_len, AABB &r_aabb, Vector<AABB> &r_bone_aabb, Vector4 &r_uv_scale) {
	CHECK_FAIL_V_MSG(p_arrays.size() != RSE::ARRAY_MAX || p_vertex_array_len < 0, ERR_INVALID_PARAMETER, "The surface arrays must have one entry per array type and a vertex count of zero or more.");
	const uint32_t strides[4] = { p_vertex_stride, p_normal_stride, p_attrib_stride, p_skin_stride };
	// Listed by stream number, like strides. The vertex buffer appears twice because positions and
	// the normal-tangent region share it, and the offsets of the second are counted from the
	// buffer's start.
	const uint64_t sizes[4] = { uint64_t(r_vertex_array.size()), uint64_t(r_vertex_array.size()), uint64_t(r_attrib_array.size()), uint64_t(r_skin_array.size()) };
	CHECK_FAIL_V_MSG(!surface_layout_fits(p_format, p_offsets, strides, sizes, p_vertex_array_len), ERR_INVALID_DATA, "The surface buffers are smaller than the format's layout needs.");

	uint8_t *vw = r_vertex_array.ptrw();
	uint8_t *aw = r_attrib_array.ptrw();
	uint8_t *sw = r_skin_array.ptrw();
	uint8_t *iw = r_index_array.is_empty() ? nullptr : r_index_array.ptrw();
	const bool compressed = (p_format & RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES) != 0;
	const int bone_count = (p_format & RSE::ARRAY_FLAG_USE_8_BONE_WEIGHTS) ? 8 : 4;
	int max_bone = 0;

	// The UV scale: zero while every coordinate lies in [0, 1], else twice the largest magnitude.
	if (compressed && (p_format & (RSE::ARRAY_FORMAT_TEX_UV | RSE::ARRAY_FORMAT_TEX_UV2))) {
		// Both bounds start at (0, 0), so the range takes in zero even if no coordinate does:
		// values from 0.2 to 0.8 give a minimum of 0. That does not affect the unit-range test.
		Vector2 minimum[2];
		Vector2 maximum[2];
		for (int k = 0; k < 2; k++) {
			if (!(p_format & (uint64_t(RSE::ARRAY_FORMAT_TEX_UV) << k))) {
				continue;
			}
			const PackedVector2Array uvs = p_arrays[RSE::ARRAY_TEX_UV + k];
			const int64_t count = MIN(uvs.size(), int64_t(p_vertex_array_len));
			for (int64_t j = 0; j < count; j++) {
				minimum[k] = minimum[k].min(uvs[j]);
				maximum[k] = maximum[k].max(uvs[j]);
			}
		}
		Vector2 scale[2];
		bool in_unit_range = true;
		for (int k = 0; k < 2; k++) {
			scale[k] = Vector2(MAX(std::fabs(maximum[k].x), std::fabs(minimum[k].x)), MAX(std::fabs(maximum[k].y), std::fabs(minimum[k].y)));
			in_unit_range = in_unit_range && minimum[k].x >= 0 && minimum[k].y >= 0 && scale[k].x <= 1 && scale[k].y <= 1;
		}
		// One decision covers both UV sets: if either leaves [0, 1], both are scaled. With u from
		// -1 to 3 the largest magnitude is 3 and the scale 6, so u / 6 + 0.5 maps 3 to 1.0, 0 to
		// 0.5 and -1 to about 0.333. A zero vector tells the reader that the values are stored as
		// they are.
		r_uv_scale = in_unit_range ? Vector4() : Vector4(scale[0].x * 2, scale[0].y * 2, scale[1].x * 2, scale[1].y * 2);
	}

	for (int ai = 0; ai < RSE::ARRAY_MAX; ai++) {
		if (!(p_format & (uint64_t(1) << ai))) {
			continue;
		}
		switch (ai) {
			case RSE::ARRAY_VERTEX: {
				if (p_format & RSE::ARRAY_FLAG_USE_2D_VERTICES) {
					const PackedVector2Array array = p_arrays[ai];
					CHECK_FAIL_V(array.size() != p_vertex_array_len, ERR_INVALID_PARAMETER);
					const Vector2 *src = array.ptr();
					Vector2 min_point;
					Vector2 max_point;
					for (int j = 0; j < p_vertex_array_len; j++) {
						const float xy[2] = { float(src[j].x), float(src[j].y) };
						memcpy(&vw[p_offsets[ai] + uint64_t(j) * p_vertex_stride], xy, sizeof(xy));
						if (j == 0) {
							min_point = src[j];
							max_point = src[j] + min_extent_2d;
						} else {
							min_point = min_point.min(src[j]);
							max_point = max_point.max(src[j]);
						}
					}
					const Vector2 size = max_point - min_point;
					r_aabb = AABB(Vector3(min_point.x, min_point.y, 0), Vector3(size.x, size.y, 0));
					break;
				}
				const PackedVector3Array array = p_arrays[ai];
				CHECK_FAIL_V(array.size() != p_vertex_array_len, ERR_INVALID_PARAMETER);
				const Vector3 *src = array.ptr();
				AABB aabb = aabb_from_points(src, p_vertex_array_len);
				// A flat mesh has no extent along one axis. The floor min_extent_3d takes the
				// place of that zero, which the compressed path would otherwise divide by.
				aabb.size = aabb.size.max(min_extent_3d);
				r_aabb = aabb;
				if (!compressed) {
					for (int j = 0; j < p_vertex_array_len; j++) {
						const float xyz[3] = { float(src[j].x), float(src[j].y), float(src[j].z) };
						memcpy(&vw[p_offsets[ai] + uint64_t(j) * p_vertex_stride], xyz, sizeof(xyz));
					}
					break;
				}
				PackedVector3Array normal_array;
				Vector<float> tangents;
				// Compressed normals are packed here and not in their own case, because one
				// rotation is split over two places: the axis goes to the normal slot, the angle
				// and sign to the fourth value of the position.
				const bool with_normals = (p_format & RSE::ARRAY_FORMAT_NORMAL) != 0;
				if (with_normals) {
					CHECK_FAIL_V_AS(p_arrays[RSE::ARRAY_NORMAL].get_type() != Variant::PACKED_VECTOR3_ARRAY,
							"p_arrays[RenderingServerEnums::ARRAY_NORMAL].get_type() != Variant::PACKED_VECTOR3_ARRAY", ERR_INVALID_PARAMETER);
					normal_array = p_arrays[RSE::ARRAY_NORMAL];
					CHECK_FAIL_V_AS(normal_array.size() != p_vertex_array_len, "normal_array.size() != p_vertex_array_len", ERR_INVALID_PARAMETER);
					if (!read_surface_tangents(p_arrays, p_vertex_array_len, true, tangents)) {
						return ERR_INVALID_PARAMETER;
					}
				}
				for (int j = 0; j < p_vertex_array_len; j++) {
					// Positions are stored as fractions of the box, so the same box is needed to
					// decode them. With a box that starts at x = 2 and is 4 wide, x = 3 gives
					// 0.25, stored as 16383 because the conversion truncates.
					const Vector3 position = (src[j] - aabb.position) / aabb.size;
					uint16_t q[4] = { unorm16(position.x), unorm16(position.y), unorm16(position.z), 0 };
					if (with_normals) {
						const float *t = &tangents[int64_t(j) * 4];
						Vector3 axis;
						const float code = tangent_frame_code(normal_array[j], Vector3(t[0], t[1], t[2]), t[3], axis);
						const Vector2 oct = axis.octahedron_encode();
						const uint16_t pair[2] = { unorm16(oct.x), unorm16(oct.y) };
						memcpy(&vw[p_offsets[RSE::ARRAY_NORMAL] + uint64_t(j) * p_normal_stride], pair, sizeof(pair));
						q[3] = unorm16(code);
					}
					memcpy(&vw[p_offsets[ai] + uint64_t(j) * p_vertex_stride], q, sizeof(q));
				}
			} break;
			case RSE::ARRAY_NORMAL: {
				if (compressed) {
					break; // Written with the positions.
				}
				CHECK_FAIL_V(p_arrays[ai].get_type() != Variant::PACKED_VECTOR3_ARRAY, ERR_INVALID_PARAMETER);
				const PackedVector3Array array = p_arrays[ai];
				CHECK_FAIL_V(array.size() != p_vertex_array_len, ERR_INVALID_PARAMETER);
				const Vector3 *src = array.ptr();
				for (int j = 0; j < p_vertex_array_len; j++) {
					const Vector2 oct = src[j].octahedron_encode();
					const uint16_t pair[2] = { unorm16(oct.x), unorm16(oct.y) };
					memcpy(&vw[p_offsets[ai] + uint64_t(j) * p_normal_stride], pair, sizeof(pair));
				}
			} break;
			case RSE::ARRAY_TANGENT: {
				if (compressed) {
					break;
				}
				Vector<float> tangents;
				if (!read_surface_tangents(p_arrays, p_vertex_array_len, false, tangents)) {
					return ERR_INVALID_PARAMETER;
				}
				const float *src = tangents.ptr();
				for (int j = 0; j < p_vertex_array_len; j++) {
					const float *t = &src[int64_t(j) * 4];
					const Vector2 oct = Vector3(t[0], t[1], t[2]).octahedron_tangent_encode(t[3]);
					uint16_t pair[2] = { unorm16(oct.x), unorm16(oct.y) };
					if (pair[0] == 0 && pair[1] == 65535) {
						pair[0] = 65535; // (0, 65535) would read back with the other sign.
					}
					memcpy(&vw[p_offsets[ai] + uint64_t(j) * p_normal_stride], pair, sizeof(pair));
				}
			} break;
			case RSE::ARRAY_COLOR: {
				CHECK_FAIL_V(p_arrays[ai].get_type() != Variant::PACKED_COLOR_ARRAY, ERR_INVALID_PARAMETER);
				const PackedColorArray array = p_arrays[ai];
				CHECK_FAIL_V(array.size() != p_vertex_array_len, ERR_INVALID_PARAMETER);
				const Color *src = array.ptr();
				for (int j = 0; j < p_vertex_array_len; j++) {
					const uint8_t rgba[4] = { unorm8(src[j].r), unorm8(src[j].g), unorm8(src[j].b), unorm8(src[j].a) };
					memcpy(&aw[p_offsets[ai] + uint64_t(j) * p_attrib_stride], rgba, sizeof(rgba));
				}
			} break;
			case RSE::ARRAY_TEX_UV:
			case RSE::ARRAY_TEX_UV2: {
				CHECK_FAIL_V(p_arrays[ai].get_type() != Variant::PACKED_VECTOR3_ARRAY && p_arrays[ai].get_type() != Variant::PACKED_VECTOR2_ARRAY, ERR_INVALID_PARAMETER);
				const PackedVector2Array array = p_arrays[ai];
				CHECK_FAIL_V(array.size() != p_vertex_array_len, ERR_INVALID_PARAMETER);
				const Vector2 *src = array.ptr();
				const bool scaled = !r_uv_scale.is_zero_approx();
				const Vector2 scale = ai == RSE::ARRAY_TEX_UV ? Vector2(r_uv_scale.x, r_uv_scale.y) : Vector2(r_uv_scale.z, r_uv_scale.w);
				for (int j = 0; j < p_vertex_array_len; j++) {
					uint8_t *dst = &aw[p_offsets[ai] + uint64_t(j) * p_attrib_stride];
					if (!compressed) {
						const float uv[2] = { float(src[j].x), float(src[j].y) };
						memcpy(dst, uv, sizeof(uv));
						continue;
					}
					Vector2 uv = src[j];
					if (scaled) {
						uv = Vector2(uv.x / scale.x + 0.5f, uv.y / scale.y + 0.5f);
					}
					const uint16_t pair[2] = { unorm16(uv.x), unorm16(uv.y) };
					memcpy(dst, pair, sizeof(pair));
				}
			} break;
			case RSE::ARRAY_CUSTOM0:
			case RSE::ARRAY_CUSTOM1:
			case RSE::ARRAY_CUSTOM2:
			case RSE::ARRAY_CUSTOM3: {
				const uint32_t custom = custom_format(p_format, ai - RSE::ARRAY_CUSTOM0);
				// Formats up to RGBA_HALF come as raw bytes, 8 per vertex for RGBA_HALF and 4 for
				// the others, and are copied without conversion.
				if (custom <= RSE::ARRAY_CUSTOM_RGBA_HALF) {
					CHECK_FAIL_V(p_arrays[ai].get_type() != Variant::PACKED_BYTE_ARRAY, ERR_INVALID_PARAMETER);
					const PackedByteArray array = p_arrays[ai];
					const int64_t s = custom == RSE::ARRAY_CUSTOM_RGBA_HALF ? 8 : 4;
					if (s == 4) {
						CHECK_FAIL_V_AS(array.size() != int64_t(p_vertex_array_len) * 4, "array.size() != p_vertex_array_len * 4", ERR_INVALID_PARAMETER);
					} else {
						CHECK_FAIL_V_AS(array.size() != int64_t(p_vertex_array_len) * 8, "array.size() != p_vertex_array_len * 8", ERR_INVALID_PARAMETER);
					}
					for (int j = 0; j < p_vertex_array_len; j++) {
						memcpy(&aw[p_offsets[ai] + uint64_t(j) * p_attrib_stride], &array.ptr()[j * s], size_t(s));
					}
				} else {
					CHECK_FAIL_V(p_arrays[ai].get_type() != Variant::PACKED_FLOAT32_ARRAY, ERR_INVALID_PARAMETER);
					const PackedFloat32Array array = p_arrays[ai];
					// Formats 4 to 7 hold 1 to 4 floats, hence the minus 3: format 6 gives 3
					// floats, 12 bytes, which agrees with the size element_size reserves.
					const int64_t s = int64_t(custom) - 3;
					CHECK_FAIL_V_AS(array.size() != int64_t(p_vertex_array_len) * s, "array.size() != p_vertex_array_len * s", ERR_INVALID_PARAMETER);
					for (int j = 0; j < p_vertex_array_len; j++) {
						memcpy(&aw[p_offsets[ai] + uint64_t(j) * p_attrib_stride], &array.ptr()[j * s], size_t(s) * sizeof(float));
					}
				}
			} break;
			case RSE::ARRAY_BONES: {
				CHECK_FAIL_V(p_arrays[ai].get_type() != Variant::PACKED_INT32_ARRAY && p_arrays[ai].get_type() != Variant::PACKED_FLOAT32_ARRAY, ERR_INVALID_PARAMETER);
				const PackedInt32Array array = p_arrays[ai];
				CHECK_FAIL_V_AS(array.size() != int64_t(p_vertex_array_len) * bone_count, "array.size() != (int32_t)(p_vertex_array_len * bone_count)", ERR_INVALID_PARAMETER);
				const int32_t *src = array.ptr();
				for (int j = 0; j < p_vertex_array_len; j++) {
					uint16_t data[8];
					for (int k = 0; k < bone_count; k++) {
						// Stored with 16 bits, so a source index above 65535 or below 0 wraps.
						// max_bone follows the stored value; the bone boxes below read the full
						// index again and refuse one that is out of range and has a non-zero
						// weight.
						data[k] = uint16_t(src[int64_t(j) * bone_count + k]);
						max_bone = MAX(max_bone, int(data[k]));
					}
					memcpy(&sw[p_offsets[ai] + uint64_t(j) * p_skin_stride], data, sizeof(uint16_t) * bone_count);
				}
			} break;
			case RSE::ARRAY_WEIGHTS: {
				const Variant::Type type = p_arrays[ai].get_type();
				CHECK_FAIL_V(type != Variant::PACKED_FLOAT32_ARRAY && type != Variant::PACKED_FLOAT64_ARRAY, ERR_INVALID_PARAMETER);
				const PackedFloat32Array singles = type == Variant::PACKED_FLOAT32_ARRAY ? PackedFloat32Array(p_arrays[ai]) : PackedFloat32Array();
				const PackedFloat64Array doubles = type == Variant::PACKED_FLOAT64_ARRAY ? PackedFloat64Array(p_arrays[ai]) : PackedFloat64Array();
				const int64_t size = type == Variant::PACKED_FLOAT32_ARRAY ? singles.size() : doubles.size();
				CHECK_FAIL_V_AS(size != int64_t(p_vertex_array_len) * bone_count, "array.size() != (int32_t)(p_vertex_array_len * bone_count)", ERR_INVALID_PARAMETER);
				for (int j = 0; j < p_vertex_array_len; j++) {
					uint16_t data[8];
					for (int k = 0; k < bone_count; k++) {
						const int64_t slot = int64_t(j) * bone_count + k;
						// Each weight is converted by itself, without making the sum 1: four
						// weights of 0.25 are stored as 16383 each, 65532 together and not 65535.
						data[k] = unorm16_double(type == Variant::PACKED_FLOAT32_ARRAY ? double(singles[slot]) : doubles[slot]);
					}
					memcpy(&sw[p_offsets[ai] + uint64_t(j) * p_skin_stride], data, sizeof(uint16_t) * bone_count);
				}
			} break;
			case RSE::ARRAY_INDEX: {
				CHECK_NULL_V(iw, ERR_INVALID_DATA);
				CHECK_FAIL_V(p_index_array_len <= 0, ERR_INVALID_DATA);
				CHECK_FAIL_V(p_arrays[ai].get_type() != Variant::PACKED_INT32_ARRAY, ERR_INVALID_PARAMETER);
				const PackedInt32Array indices = p_arrays[ai];
				CHECK_FAIL_V(indices.is_empty(), ERR_INVALID_PARAMETER);
				CHECK_FAIL_V(indices.size() != p_index_array_len, ERR_INVALID_PARAMETER);
				const uint32_t width = index_element_size(p_vertex_array_len);
				CHECK_FAIL_V_MSG(uint64_t(r_index_array.size()) < uint64_t(p_index_array_len) * width, ERR_INVALID_DATA, "The index buffer is smaller than the index count needs.");
				encode_indices(indices.ptr(), p_index_array_len, width, iw);
			} break;
			default:
				break;
		}
	}

	if (p_format & RSE::ARRAY_FORMAT_BONES) {
		// The list is indexed by bone number, so it reaches up to the highest bone used, and gaps
		// stay as unused boxes: a mesh that uses bones 0 and 5 alone gets six entries.
		const int total_bones = max_bone + 1;
		const bool was_empty = r_bone_aabb.is_empty();
		r_bone_aabb.resize(total_bones);
		if (was_empty) {
			for (AABB &box : r_bone_aabb) {
				// A size of -1 marks a bone without a box; the loop below replaces it at the
				// bone's first weighted vertex.
				box.size = Vector3(-1, -1, -1);
			}
		}
		const PackedVector3Array vertices = p_arrays[RSE::ARRAY_VERTEX];
		const PackedInt32Array bones = p_arrays[RSE::ARRAY_BONES];
		const PackedFloat32Array weights = p_arrays[RSE::ARRAY_WEIGHTS];
		bool any_made = false;
		// The lengths are compared here because the loop indexes three arrays in step. A mismatch,
		// such as bones without weights, skips the boxes without an error.
		if (p_vertex_array_len > 0 && vertices.size() == p_vertex_array_len && bones.size() == int64_t(p_vertex_array_len) * bone_count && weights.size() == bones.size()) {
			AABB *boxes = r_bone_aabb.ptrw();
			for (int j = 0; j < p_vertex_array_len; j++) {
				const Vector3 v = vertices[j];
				for (int k = 0; k < bone_count; k++) {
					const int64_t slot = int64_t(j) * bone_count + k;
					// A slot with weight 0 does not move the vertex, so its bone's box must not
					// grow. Its index is not checked either.
					if (weights[slot] == 0.0f) {
						continue;
					}
					const int idx = bones[slot];
					// The index is read at full width here. -1 was stored as 65535, which makes
					// total_bones 65536, but as an unsigned 32-bit number it is 4294967295 and is
					// refused.
					CHECK_UNSIGNED_INDEX_V_AS(uint32_t(idx), uint32_t(total_bones), "idx", "total_bones", ERR_INVALID_DATA);
					if (boxes[idx].size.x < 0) {
						boxes[idx] = AABB(v, min_extent_3d);
						any_made = true;
					} else {
						boxes[idx].expand_to(v);
					}
				}
			}
		}
		if (was_empty && !any_made) {
			r_bone_aabb.clear();
		}
	}
	return OK;
}

// ---- Surfaces from arrays.

Error RenderingServer::mesh_create_surface_data_from_arrays(RenderingServerTypes::SurfaceData *r_surface_data, RSE::PrimitiveType p_primitive,
		const Array &p_arrays, const Array &p_blend_shapes, const Dictionary &p_lods, uint64_t p_compress_format) {
	// The surface is built in local variables and copied to r_surface_data at the end, so a
	// refused surface leaves the caller's struct as it was.
	CHECK_NULL_V(r_surface_data, ERR_INVALID_PARAMETER);
	CHECK_INDEX_V(p_primitive, RenderingServerEnums::PRIMITIVE_MAX, ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(p_arrays.size() != RenderingServerEnums::ARRAY_MAX, ERR_INVALID_PARAMETER);

	uint64_t format = 0;
	int array_len = 0;
	int index_array_len = 0;
	for (int i = 0; i < RSE::ARRAY_MAX; i++) {
		if (p_arrays[i].get_type() == Variant::NIL) {
			continue;
		}
		format |= uint64_t(1) << i;
		if (i == RSE::ARRAY_VERTEX) {
			switch (p_arrays[i].get_type()) {
				case Variant::PACKED_VECTOR2_ARRAY:
					format |= RSE::ARRAY_FLAG_USE_2D_VERTICES;
					array_len = int(PackedVector2Array(p_arrays[i]).size());
					break;
				case Variant::PACKED_VECTOR3_ARRAY:
					CHECK_FAIL_V_AS(p_compress_format & RSE::ARRAY_FLAG_USE_2D_VERTICES, "p_compress_format & RenderingServerEnums::ARRAY_FLAG_USE_2D_VERTICES", ERR_INVALID_PARAMETER);
					array_len = int(PackedVector3Array(p_arrays[i]).size());
					break;
				default:
					FAIL_V_MSG(ERR_INVALID_DATA, "Vertex array must be a PackedVector2Array or PackedVector3Array.");
			}
			CHECK_FAIL_V(array_len == 0, ERR_INVALID_DATA);
		} else if (i == RSE::ARRAY_NORMAL) {
			if (p_arrays[RSE::ARRAY_TANGENT].get_type() == Variant::NIL) {
				format |= RSE::ARRAY_FORMAT_TANGENT; // Derived from the normals.
			}
		} else if (i == RSE::ARRAY_BONES) {
			if (p_arrays[i].get_type() != Variant::PACKED_INT32_ARRAY) {
				FAIL_V_MSG(ERR_INVALID_DATA, "Bones array must be a PackedInt32Array.");
			}
			const int64_t bones = PackedInt32Array(p_arrays[i]).size();
			// Whole-number division picks the influence count: with 100 vertices, 800 entries give
			// 100 and set the eight-bone flag, 400 give 50 and mean four. A count that fits
			// neither, such as 403, is left for the size check in _surface_set_data to refuse.
			if (bones / 8 == PackedVector3Array(p_arrays[RSE::ARRAY_VERTEX]).size()) {
				format |= RSE::ARRAY_FLAG_USE_8_BONE_WEIGHTS;
			}
		} else if (i == RSE::ARRAY_INDEX) {
			index_array_len = int(PackedInt32Array(p_arrays[i]).size());
		}
	}

	for (int i = 0; i < p_blend_shapes.size(); i++) {
		const Array shape = p_blend_shapes[i];
		uint64_t bsformat = 0;
		for (int j = 0; j < MIN(int(shape.size()), int(RSE::ARRAY_MAX)); j++) {
			if (shape[j].get_type() != Variant::NIL) {
				bsformat |= uint64_t(1) << j;
			}
		}
		if (bsformat & RSE::ARRAY_FORMAT_NORMAL) {
			// Mirrors the main arrays, where normals without tangents also set the tangent bit;
			// otherwise a shape with normals alone would fail the comparison below.
			bsformat |= RSE::ARRAY_FORMAT_TANGENT;
		}
		CHECK_FAIL_V_MSG(bsformat != (format & RenderingServerEnums::ARRAY_FORMAT_BLEND_SHAPE_MASK), ERR_INVALID_PARAMETER,
				"Blend shape format must match the main array format for Vertex, Normal and Tangent arrays.");
	}

	// Takes from the caller the flags above the array bits and leaves out the format version.
	// Array bits passed in have no effect, as presence is deduced from the arrays themselves, and
	// the current version is added on the next line.
	const uint64_t passed_flags = p_compress_format & ~((uint64_t(1) << RSE::ARRAY_MAX) - 1) & ~(uint64_t(RSE::ARRAY_FLAG_FORMAT_VERSION_MASK) << RSE::ARRAY_FLAG_FORMAT_VERSION_SHIFT);
	format |= passed_flags | RSE::ARRAY_FLAG_FORMAT_CURRENT_VERSION;

	const SurfaceLayout layout = surface_layout(this, format, array_len, index_array_len);

	// Without positions array_len stays 0, so a per-vertex array that has elements fails its size
	// check later. The message is logged as an error, but building goes on with the flag set.
	if (!(format & RSE::ARRAY_FORMAT_VERTEX) && !(format & RSE::ARRAY_FLAG_USES_EMPTY_VERTEX_ARRAY)) {
		ERROR_MSG("Mesh created without vertex array. This mesh will not be visible with the default shader. If using an empty vertex array is intentional, create the mesh with the RSE::ARRAY_FLAG_USES_EMPTY_VERTEX_ARRAY flag to silence this error.");
		format |= RSE::ARRAY_FLAG_USES_EMPTY_VERTEX_ARRAY;
	}
	// With compression the position case writes normals and tangents, so without positions they
	// would not be written at all, and a tangent frame cannot be formed without its normal.
	if ((format & RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES) && (format & (RSE::ARRAY_FORMAT_NORMAL | RSE::ARRAY_FORMAT_TANGENT))) {
		CHECK_FAIL_V_MSG(!(format & RenderingServerEnums::ARRAY_FORMAT_VERTEX), ERR_INVALID_PARAMETER, "Can't use compression flag 'RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES' while using normals or tangents without vertex array.");
		CHECK_FAIL_V_MSG(!(format & RenderingServerEnums::ARRAY_FORMAT_NORMAL), ERR_INVALID_PARAMETER, "Can't use compression flag 'RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES' while using tangents without normal array.");
	}

	// Sizes in 64 bits: offsets are 32-bit, so a surface whose buffers do not fit them is refused.
	const uint64_t vertex_size = uint64_t(layout.vertex_stride + layout.normal_tangent_stride) * uint64_t(array_len);
	const uint64_t attrib_size = uint64_t(layout.attribute_stride) * uint64_t(array_len);
	const uint64_t skin_size = uint64_t(layout.skin_stride) * uint64_t(array_len);
	const uint64_t index_size = uint64_t(layout.offsets[RSE::ARRAY_INDEX]) * uint64_t(index_array_len);
	CHECK_FAIL_V_MSG(vertex_size > UINT32_MAX || attrib_size > UINT32_MAX || skin_size > UINT32_MAX || index_size > UINT32_MAX, ERR_INVALID_DATA,
			"The surface's buffers would exceed the 4 GiB the surface format can address.");

	Vector<uint8_t> vertex_array;
	Vector<uint8_t> attrib_array;
	Vector<uint8_t> skin_array;
	Vector<uint8_t> index_array;
	CHECK_FAIL_V_MSG(vertex_array.resize(int64_t(vertex_size)) != OK || attrib_array.resize(int64_t(attrib_size)) != OK ||
					skin_array.resize(int64_t(skin_size)) != OK || index_array.resize(int64_t(index_size)) != OK,
			ERR_OUT_OF_MEMORY, "Out of memory for the surface's buffers.");

	AABB aabb;
	Vector<AABB> bone_aabb;
	Vector4 uv_scale;
	const Error err = _surface_set_data(p_arrays, format, layout.offsets, layout.vertex_stride, layout.normal_tangent_stride, layout.attribute_stride,
			layout.skin_stride, vertex_array, attrib_array, skin_array, array_len, index_array, index_array_len, aabb, bone_aabb, uv_scale);
	CHECK_FAIL_V_MSG(err != OK, ERR_INVALID_DATA, "Invalid array format for surface.");

	// Blend shapes are packed uncompressed and in 3D, in the layout of the reduced format, which
	// is also how they are read back: each block is sized for that layout.
	Vector<uint8_t> blend_shape_data;
	if (!p_blend_shapes.is_empty()) {
		const uint64_t bs_format = format & RSE::ARRAY_FORMAT_BLEND_SHAPE_MASK;
		const SurfaceLayout bs_layout = surface_layout(this, bs_format, array_len, 0);
		// A shape with positions, normals and tangents takes 12 + 4 + 4 = 20 bytes per vertex, so
		// 100 vertices make blocks of 2000 bytes, laid end to end in shape order.
		const uint64_t block_size = uint64_t(bs_layout.vertex_stride + bs_layout.normal_tangent_stride) * uint64_t(array_len);
		CHECK_FAIL_V_MSG(block_size * uint64_t(p_blend_shapes.size()) > uint64_t(INT32_MAX), ERR_INVALID_DATA, "The blend shapes' data is too large.");
		for (int i = 0; i < p_blend_shapes.size(); i++) {
			Vector<uint8_t> block;
			block.resize(int64_t(block_size));
			Vector<uint8_t> no_attributes;
			Vector<uint8_t> no_skin;
			Vector<uint8_t> no_indices;
			AABB bs_aabb;
			Vector4 bs_uv_scale;
			Array shape = p_blend_shapes[i];
			// Array is a reference in Godot, so without this copy the resize below would change
			// the length of the caller's own array.
			shape = shape.duplicate();
			shape.resize(RSE::ARRAY_MAX);
			const Error err2 = _surface_set_data(shape, bs_format, bs_layout.offsets, bs_layout.vertex_stride, bs_layout.normal_tangent_stride, 0, 0,
					block, no_attributes, no_skin, array_len, no_indices, 0, bs_aabb, bone_aabb, bs_uv_scale);
			aabb.merge_with(bs_aabb);
			CHECK_FAIL_V_MSG(err2 != OK, ERR_INVALID_DATA, "Invalid blend shape array format for surface.");
			blend_shape_data.append_array(block);
		}
	}

	Vector<RenderingServerTypes::SurfaceData::LOD> lods;
	if (index_array_len) {
		Array keys = p_lods.keys();
		// Ascending keys put the levels of detail in order of distance, whatever order the
		// dictionary was filled in.
		keys.sort();
		const uint32_t width = index_element_size(array_len);
		for (int i = 0; i < keys.size(); i++) {
			const float distance = keys[i];
			// This and the two checks below skip one level of detail and go on with the next; a
			// level must have a positive distance, some indices, and fewer of them than the full
			// mesh.
			CHECK_CONTINUE(distance <= 0.0);
			const PackedInt32Array indices = p_lods[keys[i]];
			CHECK_CONTINUE(indices.is_empty());
			const uint32_t index_count = uint32_t(indices.size());
			CHECK_CONTINUE(index_count >= (uint32_t)index_array_len);
			RenderingServerTypes::SurfaceData::LOD lod;
			lod.edge_length = distance;
			lod.index_data.resize(int64_t(index_count) * width);
			encode_indices(indices.ptr(), int64_t(index_count), width, lod.index_data.ptrw());
			lods.push_back(lod);
		}
	}

	RenderingServerTypes::SurfaceData &surface_data = *r_surface_data;
	surface_data.format = format;
	surface_data.primitive = p_primitive;
	surface_data.aabb = aabb;
	surface_data.vertex_data = vertex_array;
	surface_data.attribute_data = attrib_array;
	surface_data.skin_data = skin_array;
	surface_data.vertex_count = uint32_t(array_len);
	surface_data.index_data = index_array;
	surface_data.index_count = uint32_t(index_array_len);
	surface_data.blend_shape_data = blend_shape_data;
	surface_data.bone_aabbs = bone_aabb;
	surface_data.lods = lods;
	surface_data.uv_scale = uv_scale;
	return OK;
}

void RenderingServer::mesh_add_surface_from_arrays(RID p_mesh, RSE::PrimitiveType p_primitive, const Array &p_arrays, const Array &p_blend_shapes,
		const Dictionary &p_lods, BitField<RSE::ArrayFormat> p_compress_format) {
	RenderingServerTypes::SurfaceData sd;
	const Error err = mesh_create_surface_data_from_arrays(&sd, p_primitive, p_arrays, p_blend_shapes, p_lods, uint64_t(p_compress_format));
	// The failing check has already reported the reason, so this returns without a further message
	// and adds no surface.
	if (err != OK) {
		return;
	}
	mesh_add_surface(p_mesh, sd);
}

void RenderingServer::mesh_add_surface_from_mesh_data(RID p_mesh, const Geometry3D::MeshData &p_mesh_data) {
	PackedVector3Array vertices;
	PackedVector3Array normals;
	const int64_t vertex_count = int64_t(p_mesh_data.vertices.size());
	for (const Geometry3D::MeshData::Face &face : p_mesh_data.faces) {
		// Faces come from callers: an index outside the vertex list refuses the whole mesh.
		for (const int index : face.indices) {
			CHECK_FAIL_MSG(index < 0 || index >= vertex_count, vformat("Mesh data face index %d is outside the %d vertices.", index, vertex_count));
		}
		// Splits a face into a fan around its first corner: a quad 0, 1, 2, 3 gives 0, 1, 2 and 0,
		// 2, 3. Faces with fewer than three corners add nothing.
		for (uint32_t j = 2; j < face.indices.size(); j++) {
			vertices.push_back(p_mesh_data.vertices[face.indices[0]]);
			vertices.push_back(p_mesh_data.vertices[face.indices[j - 1]]);
			vertices.push_back(p_mesh_data.vertices[face.indices[j]]);
			// Corners are duplicated per triangle and take the plane's normal, so faces are shaded
			// flat; a vertex shared between two faces could hold just one of their normals.
			for (int k = 0; k < 3; k++) {
				normals.push_back(face.plane.normal);
			}
		}
	}
	Array arrays;
	arrays.resize(RSE::ARRAY_MAX);
	arrays[RSE::ARRAY_VERTEX] = vertices;
	arrays[RSE::ARRAY_NORMAL] = normals;
	// No index array is needed, as each triangle has its own vertices. Tangents are derived from
	// the normals, and if no face gave a triangle the empty vertex array makes the builder refuse,
	// so no surface is added.
	mesh_add_surface_from_arrays(p_mesh, RSE::PRIMITIVE_TRIANGLES, arrays, Array(), Dictionary(), 0);
}

void RenderingServer::mesh_add_surface_from_planes(RID p_mesh, const Vector<Plane> &p_planes) {
	// The convex mesh built from the planes takes the path above, so its surface too has flat
	// normals and unshared vertices.
	mesh_add_surface_from_mesh_data(p_mesh, Geometry3D::build_convex_mesh(p_planes));
}
