// RenderingServer's mesh surfaces as scripts see them (one Dictionary per surface record), and the
// geometry routines of surface packing and of the upgrade of surfaces stored in the older
// interleaved layout. Surface dictionaries come from scripts and from files: every key is checked
// before it is read, and the split of an interleaved buffer checks its sizes before it copies.
#include "servers/rendering/rendering_server.h"

#include "core/variant/dictionary.h"

#include <cstring>

// Turns mesh surface records into dictionaries and back, and rearranges interleaved vertex records
// into a position stream followed by a normal-tangent stream. Surfaces from scripts enter through
// _dict_to_surf and leave through _surface_to_dict, so both must use the same keys and agree on
// which are optional. A dictionary without a required key gives a default SurfaceData, with
// PRIMITIVE_MAX as its primitive, in place of an error code. fix_surface_compatibility changes a
// record in place, running split_interleaved_vertex_stream on the vertices and on each blend shape
// block, and writes to the record only after every conversion has passed.
RenderingServerTypes::SurfaceData RenderingServer::_dict_to_surf(const Dictionary &p_dictionary) {
	CHECK_FAIL_V(!p_dictionary.has("primitive"), RenderingServerTypes::SurfaceData());
	CHECK_FAIL_V(!p_dictionary.has("format"), RenderingServerTypes::SurfaceData());
	CHECK_FAIL_V(!p_dictionary.has("vertex_data"), RenderingServerTypes::SurfaceData());
	CHECK_FAIL_V(!p_dictionary.has("vertex_count"), RenderingServerTypes::SurfaceData());
	CHECK_FAIL_V(!p_dictionary.has("aabb"), RenderingServerTypes::SurfaceData());

	RenderingServerTypes::SurfaceData sd;
	sd.primitive = RSE::PrimitiveType(int32_t(p_dictionary["primitive"].operator int64_t()));
	sd.format = p_dictionary["format"].operator uint64_t();
	sd.vertex_data = p_dictionary["vertex_data"];
	if (p_dictionary.has("attribute_data")) {
		sd.attribute_data = p_dictionary["attribute_data"];
	}
	if (p_dictionary.has("skin_data")) {
		sd.skin_data = p_dictionary["skin_data"];
	}
	sd.vertex_count = p_dictionary["vertex_count"].operator uint32_t();
	// Index bytes need their count beside them: index_data without index_count gives back the
	// default record and drops everything read so far.
	if (p_dictionary.has("index_data")) {
		sd.index_data = p_dictionary["index_data"];
		CHECK_FAIL_V(!p_dictionary.has("index_count"), RenderingServerTypes::SurfaceData());
		sd.index_count = p_dictionary["index_count"].operator uint32_t();
	}
	sd.aabb = p_dictionary["aabb"];
	if (p_dictionary.has("uv_scale")) {
		sd.uv_scale = p_dictionary["uv_scale"];
	}
	if (p_dictionary.has("lods")) {
		const Array lods = p_dictionary["lods"];
		// An entry without one of its two keys is skipped and the rest are kept in order, so
		// sd.lods can be shorter than the array.
		for (int i = 0; i < lods.size(); i++) {
			const Dictionary lod = lods[i];
			CHECK_CONTINUE(!lod.has("edge_length"));
			CHECK_CONTINUE(!lod.has("index_data"));
			RenderingServerTypes::SurfaceData::LOD level;
			level.edge_length = lod["edge_length"];
			level.index_data = lod["index_data"];
			sd.lods.push_back(level);
		}
	}
	if (p_dictionary.has("bone_aabbs")) {
		const Array bone_aabbs = p_dictionary["bone_aabbs"];
		for (int i = 0; i < bone_aabbs.size(); i++) {
			sd.bone_aabbs.push_back(bone_aabbs[i]);
		}
	}
	if (p_dictionary.has("blend_shape_data")) {
		sd.blend_shape_data = p_dictionary["blend_shape_data"];
	}
	if (p_dictionary.has("material")) {
		sd.material = p_dictionary["material"];
	}
	return sd;
}

// An optional key is left out when its field is empty, and _dict_to_surf then leaves that field at
// its default, so the omission survives a round trip.
Dictionary RenderingServer::_surface_to_dict(const RenderingServerTypes::SurfaceData &p_surface) {
	Dictionary d;
	d["primitive"] = int64_t(p_surface.primitive);
	// Variant integers are signed 64-bit: the cast keeps the bit pattern, and _dict_to_surf reads
	// it back as unsigned.
	d["format"] = int64_t(p_surface.format);
	d["vertex_data"] = p_surface.vertex_data;
	if (!p_surface.attribute_data.is_empty()) {
		d["attribute_data"] = p_surface.attribute_data;
	}
	if (!p_surface.skin_data.is_empty()) {
		d["skin_data"] = p_surface.skin_data;
	}
	d["vertex_count"] = int64_t(p_surface.vertex_count);
	// The count decides for both keys, so index_data is not written without the index_count that
	// _dict_to_surf demands.
	if (p_surface.index_count != 0) {
		d["index_data"] = p_surface.index_data;
		d["index_count"] = int64_t(p_surface.index_count);
	}
	d["aabb"] = p_surface.aabb;
	d["uv_scale"] = p_surface.uv_scale;
	if (!p_surface.lods.is_empty()) {
		Array lods;
		for (const RenderingServerTypes::SurfaceData::LOD &level : p_surface.lods) {
			Dictionary lod;
			lod["edge_length"] = level.edge_length;
			lod["index_data"] = level.index_data;
			lods.push_back(lod);
		}
		d["lods"] = lods;
	}
	if (!p_surface.bone_aabbs.is_empty()) {
		Array bone_aabbs;
		for (const AABB &box : p_surface.bone_aabbs) {
			bone_aabbs.push_back(box);
		}
		d["bone_aabbs"] = bone_aabbs;
	}
	if (!p_surface.blend_shape_data.is_empty()) {
		d["blend_shape_data"] = p_surface.blend_shape_data;
	}
	if (p_surface.material.is_valid()) {
		d["material"] = p_surface.material;
	}
	return d;
}

RID RenderingServer::_mesh_create_from_surfaces(const TypedArray<Dictionary> &p_surfaces, int) {
	Vector<RenderingServerTypes::SurfaceData> surfaces;
	for (int i = 0; i < p_surfaces.size(); i++) {
		surfaces.push_back(_dict_to_surf(p_surfaces[i]));
	}
	return mesh_create_from_surfaces(surfaces, 0);
}

void RenderingServer::_mesh_add_surface(RID p_mesh, const Dictionary &p_surface) {
	mesh_add_surface(p_mesh, _dict_to_surf(p_surface));
}

Dictionary RenderingServer::_mesh_get_surface(RID p_mesh, int p_index) {
	return _surface_to_dict(mesh_get_surface(p_mesh, p_index));
}

// ---- Geometry routines.

AABB RenderingServer::aabb_from_points(const Vector3 *p_points, int32_t p_count) {
	// This must come before p_points[0] is read; no points give a default box.
	if (p_count <= 0 || !p_points) {
		return AABB();
	}
	Vector3 min = p_points[0];
	Vector3 max = p_points[0];
	for (int32_t i = 1; i < p_count; i++) {
		min = min.min(p_points[i]);
		max = max.max(p_points[i]);
	}
	// An AABB holds a corner and a size, not two corners: the points (1, 5, 0) and (3, 2, 0) give
	// position (1, 2, 0) and size (2, 3, 0).
	return AABB(min, max - min);
}

// Three vertices with 12-byte positions, 4-byte normals and 4-byte tangents fill 60 bytes as
// 20-byte records. With strides of 12 and 8, positions go to bytes 0, 12 and 24, normals to 36, 44
// and 52, and tangents to 40, 48 and 56. A failure returns an empty vector, but so does an empty
// source that passes, so only r_error tells the two apart.
Vector<uint8_t> RenderingServer::split_interleaved_vertex_stream(uint64_t p_format, const Vector<uint8_t> &p_source, uint32_t p_vertex_count,
		uint32_t p_source_stride, uint32_t p_position_size, uint32_t p_normal_size, uint32_t p_position_stride,
		uint32_t p_normal_tangent_stride, Error *r_error) {
	// The error is set first so that each early return below reports failure; only the end of the
	// function changes it to OK.
	if (r_error) {
		*r_error = ERR_INVALID_DATA;
	}
	const bool has_position = (p_format & RSE::ARRAY_FORMAT_VERTEX) != 0;
	const bool has_normal = (p_format & RSE::ARRAY_FORMAT_NORMAL) != 0;
	const bool has_tangent = (p_format & RSE::ARRAY_FORMAT_TANGENT) != 0;
	const uint64_t position_bytes = (p_format & RSE::ARRAY_FLAG_USE_2D_VERTICES) ? 8 : 12;
	// In 64 bits the product of the count and a 32-bit stride cannot wrap and slip under the size
	// check.
	const uint64_t count = p_vertex_count;
	const uint64_t size = uint64_t(p_source.size());

	// Older surfaces come from files: every read and write must stay inside its buffer. The output
	// has the source's size, and the position stream comes first, then the normal-tangent stream.
	CHECK_FAIL_V_MSG(count * uint64_t(p_source_stride) > size, Vector<uint8_t>(), "The interleaved vertex buffer is smaller than its vertex count and stride.");
	if (has_position) {
		CHECK_FAIL_V_MSG(position_bytes > p_source_stride || position_bytes > p_position_stride || count * p_position_stride > size,
				Vector<uint8_t>(), "The vertex positions do not fit their strides.");
	}
	const uint64_t normal_tangent_base = count * uint64_t(p_position_stride);
	if (has_normal) {
		// The last normal needs only its own 4 bytes, not a whole stride, hence count - 1. Without
		// the count > 0 guard, that subtraction would wrap for an empty surface.
		CHECK_FAIL_V_MSG(uint64_t(p_position_size) + 4 > p_source_stride || 4 > p_normal_tangent_stride ||
						(count > 0 && normal_tangent_base + (count - 1) * p_normal_tangent_stride + 4 > size),
				Vector<uint8_t>(), "The vertex normals do not fit their strides.");
	}
	if (has_tangent) {
		// A tangent sits p_normal_size bytes after the start of its pair, in the source and in the
		// output alike; a size of 0 puts it where the normal would have been.
		CHECK_FAIL_V_MSG(uint64_t(p_position_size) + p_normal_size + 4 > p_source_stride || uint64_t(p_normal_size) + 4 > p_normal_tangent_stride ||
						(count > 0 && normal_tangent_base + p_normal_size + (count - 1) * p_normal_tangent_stride + 4 > size),
				Vector<uint8_t>(), "The vertex tangents do not fit their strides.");
	}

	Vector<uint8_t> result;
	result.resize(p_source.size());
	uint8_t *write = result.ptrw();
	// Bytes that no element fills (strides larger than the elements) are zero, not stale memory.
	if (size > 0) {
		memset(write, 0, size);
	}
	const uint8_t *read = p_source.ptr();
	// Without any of the three streams nothing is copied: a file's vertex count alone (with a zero
	// stride it is bounded by nothing) must not set the work.
	const uint64_t copied_count = (has_position || has_normal || has_tangent) ? count : 0;
	for (uint64_t j = 0; j < copied_count; j++) {
		const uint8_t *vertex = read + j * p_source_stride;
		if (has_position) {
			memcpy(write + j * p_position_stride, vertex, position_bytes);
		}
		if (has_normal) {
			memcpy(write + normal_tangent_base + j * p_normal_tangent_stride, vertex + p_position_size, 4);
		}
		if (has_tangent) {
			memcpy(write + normal_tangent_base + p_normal_size + j * p_normal_tangent_stride, vertex + p_position_size + p_normal_size, 4);
		}
	}
	if (r_error) {
		*r_error = OK;
	}
	return result;
}

// ---- Upgrade of surfaces stored in the older interleaved layout.

void RenderingServer::fix_surface_compatibility(RenderingServerTypes::SurfaceData &p_surface, const String &) {
	constexpr uint64_t version_mask = uint64_t(RSE::ARRAY_FLAG_FORMAT_VERSION_MASK) << RSE::ARRAY_FLAG_FORMAT_VERSION_SHIFT;
	const uint64_t surface_version = p_surface.format & version_mask;
	// Both sides are version fields still in their place within the format word, so they compare
	// without shifting. A newer surface is refused with its format untouched.
	CHECK_FAIL_MSG(surface_version > RenderingServerEnums::ARRAY_FLAG_FORMAT_CURRENT_VERSION,
			"Cannot convert surface with version provided (" + itos(int64_t(surface_version >> RSE::ARRAY_FLAG_FORMAT_VERSION_SHIFT)) +
					") to current version (" + itos(int64_t(uint64_t(RSE::ARRAY_FLAG_FORMAT_CURRENT_VERSION) >> RSE::ARRAY_FLAG_FORMAT_VERSION_SHIFT)) + ")");

	// Only version 1 records with vertices need their buffers split; other accepted records go
	// straight to the version stamp. The test for a zero vertex_count also protects the division
	// below.
	if (surface_version == RSE::ARRAY_FLAG_FORMAT_VERSION_1 && !p_surface.vertex_data.is_empty() && p_surface.vertex_count != 0) {
		const uint64_t format = p_surface.format;
		// An absent element has size 0, so the sums of these sizes serve directly as offsets and
		// strides: a normal and a tangent without a position give a stride of 8.
		const uint32_t position_size = (format & RSE::ARRAY_FORMAT_VERTEX) ? ((format & RSE::ARRAY_FLAG_USE_2D_VERTICES) ? 8 : 12) : 0;
		const uint32_t normal_size = (format & RSE::ARRAY_FORMAT_NORMAL) ? 4 : 0;
		const uint32_t tangent_size = (format & RSE::ARRAY_FORMAT_TANGENT) ? 4 : 0;
		const uint32_t normal_tangent_size = normal_size + tangent_size;
		const uint64_t old_stride = uint64_t(p_surface.vertex_data.size()) / p_surface.vertex_count;
		// The old records are read per vertex at this stride: any other layout would be read out of
		// place, so it is refused before anything is copied.
		CHECK_FAIL_MSG(old_stride != position_size + normal_tangent_size,
				vformat("The older surface's vertex stride (%d bytes) is not its position, normal and tangent sizes together (%d bytes).", int64_t(old_stride),
						int64_t(position_size + normal_tangent_size)));

		// Everything is converted into new buffers first: a failure leaves the record as it was.
		Error err = OK;
		// The output strides equal the element sizes, so the two streams are packed without gaps
		// and the buffer keeps its size.
		const Vector<uint8_t> vertex_data = split_interleaved_vertex_stream(format, p_surface.vertex_data, p_surface.vertex_count, uint32_t(old_stride),
				position_size, normal_size, position_size, normal_tangent_size, &err);
		CHECK_FAIL_MSG(err != OK, "The older surface's vertex buffer could not be converted.");

		Vector<uint8_t> new_blend_shape_data;
		if (!p_surface.blend_shape_data.is_empty()) {
			const uint64_t divisor = uint64_t(position_size + normal_tangent_size) * p_surface.vertex_count;
			// The divisor is 0 when the format has no position, normal or tangent; testing that
			// first keeps the modulo from dividing by zero.
			CHECK_FAIL_AS(divisor == 0 || (uint64_t(p_surface.blend_shape_data.size()) % divisor) != 0, "(p_surface.blend_shape_data.size() % divisor) != 0");
			// Each blend shape block is as long as the base mesh's records and is split alone, so
			// it gets its own position stream and normal-tangent stream. With 3 vertices of 20
			// bytes, 120 bytes make blocks at 0 and 60.
			for (int64_t start = 0; start < p_surface.blend_shape_data.size(); start += int64_t(divisor)) {
				const Vector<uint8_t> block = split_interleaved_vertex_stream(format, p_surface.blend_shape_data.slice(start, start + int64_t(divisor)),
						p_surface.vertex_count, uint32_t(old_stride), position_size, normal_size, position_size, normal_tangent_size, &err);
				CHECK_FAIL_MSG(err != OK, "The older surface's blend shapes could not be converted.");
				new_blend_shape_data.append_array(block);
			}
			CHECK_FAIL(p_surface.blend_shape_data.size() != new_blend_shape_data.size());
		}
		p_surface.vertex_data = vertex_data;
		if (!new_blend_shape_data.is_empty()) {
			p_surface.blend_shape_data = new_blend_shape_data;
		}
	}
	// Only the version bits are replaced; the element and flag bits stay. This comes last, because
	// the stamp keeps a later call from splitting the same buffers again.
	p_surface.format = (p_surface.format & ~version_mask) | RSE::ARRAY_FLAG_FORMAT_CURRENT_VERSION;
}
