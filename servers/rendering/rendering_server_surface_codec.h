// The element encodings of the mesh surface format, shared by the encoder and the decoder of
// RenderingServer: the truncating unorm quantisations, the element sizes and index widths a format
// word gives, and the compressed tangent-frame code. Internal to the rendering server's base logic.
#pragma once

#include "core/math/vector3.h"
#include "servers/rendering/rendering_server_enums.h"

#include <cmath>
#include <cstdint>
#include <cstring>

class RenderingServer;

namespace rendering_surface_codec {

// unorm16 and unorm8: the integer part of the clamped product; not a number gives 0. Positions,
// normals, tangents and UVs are scaled in single precision, colours and weights in double.
template <typename T, int Max>
inline int truncated_unorm(T p_value) {
	const T scaled = p_value * T(Max);
	if (!(scaled > T(0))) {
		return 0;
	}
	return scaled >= T(Max) ? Max : int(scaled);
}

inline uint16_t unorm16(float p_value) {
	return uint16_t(truncated_unorm<float, 65535>(p_value));
}

inline uint16_t unorm16_double(double p_value) {
	return uint16_t(truncated_unorm<double, 65535>(p_value));
}

inline uint8_t unorm8(double p_value) {
	return uint8_t(truncated_unorm<double, 255>(p_value));
}

// The stored 16-bit value back as a float in [0, 1] (the quotient formed in double precision).
inline float from_unorm16(uint16_t p_value) {
	return float(double(p_value) / 65535.0);
}

// The custom format of channel p_channel (0 to 3).
inline uint32_t custom_format(uint64_t p_format, int p_channel) {
	return uint32_t((p_format >> (RenderingServerEnums::ARRAY_FORMAT_CUSTOM_BASE + RenderingServerEnums::ARRAY_FORMAT_CUSTOM_BITS * p_channel)) &
			RenderingServerEnums::ARRAY_FORMAT_CUSTOM_MASK);
}

// Indices are 16-bit when 1 <= vertex count <= 65536, else 32-bit.
inline uint32_t index_element_size(int64_t p_vertex_len) {
	return (p_vertex_len >= 1 && p_vertex_len <= 65536) ? 2 : 4;
}

// The buffer stream of an array: 0 position region, 1 normal-tangent region, 2 attributes, 3 skin.
inline int stream_of_array(int p_array) {
	switch (p_array) {
		case RenderingServerEnums::ARRAY_VERTEX:
			return 0;
		case RenderingServerEnums::ARRAY_NORMAL:
		case RenderingServerEnums::ARRAY_TANGENT:
			return 1;
		case RenderingServerEnums::ARRAY_BONES:
		case RenderingServerEnums::ARRAY_WEIGHTS:
			return 3;
		default:
			return 2;
	}
}

// The bytes one element of a per-vertex array takes under a format (the index array excluded).
inline uint32_t element_size(uint64_t p_format, int p_array) {
	static constexpr uint32_t custom_sizes[8] = { 4, 4, 4, 8, 4, 8, 12, 16 };
	const bool compressed = (p_format & RenderingServerEnums::ARRAY_FLAG_COMPRESS_ATTRIBUTES) != 0;
	switch (p_array) {
		case RenderingServerEnums::ARRAY_VERTEX:
			return ((p_format & RenderingServerEnums::ARRAY_FLAG_USE_2D_VERTICES) || compressed) ? 8 : 12;
		case RenderingServerEnums::ARRAY_NORMAL:
		case RenderingServerEnums::ARRAY_COLOR:
			return 4;
		case RenderingServerEnums::ARRAY_TANGENT:
			return compressed ? 0 : 4;
		case RenderingServerEnums::ARRAY_TEX_UV:
		case RenderingServerEnums::ARRAY_TEX_UV2:
			return compressed ? 4 : 8;
		case RenderingServerEnums::ARRAY_CUSTOM0:
		case RenderingServerEnums::ARRAY_CUSTOM1:
		case RenderingServerEnums::ARRAY_CUSTOM2:
		case RenderingServerEnums::ARRAY_CUSTOM3:
			return custom_sizes[custom_format(p_format, p_array - RenderingServerEnums::ARRAY_CUSTOM0)];
		case RenderingServerEnums::ARRAY_BONES:
		case RenderingServerEnums::ARRAY_WEIGHTS:
			return (p_format & RenderingServerEnums::ARRAY_FLAG_USE_8_BONE_WEIGHTS) ? 16 : 8;
		default:
			return 0;
	}
}

// Writes p_count indices as 16-bit (their low bits) or 32-bit values.
inline void encode_indices(const int32_t *p_indices, int64_t p_count, uint32_t p_width, uint8_t *r_out) {
	for (int64_t k = 0; k < p_count; k++) {
		if (p_width == 2) {
			const uint16_t value = uint16_t(p_indices[k]);
			memcpy(r_out + k * 2, &value, 2);
		} else {
			memcpy(r_out + k * 4, &p_indices[k], 4);
		}
	}
}

// The offsets and the four strides of a format, as the server computes them.
struct SurfaceLayout {
	uint32_t offsets[RenderingServerEnums::ARRAY_MAX] = {};
	uint32_t vertex_stride = 0;
	uint32_t normal_tangent_stride = 0;
	uint32_t attribute_stride = 0;
	uint32_t skin_stride = 0;
};
SurfaceLayout surface_layout(const RenderingServer *p_server, uint64_t p_format, int p_vertex_len, int p_index_len);

// The compressed tangent frame of one vertex: the rotation axis of the basis with rows tangent,
// bitangent, normal goes to r_axis; the result is the code t holding the angle and the sign.
float tangent_frame_code(const Vector3 &p_normal, const Vector3 &p_tangent, float p_sign, Vector3 &r_axis);

} // namespace rendering_surface_codec
