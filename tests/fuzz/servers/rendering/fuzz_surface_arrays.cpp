// Fuzzes the surface builder with input-chosen array types and sizes: each of the thirteen
// entries, the blend shapes, the levels of detail and the requested flags come from the input.
// The builder refuses what does not fit the format; what it accepts decodes back into arrays of
// its vertex and index counts.
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "servers/rendering/rendering_server.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include <cstdlib>

namespace {

// One server serves the whole run. Its replies keep the last accepted surface until the next one
// overwrites them.
RecordingRenderingServer *arrays_server = nullptr;

// The server goes first: its replies can still hold Variants, which should be released while the
// builtin tables are registered.
void surface_arrays_teardown() {
	memdelete(arrays_server);
	Variant::unregister_builtin_tables();
}

// Runs once, through the static in the entry point. The exit handler is registered only after the
// server exists, so the teardown has an object to delete.
bool surface_arrays_setup() {
	fuzz_setup_engine();
	print_line_enabled = false;
	print_error_enabled = false;
	Variant::register_builtin_tables();
	ClassDB::register_abstract_class<RenderingServer>();
	arrays_server = memnew(RecordingRenderingServer);
	std::atexit(surface_arrays_teardown);
	return true;
}

// Maps one signed byte to -8.0 up to 7.9375 in steps of 1/16, which a float holds exactly: byte 24
// gives 1.5.
float surface_value(FuzzReader &r) {
	return float(r.take<int8_t>()) / 16.0f;
}

// One array entry: its type and length chosen by the input, near multiples of the vertex count.
Variant surface_entry(FuzzReader &r, int p_vertices) {
	// One byte decides everything about the shape: its remainder by 9 picks the type, bits 4 to 6
	// the multiple, and bit 7 whether the length is shifted by -2 to 2. With 10 vertices, 0xB2
	// (178) gives a colour array (178 % 9 = 7) of 2 * 10 entries, shifted to somewhere from 18 to
	// 22.
	const uint8_t kind = r.take<uint8_t>();
	const int multiples[] = { 1, 1, 1, 2, 3, 4, 8, 0 };
	int64_t length = int64_t(p_vertices) * multiples[(kind >> 4) % 8] + ((kind & 0x80) ? int64_t(r.take<int8_t>() % 3) : 0);
	// The lower bound matters when there are no vertices and the shift is negative: 0 - 2 would
	// otherwise be a negative length.
	length = CLAMP(length, int64_t(0), int64_t(512));
	switch (kind % 9) {
		case 0:
			return Variant();
		case 1: {
			PackedVector2Array a;
			for (int64_t i = 0; i < length; i++) {
				a.push_back(Vector2(surface_value(r), surface_value(r)));
			}
			return a;
		}
		case 2: {
			PackedVector3Array a;
			for (int64_t i = 0; i < length; i++) {
				a.push_back(Vector3(surface_value(r), surface_value(r), surface_value(r)));
			}
			return a;
		}
		case 3: {
			PackedFloat32Array a;
			for (int64_t i = 0; i < length; i++) {
				a.push_back(surface_value(r));
			}
			return a;
		}
		case 4: {
			PackedFloat64Array a;
			for (int64_t i = 0; i < length; i++) {
				a.push_back(surface_value(r));
			}
			return a;
		}
		case 5: {
			PackedInt32Array a;
			for (int64_t i = 0; i < length; i++) {
				// A first byte below 0x80 gives a small value of 0 to 15, which can be a usable
				// index; otherwise four more bytes give a full 32-bit value, possibly negative or
				// far past the vertices.
				a.push_back((r.take<uint8_t>() & 0x80) ? r.take<int32_t>() : int32_t(r.take<uint8_t>() % 16));
			}
			return a;
		}
		case 6: {
			PackedByteArray a;
			for (int64_t i = 0; i < length; i++) {
				a.push_back(r.take<uint8_t>());
			}
			return a;
		}
		case 7: {
			PackedColorArray a;
			for (int64_t i = 0; i < length; i++) {
				a.push_back(Color(surface_value(r), surface_value(r), surface_value(r), surface_value(r)));
			}
			return a;
		}
		// Remainder 8: a plain integer where an array is expected.
		default:
			return int64_t(r.take<int8_t>());
	}
}

// Entries whose selector byte is even stay null, as the resize left them, so the list keeps its
// size whatever is missing.
Array surface_entries(FuzzReader &r, int p_vertices, int p_count) {
	Array arrays;
	arrays.resize(p_count);
	for (int i = 0; i < p_count; i++) {
		if (r.take<uint8_t>() & 1) {
			arrays[i] = surface_entry(r, p_vertices);
		}
	}
	return arrays;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = surface_arrays_setup();
	(void)ready;
	FuzzReader r{ data, size };

	const int vertices = r.take<uint8_t>() % 33;
	const RSE::PrimitiveType primitive = RSE::PrimitiveType(r.take<uint8_t>() % 6);
	// When the first byte is a multiple of 8 the list gets 0 to 15 entries, so it can be too short
	// or too long; otherwise it has the full count.
	const int entry_count = (r.take<uint8_t>() % 8 == 0) ? r.take<uint8_t>() % 16 : RSE::ARRAY_MAX;
	const Array arrays = surface_entries(r, vertices, entry_count);

	Array blend_shapes;
	const int shapes = r.take<uint8_t>() % 3;
	for (int i = 0; i < shapes; i++) {
		// A shape has at least one entry and may have fewer than the surface, but its lengths are
		// built from the same vertex count.
		blend_shapes.push_back(surface_entries(r, vertices, 1 + r.take<uint8_t>() % RSE::ARRAY_MAX));
	}
	Dictionary lods;
	const int levels = r.take<uint8_t>() % 3;
	for (int i = 0; i < levels; i++) {
		// Keys run from -32 to 31.75 in quarter steps. Two levels with the same key collapse into
		// one, so the dictionary may hold fewer than were drawn.
		lods[double(r.take<int8_t>()) / 4.0] = surface_entry(r, vertices);
	}
	const uint64_t flag_choices[] = { RSE::ARRAY_FLAG_USE_2D_VERTICES, RSE::ARRAY_FLAG_USE_8_BONE_WEIGHTS, RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES,
		RSE::ARRAY_FLAG_USES_EMPTY_VERTEX_ARRAY, RSE::ARRAY_FLAG_USE_DYNAMIC_UPDATE };
	const uint8_t chosen = r.take<uint8_t>();
	// Twelve input bits fill the custom format fields; the loop then adds one option for each low
	// bit of the chosen byte. A value of 5 sets bits 0 and 2: 2D vertices and compressed
	// attributes.
	uint64_t flags = uint64_t(r.take<uint16_t>() & 0xFFF) << RSE::ARRAY_FORMAT_CUSTOM_BASE;
	for (int i = 0; i < 5; i++) {
		flags |= (chosen & (1 << i)) ? flag_choices[i] : 0;
	}

	RenderingServerTypes::SurfaceData sd;
	if (arrays_server->mesh_create_surface_data_from_arrays(&sd, primitive, arrays, blend_shapes, lods, flags) != OK) {
		return 0;
	}
	const Array back = arrays_server->mesh_create_arrays_from_surface_data(sd);
	FUZZ_ASSERT(back.size() == RSE::ARRAY_MAX);
	if (sd.format & RSE::ARRAY_FORMAT_INDEX) {
		FUZZ_ASSERT(PackedInt32Array(back[RSE::ARRAY_INDEX]).size() == int64_t(sd.index_count));
	}
	// Surfaces with 2D vertices are left out, as their positions need not come back as a Vector3
	// array.
	if ((sd.format & RSE::ARRAY_FORMAT_VERTEX) && !(sd.format & RSE::ARRAY_FLAG_USE_2D_VERTICES)) {
		FUZZ_ASSERT(PackedVector3Array(back[RSE::ARRAY_VERTEX]).size() == int64_t(sd.vertex_count));
	}
	// The replies stand in for a stored mesh, so they must be set before the blend shape and level
	// queries on the made-up RID below.
	arrays_server->replies["mesh_get_surface"] = RenderingServer::_surface_to_dict(sd);
	arrays_server->replies["mesh_get_blend_shape_count"] = int64_t(shapes);
	const TypedArray<Array> shape_arrays = arrays_server->mesh_surface_get_blend_shape_arrays(RID::from_uint64(1), 0);
	if (sd.vertex_count > 0) {
		FUZZ_ASSERT(shape_arrays.size() == shapes);
	}
	(void)arrays_server->mesh_surface_get_lods(RID::from_uint64(1), 0);
	// The server outlives this input, so its recorded calls would otherwise pile up from run to
	// run.
	arrays_server->calls.clear();
	return 0;
}
