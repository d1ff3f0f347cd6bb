// RenderingServer's decoder of the mesh surface format: packed buffers back to script arrays, for
// a whole surface record, for each blend shape and for the levels of detail. Records arrive from
// resource files and script dictionaries, so every buffer is checked against the format, the
// counts and the strides before the first element is read.
#include "servers/rendering/rendering_server.h"

#include "core/variant/dictionary.h"
#include "servers/rendering/rendering_server_surface_codec.h"

#include <cmath>
#include <cstring>

using namespace rendering_surface_codec;

namespace {

// Copies the bytes instead of casting the pointer, so an offset need not be aligned for T. It has
// no bounds check: the caller must already know that sizeof(T) bytes exist at the offset.
template <typename T>
T read_value(const uint8_t *p_base, uint64_t p_offset) {
	T value;
	memcpy(&value, p_base + p_offset, sizeof(T));
	return value;
}

// The unit vector of an octahedral pair stored as two unorm16 values in one 32-bit word.
Vector2 octahedral_point(uint32_t p_word) {
	// The low half is x and the high half is y, both in 0 to 1. The result is still a 2D point:
	// the callers pass it to the Vector3 octahedron decoders to get a direction.
	return Vector2(from_unorm16(uint16_t(p_word & 0xFFFF)), from_unorm16(uint16_t(p_word >> 16)));
}

// Whether the buffers hold every element the format, the counts and the layout place in them.
bool surface_buffers_fit(uint64_t p_format, const SurfaceLayout &p_layout, int64_t p_vertex_len, uint64_t p_vertex_size, uint64_t p_attrib_size,
		uint64_t p_skin_size, int64_t p_index_len, uint64_t p_index_size) {
	// Offsets are 32-bit: a position region beyond that range cannot be addressed.
	if (uint64_t(p_vertex_len) * (uint64_t(p_layout.vertex_stride) + p_layout.normal_tangent_stride) > UINT32_MAX) {
		return false;
	}
	const uint32_t strides[4] = { p_layout.vertex_stride, p_layout.normal_tangent_stride, p_layout.attribute_stride, p_layout.skin_stride };
	// Positions and normals with tangents are two streams with their own strides inside one vertex
	// buffer, so its size appears twice.
	const uint64_t sizes[4] = { p_vertex_size, p_vertex_size, p_attrib_size, p_skin_size };
	// With no vertices the loop is skipped, since p_vertex_len - 1 would wrap to a huge unsigned
	// value. Indices are checked separately below because they have no stride.
	for (int i = 0; i < RenderingServerEnums::ARRAY_INDEX && p_vertex_len > 0; i++) {
		if (!(p_format & (uint64_t(1) << i))) {
			continue;
		}
		const int stream = stream_of_array(i);
		// The end of the last vertex's element, not a full stride past it. With offset 4, stride
		// 12, 3 vertices and an 8-byte element, that is 4 + 2 * 12 + 8 = 36 bytes.
		const uint64_t end = uint64_t(p_layout.offsets[i]) + uint64_t(p_vertex_len - 1) * strides[stream] + element_size(p_format, i);
		if (end > sizes[stream]) {
			return false;
		}
	}
	if (p_format & RenderingServerEnums::ARRAY_FORMAT_INDEX) {
		if (p_index_len < 0 || uint64_t(p_index_len) * index_element_size(p_vertex_len) > p_index_size) {
			return false;
		}
	}
	return true;
}

} // namespace

// Decodes in two phases: the layout is computed and checked against the buffer sizes, then each
// array named in the format is unpacked into the slot of its own index. The decoding loops do no
// bounds checks of their own, so any new read must be covered by surface_buffers_fit. An
// inconsistent surface gives an empty Array.
Array RenderingServer::_get_array_from_surface(uint64_t p_format, Vector<uint8_t> p_vertex_data, Vector<uint8_t> p_attrib_data,
		Vector<uint8_t> p_skin_data, int p_vertex_len, Vector<uint8_t> p_index_data, int p_index_len, const AABB &p_aabb, const Vector4 &p_uv_scale) const {
	CHECK_FAIL_V_MSG(p_vertex_len < 0, Array(), "A surface's vertex count cannot be negative.");
	const uint64_t format = p_format;
	// Without the index flag the given count is ignored, so a stray value affects neither the
	// layout nor the checks.
	const int index_len = (format & RSE::ARRAY_FORMAT_INDEX) ? p_index_len : 0;
	const SurfaceLayout layout = surface_layout(this, format, p_vertex_len, index_len);
	CHECK_FAIL_V_MSG(!surface_buffers_fit(format, layout, p_vertex_len, uint64_t(p_vertex_data.size()), uint64_t(p_attrib_data.size()),
							 uint64_t(p_skin_data.size()), index_len, uint64_t(p_index_data.size())),
			Array(), "The surface's buffers are smaller than its format, counts and strides say.");

	const uint8_t *r = p_vertex_data.ptr();
	const uint8_t *ar = p_attrib_data.ptr();
	const uint8_t *sr = p_skin_data.ptr();
	const bool compressed = (format & RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES) != 0;
	const int bone_count = (format & RSE::ARRAY_FLAG_USE_8_BONE_WEIGHTS) ? 8 : 4;

	Array ret;
	// The result has ARRAY_MAX slots whatever the format holds. Arrays that are absent stay null,
	// so callers can index by array type.
	ret.resize(RSE::ARRAY_MAX);
	for (int i = 0; i < RSE::ARRAY_MAX; i++) {
		if (!(format & (uint64_t(1) << i))) {
			continue;
		}
		const uint32_t offset = layout.offsets[i];
		switch (i) {
			case RSE::ARRAY_VERTEX: {
				if (format & RSE::ARRAY_FLAG_USE_2D_VERTICES) {
					PackedVector2Array arr;
					arr.resize(p_vertex_len);
					Vector2 *w = arr.ptrw();
					for (int j = 0; j < p_vertex_len; j++) {
						const uint64_t at = offset + uint64_t(j) * layout.vertex_stride;
						w[j] = Vector2(read_value<float>(r, at), read_value<float>(r, at + 4));
					}
					ret[i] = arr;
					break;
				}
				PackedVector3Array arr;
				arr.resize(p_vertex_len);
				Vector3 *w = arr.ptrw();
				if (!compressed) {
					for (int j = 0; j < p_vertex_len; j++) {
						const uint64_t at = offset + uint64_t(j) * layout.vertex_stride;
						w[j] = Vector3(read_value<float>(r, at), read_value<float>(r, at + 4), read_value<float>(r, at + 8));
					}
					ret[i] = arr;
					break;
				}
				// In a compressed surface normal and tangent are not stored directly. Their frame
				// is kept as a rotation, with the axis in the normal stream and the angle beside
				// the position, so both are rebuilt here while the position is read.
				const bool with_normals = (format & RSE::ARRAY_FORMAT_NORMAL) != 0;
				PackedVector3Array normals;
				PackedFloat32Array tangents;
				if (with_normals) {
					normals.resize(p_vertex_len);
					tangents.resize(int64_t(p_vertex_len) * 4);
				}
				for (int j = 0; j < p_vertex_len; j++) {
					const uint64_t at = offset + uint64_t(j) * layout.vertex_stride;
					const uint16_t q0 = read_value<uint16_t>(r, at);
					const uint16_t q1 = read_value<uint16_t>(r, at + 2);
					const uint16_t q2 = read_value<uint16_t>(r, at + 4);
					// The stored values are fractions of the bounding box. With position.x = -1
					// and size.x = 2, a stored 0 gives -1 and 65535 gives 1, so decoding needs the
					// same box that was used for packing.
					w[j] = Vector3(from_unorm16(q0) * p_aabb.size.x + p_aabb.position.x, from_unorm16(q1) * p_aabb.size.y + p_aabb.position.y,
							from_unorm16(q2) * p_aabb.size.z + p_aabb.position.z);
					if (!with_normals) {
						continue;
					}
					const uint32_t word = read_value<uint32_t>(r, layout.offsets[RSE::ARRAY_NORMAL] + uint64_t(j) * layout.normal_tangent_stride);
					const Vector3 axis = Vector3::octahedron_decode(octahedral_point(word));
					// The fourth 16-bit value of the position element packs the angle and the
					// tangent's sign together.
					const double code = double(read_value<uint16_t>(r, at + 6)) / 65535.0;
					// The upper half of the range means a positive sign and the lower half a
					// negative one, while the distance from the middle gives the angle from 0 to
					// pi. A code of 0.75 is +1 with pi / 2, and 0.25 is -1 with the same angle.
					const float sign = code > 0.5 ? 1.0f : -1.0f;
					const float angle = float(std::fabs(code * 2.0 - 1.0) * Math::PI);
					const float c = std::cos(angle);
					const float s = std::sin(angle);
					const float k = 1.0f - c;
					// Rows 0 and 2 of the rotation by the angle about the axis: the tangent and the normal.
					normals.set(j, Vector3(k * axis.x * axis.z - s * axis.y, k * axis.y * axis.z + s * axis.x, c + k * axis.z * axis.z));
					float *t = tangents.ptrw() + int64_t(j) * 4;
					// At angle 0, c is 1 and s and k are 0, giving tangent (1, 0, 0) and normal
					// (0, 0, 1). A quarter turn about the y axis gives tangent (0, 0, 1) and
					// normal (-1, 0, 0).
					t[0] = c + k * axis.x * axis.x;
					t[1] = k * axis.x * axis.y - s * axis.z;
					t[2] = k * axis.x * axis.z + s * axis.y;
					t[3] = sign;
				}
				if (with_normals) {
					ret[RSE::ARRAY_NORMAL] = normals;
					ret[RSE::ARRAY_TANGENT] = tangents;
				}
				ret[i] = arr;
			} break;
			case RSE::ARRAY_NORMAL: {
				// The word in this stream is then a rotation axis, not a normal. Decoding it here
				// would overwrite the normals that the 3D position case has already put in this
				// slot.
				if (compressed) {
					break;
				}
				PackedVector3Array arr;
				arr.resize(p_vertex_len);
				Vector3 *w = arr.ptrw();
				for (int j = 0; j < p_vertex_len; j++) {
					w[j] = Vector3::octahedron_decode(octahedral_point(read_value<uint32_t>(r, offset + uint64_t(j) * layout.normal_tangent_stride)));
				}
				ret[i] = arr;
			} break;
			case RSE::ARRAY_TANGENT: {
				// As with normals, the position case supplies the tangents of a compressed
				// surface.
				if (compressed) {
					break;
				}
				PackedFloat32Array arr;
				arr.resize(int64_t(p_vertex_len) * 4);
				float *w = arr.ptrw();
				for (int j = 0; j < p_vertex_len; j++) {
					float sign = 1.0f;
					const uint32_t word = read_value<uint32_t>(r, offset + uint64_t(j) * layout.normal_tangent_stride);
					// The decoder also writes the sign through the pointer. It becomes the fourth
					// float of each tangent.
					const Vector3 tangent = Vector3::octahedron_tangent_decode(octahedral_point(word), &sign);
					w[j * 4 + 0] = tangent.x;
					w[j * 4 + 1] = tangent.y;
					w[j * 4 + 2] = tangent.z;
					w[j * 4 + 3] = sign;
				}
				ret[i] = arr;
			} break;
			case RSE::ARRAY_COLOR: {
				PackedColorArray arr;
				arr.resize(p_vertex_len);
				Color *w = arr.ptrw();
				for (int j = 0; j < p_vertex_len; j++) {
					const uint8_t *v = ar + offset + uint64_t(j) * layout.attribute_stride;
					w[j] = Color(float(v[0] / 255.0), float(v[1] / 255.0), float(v[2] / 255.0), float(v[3] / 255.0));
				}
				ret[i] = arr;
			} break;
			case RSE::ARRAY_TEX_UV:
			case RSE::ARRAY_TEX_UV2: {
				PackedVector2Array arr;
				arr.resize(p_vertex_len);
				Vector2 *w = arr.ptrw();
				// A zero scale means the stored values are used as they are. The test covers all
				// four components, so the two UV sets are either both remapped or both left alone.
				const bool scaled = !p_uv_scale.is_zero_approx();
				const Vector2 scale = i == RSE::ARRAY_TEX_UV ? Vector2(p_uv_scale.x, p_uv_scale.y) : Vector2(p_uv_scale.z, p_uv_scale.w);
				for (int j = 0; j < p_vertex_len; j++) {
					const uint64_t at = offset + uint64_t(j) * layout.attribute_stride;
					if (!compressed) {
						w[j] = Vector2(read_value<float>(ar, at), read_value<float>(ar, at + 4));
						continue;
					}
					Vector2 uv(from_unorm16(read_value<uint16_t>(ar, at)), from_unorm16(read_value<uint16_t>(ar, at + 2)));
					if (scaled) {
						// Undoes a mapping centred on 0.5: with a scale of 4, a stored 0.5 becomes
						// 0 and 0.75 becomes 1. Coordinates outside 0 to 1 can be restored this
						// way.
						uv = Vector2((uv.x - 0.5f) * scale.x, (uv.y - 0.5f) * scale.y);
					}
					w[j] = uv;
				}
				ret[i] = arr;
			} break;
			case RSE::ARRAY_CUSTOM0:
			case RSE::ARRAY_CUSTOM1:
			case RSE::ARRAY_CUSTOM2:
			case RSE::ARRAY_CUSTOM3: {
				const uint32_t custom = custom_format(format, i - RSE::ARRAY_CUSTOM0);
				const uint32_t size = element_size(format, i);
				// Formats up to RGBA_HALF are returned as raw bytes, and those after it as floats.
				// This comparison relies on the order of the enum values.
				if (custom <= RSE::ARRAY_CUSTOM_RGBA_HALF) {
					PackedByteArray arr;
					arr.resize(int64_t(p_vertex_len) * size);
					for (int j = 0; j < p_vertex_len; j++) {
						memcpy(arr.ptrw() + int64_t(j) * size, ar + offset + uint64_t(j) * layout.attribute_stride, size);
					}
					ret[i] = arr;
				} else {
					PackedFloat32Array arr;
					// The element size is in bytes, so dividing by 4 gives floats per vertex. With
					// size 12, vertex 2 starts at float 6, while the copy still moves 12 bytes.
					arr.resize(int64_t(p_vertex_len) * (size / 4));
					for (int j = 0; j < p_vertex_len; j++) {
						memcpy(arr.ptrw() + int64_t(j) * (size / 4), ar + offset + uint64_t(j) * layout.attribute_stride, size);
					}
					ret[i] = arr;
				}
			} break;
			case RSE::ARRAY_BONES:
			case RSE::ARRAY_WEIGHTS: {
				PackedInt32Array bones;
				PackedFloat32Array weights;
				if (i == RSE::ARRAY_BONES) {
					bones.resize(int64_t(p_vertex_len) * bone_count);
				} else {
					weights.resize(int64_t(p_vertex_len) * bone_count);
				}
				for (int j = 0; j < p_vertex_len; j++) {
					for (int k = 0; k < bone_count; k++) {
						// Bones and weights are both 16-bit values, 4 or 8 per vertex. Bone
						// indices are kept as integers and weights are scaled to 0 to 1. With 4
						// per vertex, influence 1 of vertex 2 lands at element 9.
						const uint16_t value = read_value<uint16_t>(sr, offset + uint64_t(j) * layout.skin_stride + uint64_t(k) * 2);
						if (i == RSE::ARRAY_BONES) {
							bones.set(int64_t(j) * bone_count + k, value);
						} else {
							weights.set(int64_t(j) * bone_count + k, from_unorm16(value));
						}
					}
				}
				if (i == RSE::ARRAY_BONES) {
					ret[i] = bones;
				} else {
					ret[i] = weights;
				}
			} break;
			case RSE::ARRAY_INDEX: {
				PackedInt32Array arr;
				arr.resize(index_len);
				int32_t *w = arr.ptrw();
				const uint8_t *ir = p_index_data.ptr();
				// The index width follows from the vertex count, not from a field of the record.
				// Narrow values are read as unsigned, so indices above 32767 do not turn negative.
				const bool narrow = index_element_size(p_vertex_len) == 2;
				for (int j = 0; j < index_len; j++) {
					w[j] = narrow ? int32_t(read_value<uint16_t>(ir, uint64_t(j) * 2)) : read_value<int32_t>(ir, uint64_t(j) * 4);
				}
				ret[i] = arr;
			} break;
			default:
				break;
		}
	}
	return ret;
}

Array RenderingServer::mesh_create_arrays_from_surface_data(const RenderingServerTypes::SurfaceData &p_data) const {
	const Vector<uint8_t> &vertex_data = p_data.vertex_data;
	// Only a format that claims positions needs vertex data; a surface without them may leave the
	// buffer empty.
	CHECK_FAIL_V(vertex_data.is_empty() && (p_data.format & RenderingServerEnums::ARRAY_FORMAT_VERTEX), Array());
	// Counts above the int range cannot be held by the arrays: refused as the sizes check would.
	CHECK_FAIL_V_MSG(p_data.vertex_count > uint32_t(INT32_MAX) || p_data.index_count > uint32_t(INT32_MAX), Array(), "The surface's counts are out of range.");
	return _get_array_from_surface(p_data.format, vertex_data, p_data.attribute_data, p_data.skin_data, int(p_data.vertex_count), p_data.index_data,
			int(p_data.index_count), p_data.aabb, p_data.uv_scale);
}

Array RenderingServer::mesh_surface_get_arrays(RID p_mesh, int p_surface) const {
	return mesh_create_arrays_from_surface_data(mesh_get_surface(p_mesh, p_surface));
}

// Cuts the blend shape buffer into equal blocks, one per shape, and decodes each as a small
// surface of its own. A surface without blend shape data returns an empty list without an error.
TypedArray<Array> RenderingServer::mesh_surface_get_blend_shape_arrays(RID p_mesh, int p_surface) const {
	const RenderingServerTypes::SurfaceData sd = mesh_get_surface(p_mesh, p_surface);
	CHECK_FAIL_V(sd.vertex_count == 0, TypedArray<Array>());
	CHECK_FAIL_V_MSG(sd.vertex_count > uint32_t(INT32_MAX), TypedArray<Array>(), "The surface's vertex count is out of range.");
	const Vector<uint8_t> &blend_shape_data = sd.blend_shape_data;
	if (blend_shape_data.is_empty()) {
		return TypedArray<Array>();
	}
	const uint64_t bs_format = sd.format & RSE::ARRAY_FORMAT_BLEND_SHAPE_MASK;
	const SurfaceLayout layout = surface_layout(this, bs_format, int(sd.vertex_count), 0);
	// The bytes of one shape: with strides of 12 and 8 and 100 vertices it is 2000, so a 6000-byte
	// buffer holds 3 shapes. It must be checked for zero before the modulo and division below.
	const uint64_t divisor = uint64_t(layout.vertex_stride + layout.normal_tangent_stride) * sd.vertex_count;
	CHECK_FAIL_V_MSG(divisor == 0, TypedArray<Array>(), "The surface's blend shapes hold no positions, normals or tangents.");
	CHECK_FAIL_V((blend_shape_data.size() % divisor) != 0, TypedArray<Array>());
	const uint64_t blend_shape_count = uint64_t(blend_shape_data.size()) / divisor;
	// The count derived from the buffer must match the mesh's own, otherwise the blocks could not
	// be paired with its shapes.
	CHECK_FAIL_V(blend_shape_count != (uint32_t)mesh_get_blend_shape_count(p_mesh), TypedArray<Array>());

	TypedArray<Array> blend_shape_array;
	blend_shape_array.resize(int(blend_shape_count));
	for (uint64_t k = 0; k < blend_shape_count; k++) {
		const Vector<uint8_t> block = blend_shape_data.slice(int64_t(k * divisor), int64_t((k + 1) * divisor));
		// No attribute, skin or index data is passed, so the masked format must not name such
		// arrays, or the size check would reject the block.
		blend_shape_array.set(int(k), _get_array_from_surface(bs_format, block, Vector<uint8_t>(), Vector<uint8_t>(), int(sd.vertex_count),
											  Vector<uint8_t>(), 0, sd.aabb, sd.uv_scale));
	}
	return blend_shape_array;
}

Dictionary RenderingServer::mesh_surface_get_lods(RID p_mesh, int p_surface) const {
	const RenderingServerTypes::SurfaceData sd = mesh_get_surface(p_mesh, p_surface);
	CHECK_FAIL_V(sd.vertex_count == 0, Dictionary());
	Dictionary ret;
	for (const RenderingServerTypes::SurfaceData::LOD &lod : sd.lods) {
		PackedInt32Array lods;
		const uint8_t *r = lod.index_data.ptr();
		// 65536 vertices still use 16-bit indices, because the highest index is 65535. This
		// threshold must agree with the width used when the index data was packed.
		if (sd.vertex_count > 65536) {
			// The count comes from the buffer size and rounds down, so leftover bytes are never
			// read: 10 bytes give two 32-bit indices.
			lods.resize(lod.index_data.size() / 4);
			for (int64_t k = 0; k < lods.size(); k++) {
				lods.set(k, read_value<int32_t>(r, uint64_t(k) * 4));
			}
		} else {
			lods.resize(lod.index_data.size() / 2);
			for (int64_t k = 0; k < lods.size(); k++) {
				lods.set(k, read_value<uint16_t>(r, uint64_t(k) * 2));
			}
		}
		// Levels are keyed by edge length, so if two share the same length the later one replaces
		// the earlier.
		ret[lod.edge_length] = lods;
	}
	return ret;
}
