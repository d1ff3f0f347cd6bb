// Fuzzes the packed mesh surface records that come from scripts and resource files: input bytes
// build a surface dictionary (format word, counts, buffers, levels of detail, blend shapes), which
// goes through the dictionary reader, the upgrade of older surfaces, the decoder of every array,
// of the blend shapes and of the levels of detail, and back into the surface builder. Nothing may
// read or write outside a buffer; a record the decoder accepts has arrays of its vertex count.
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "servers/rendering/rendering_server.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include <cstdlib>

namespace {

RecordingRenderingServer *surface_server = nullptr;

void surface_dictionary_teardown() {
	memdelete(surface_server);
	Variant::unregister_builtin_tables();
}

bool surface_dictionary_setup() {
	fuzz_setup_engine();
	print_line_enabled = false;
	print_error_enabled = false;
	Variant::register_builtin_tables();
	ClassDB::register_abstract_class<RenderingServer>();
	surface_server = memnew(RecordingRenderingServer);
	std::atexit(surface_dictionary_teardown);
	return true;
}

// A count: mostly small, sometimes at the edges of the 16-bit index range or far beyond.
uint32_t surface_count(FuzzReader &r) {
	switch (r.take<uint8_t>() % 8) {
		case 0:
			return 65536;
		case 1:
			return 65537;
		case 2:
			return r.take<uint32_t>();
		default:
			return r.take<uint8_t>() % 40;
	}
}

// A buffer of input-chosen length, filled from the input (zeros past its end).
PackedByteArray surface_bytes(FuzzReader &r) {
	const uint16_t length = r.take<uint16_t>() % 2048;
	PackedByteArray bytes;
	bytes.resize(length);
	for (uint16_t i = 0; i < length; i++) {
		bytes.set(i, r.take<uint8_t>());
	}
	return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = surface_dictionary_setup();
	(void)ready;
	FuzzReader r{ data, size };

	const uint16_t present = r.take<uint16_t>();
	// The array bits, a few option flags and a version field of 0 to 3.
	const uint64_t flag_choices[] = { RSE::ARRAY_FLAG_USE_2D_VERTICES, RSE::ARRAY_FLAG_USE_8_BONE_WEIGHTS, RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES,
		RSE::ARRAY_FLAG_USES_EMPTY_VERTEX_ARRAY };
	uint64_t format = r.take<uint16_t>() & 0x1FFF;
	const uint8_t flags = r.take<uint8_t>();
	for (int i = 0; i < 4; i++) {
		format |= (flags & (1 << i)) ? flag_choices[i] : 0;
	}
	format |= uint64_t(r.take<uint32_t>() & 0xFFF) << RSE::ARRAY_FORMAT_CUSTOM_BASE;
	format |= uint64_t(r.take<uint8_t>() % 4) << RSE::ARRAY_FLAG_FORMAT_VERSION_SHIFT;

	Dictionary d;
	if (present & 1) {
		d["primitive"] = int64_t(r.take<int8_t>());
	}
	if (present & 2) {
		d["format"] = int64_t(format);
	}
	if (present & 4) {
		d["vertex_data"] = surface_bytes(r);
	}
	if (present & 8) {
		d["vertex_count"] = int64_t(surface_count(r));
	}
	if (present & 16) {
		d["aabb"] = AABB(Vector3(r.take<int8_t>(), r.take<int8_t>(), r.take<int8_t>()), Vector3(r.take<uint8_t>(), r.take<uint8_t>(), r.take<uint8_t>()));
	}
	if (present & 32) {
		d["attribute_data"] = surface_bytes(r);
	}
	if (present & 64) {
		d["skin_data"] = surface_bytes(r);
	}
	if (present & 128) {
		d["index_data"] = surface_bytes(r);
	}
	if (present & 256) {
		d["index_count"] = int64_t(surface_count(r));
	}
	if (present & 512) {
		d["uv_scale"] = Vector4(r.take<int8_t>(), r.take<int8_t>(), r.take<int8_t>(), r.take<int8_t>());
	}
	if (present & 1024) {
		Array lods;
		const int count = r.take<uint8_t>() % 4;
		for (int i = 0; i < count; i++) {
			Dictionary lod;
			lod["edge_length"] = double(r.take<int8_t>()) / 8.0;
			lod["index_data"] = surface_bytes(r);
			lods.push_back(lod);
		}
		d["lods"] = lods;
	}
	if (present & 2048) {
		d["blend_shape_data"] = surface_bytes(r);
	}

	RenderingServerTypes::SurfaceData sd = RenderingServer::_dict_to_surf(d);
	RenderingServer::fix_surface_compatibility(sd);
	const Array arrays = surface_server->mesh_create_arrays_from_surface_data(sd);
	if (!arrays.is_empty()) {
		FUZZ_ASSERT(arrays.size() == RSE::ARRAY_MAX);
		if (sd.format & RSE::ARRAY_FORMAT_VERTEX) {
			const Variant &positions = arrays[RSE::ARRAY_VERTEX];
			const int64_t count = positions.get_type() == Variant::PACKED_VECTOR2_ARRAY ? PackedVector2Array(positions).size() : PackedVector3Array(positions).size();
			FUZZ_ASSERT(count == int64_t(sd.vertex_count));
		}
		// Packed again with the options of the record; refusals are fine, faults are not.
		RenderingServerTypes::SurfaceData again;
		const RSE::PrimitiveType primitive = RSE::PrimitiveType(uint32_t(sd.primitive) % RSE::PRIMITIVE_MAX);
		(void)surface_server->mesh_create_surface_data_from_arrays(&again, primitive, arrays, Array(), Dictionary(),
				sd.format & (RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES | RSE::ARRAY_FLAG_USE_8_BONE_WEIGHTS));
	}

	// The blend shapes and levels of detail of the record, as a mesh reports them.
	surface_server->replies["mesh_get_surface"] = RenderingServer::_surface_to_dict(sd);
	surface_server->replies["mesh_get_blend_shape_count"] = int64_t(r.take<uint8_t>() % 4);
	(void)surface_server->mesh_surface_get_blend_shape_arrays(RID::from_uint64(1), 0);
	(void)surface_server->mesh_surface_get_lods(RID::from_uint64(1), 0);
	surface_server->calls.clear();
	return 0;
}
