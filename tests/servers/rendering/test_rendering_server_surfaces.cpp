// RenderingServer's surface helpers: the bounding box of points, the split of an interleaved vertex
// buffer (sizes checked before any copy, unfilled bytes zero), the Dictionary form of a surface
// record both ways, and the shading-language type of each global shader parameter type.

#include "servers/rendering/rendering_server.h"
#include "tests/servers/rendering/recording_server_test.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises the static geometry helpers by calling them directly, and the surface conversions
// mostly by making named calls on a recording server and reading back what the operation received.
// In the second group a Dictionary goes in through call(), becomes a surface record, and is seen
// again as a Dictionary among the recorded arguments or in the returned value. Calls expected to
// fail run under an ErrorCapture, so the number of reported errors is checked along with the
// result. Dictionary keys and values are compared as printed text, which makes the order of keys
// part of what is checked.
std::string surfaces_text(const Variant &p_value) {
	return std::string(p_value.stringify().utf8().get_data());
}

Vector<uint8_t> surfaces_bytes(std::initializer_list<uint8_t> p_bytes) {
	Vector<uint8_t> out;
	for (uint8_t b : p_bytes) {
		out.push_back(b);
	}
	return out;
}

// The second AABB argument is a size, not the far corner. For (1, 2, 3) and (-1, 5, 0) the
// smallest corner is (-1, 2, 0) and the largest (1, 5, 3), giving the size (2, 3, 3). A single
// point gives a box of zero size at that point, not at the origin.
TEST(RenderingServerGeometry, BoundingBoxOfPoints) {
	EXPECT_EQ(RenderingServer::aabb_from_points(nullptr, 0), AABB());
	const Vector3 one[] = { Vector3(4, 5, 6) };
	EXPECT_EQ(RenderingServer::aabb_from_points(one, 1), AABB(Vector3(4, 5, 6), Vector3()));
	const Vector3 two[] = { Vector3(1, 2, 3), Vector3(-1, 5, 0) };
	EXPECT_EQ(RenderingServer::aabb_from_points(two, 2), AABB(Vector3(-1, 2, 0), Vector3(2, 3, 3)));
	// A negative count is no points.
	EXPECT_EQ(RenderingServer::aabb_from_points(two, -3), AABB());
}

TEST(RenderingServerGeometry, SplitOfPositionsOnlyKeepsTheBuffer) {
	Vector<uint8_t> source;
	for (int i = 0; i < 36; i++) {
		source.push_back(uint8_t(i + 1));
	}
	// Starts as a failure so that the OK below can only come from the call writing through the
	// pointer.
	Error error = FAILED;
	// After the source come the vertex count, source stride, position size, normal size, position
	// stride and normal-tangent stride. With the source and position strides both 12 and nothing
	// after the positions, output offsets equal input offsets.
	const Vector<uint8_t> out = RenderingServer::split_interleaved_vertex_stream(RSE::ARRAY_FORMAT_VERTEX, source, 3, 12, 12, 0, 12, 0, &error);
	EXPECT_EQ(error, OK);
	EXPECT_EQ(out, source);
}

TEST(RenderingServerGeometry, SplitSeparatesPositionsFromNormalsAndTangents) {
	// Two vertices of 20 bytes: position (12), normal (4), tangent (4).
	Vector<uint8_t> source;
	// The high hex digit names the element and vertex: 0x1 and 0x2 for positions, 0xA and 0xB for
	// normals, 0xC and 0xD for tangents. The low digit is the byte's place within its element, so
	// a byte copied to the wrong offset shows up as a mismatch.
	for (int v = 0; v < 2; v++) {
		for (int i = 0; i < 12; i++) {
			source.push_back(uint8_t(0x10 * (v + 1) + i)); // Position bytes.
		}
		for (int i = 0; i < 4; i++) {
			source.push_back(uint8_t(0xA0 + 0x10 * v + i)); // Normal bytes.
		}
		for (int i = 0; i < 4; i++) {
			source.push_back(uint8_t(0xC0 + 0x10 * v + i)); // Tangent bytes.
		}
	}
	const uint64_t format = RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FORMAT_NORMAL | RSE::ARRAY_FORMAT_TANGENT;
	Error error = FAILED;
	// Output positions are packed 12 bytes apart and take bytes 0 to 23. The normal-tangent block
	// starts at 24 with a stride of 8, so vertex 1 has its normal at 32 and its tangent at 36. The
	// total stays 40 bytes, the same as the source.
	const Vector<uint8_t> out = RenderingServer::split_interleaved_vertex_stream(format, source, 2, 20, 12, 4, 12, 8, &error);
	ASSERT_EQ(error, OK);
	ASSERT_EQ(out.size(), 40);
	for (int i = 0; i < 12; i++) {
		EXPECT_EQ(out[i], 0x10 + i);
		EXPECT_EQ(out[12 + i], 0x20 + i);
	}
	// Normal 0, tangent 0, normal 1, tangent 1.
	const uint8_t expected_tail[] = { 0xA0, 0xA1, 0xA2, 0xA3, 0xC0, 0xC1, 0xC2, 0xC3, 0xB0, 0xB1, 0xB2, 0xB3, 0xD0, 0xD1, 0xD2, 0xD3 };
	EXPECT_EQ(memcmp(out.ptr() + 24, expected_tail, sizeof(expected_tail)), 0);
}

TEST(RenderingServerGeometry, SplitOf2DPositionsCopiesTwoValues) {
	Vector<uint8_t> source;
	for (int i = 0; i < 24; i++) {
		source.push_back(uint8_t(i + 1));
	}
	const uint64_t format = RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FLAG_USE_2D_VERTICES;
	// Source stride 12 with 8-byte positions: the 4 bytes after each position are not copied.
	const Vector<uint8_t> out = RenderingServer::split_interleaved_vertex_stream(format, source, 2, 12, 8, 0, 8, 0);
	// The output keeps the source's size of 24 although two 8-byte positions fill only 16 of it.
	// Source bytes 9 to 12 and 21 to 24 are the ones skipped.
	ASSERT_EQ(out.size(), 24);
	const uint8_t expected[] = { 1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18, 19, 20 };
	EXPECT_EQ(memcmp(out.ptr(), expected, sizeof(expected)), 0);
	// What no element fills is zero, not left over from the source or the allocator.
	for (int i = 16; i < 24; i++) {
		EXPECT_EQ(out[i], 0) << i;
	}
}

// A refusal must come back as an empty buffer, ERR_INVALID_DATA and a single reported error,
// whichever of the sizes is at fault.
TEST(RenderingServerGeometry, SplitRefusesBuffersTooSmallForTheirCountsAndStrides) {
	const Vector<uint8_t> source = surfaces_bytes({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 });
	const uint64_t all = RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FORMAT_NORMAL | RSE::ARRAY_FORMAT_TANGENT;
	struct Case {
		const char *what;
		uint64_t format;
		uint32_t count, source_stride, position_size, normal_size, position_stride, normal_tangent_stride;
	};
	// The source has 16 bytes. Two vertices of 12 need 24, and the full format needs 12 + 4 + 4 =
	// 20 in a stride of 16. In the normal-only case the input fits exactly, 2 * 8 = 16, so only
	// the output offset of the second normal is out of range. The last two rows guard the
	// arithmetic itself: in 32 bits, 0xFFFFFFFF + 4 would wrap to 3 and seem to fit the stride.
	const Case cases[] = {
		{ "more vertices than the buffer holds", RSE::ARRAY_FORMAT_VERTEX, 2, 12, 12, 0, 12, 0 },
		{ "a huge vertex count", RSE::ARRAY_FORMAT_VERTEX, 0xFFFFFFFFu, 12, 12, 0, 12, 0 },
		{ "a position wider than the source stride", RSE::ARRAY_FORMAT_VERTEX, 1, 8, 12, 0, 12, 0 },
		{ "a position wider than its output stride", RSE::ARRAY_FORMAT_VERTEX, 1, 12, 12, 0, 4, 0 },
		{ "a normal past the source stride", all, 1, 16, 12, 4, 12, 8 },
		{ "a normal-tangent stride past the buffer", RSE::ARRAY_FORMAT_NORMAL, 2, 8, 0, 4, 0, 0x7FFFFFFF },
		{ "a huge position size", RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FORMAT_NORMAL, 1, 16, 0xFFFFFFFFu, 4, 12, 4 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ErrorCapture capture;
		// Starts as OK so that the error code checked below must have been written by the call.
		Error error = OK;
		const Vector<uint8_t> out = RenderingServer::split_interleaved_vertex_stream(c.format, source, c.count, c.source_stride, c.position_size,
				c.normal_size, c.position_stride, c.normal_tangent_stride, &error);
		EXPECT_EQ(error, ERR_INVALID_DATA);
		EXPECT_TRUE(out.is_empty());
		EXPECT_EQ(capture.errors.size(), 1u);
	}
}

TEST(RenderingServerGeometry, GlobalShaderParameterTypesMapToShadingLanguageTypes) {
	// (parameter type, data-type code)
	const int table[][2] = {
		{ RSE::GLOBAL_VAR_TYPE_BOOL, 1 }, { RSE::GLOBAL_VAR_TYPE_BVEC4, 4 }, { RSE::GLOBAL_VAR_TYPE_INT, 5 },
		{ RSE::GLOBAL_VAR_TYPE_IVEC3, 7 }, { RSE::GLOBAL_VAR_TYPE_RECT2I, 8 }, { RSE::GLOBAL_VAR_TYPE_UINT, 9 },
		{ RSE::GLOBAL_VAR_TYPE_UVEC4, 12 }, { RSE::GLOBAL_VAR_TYPE_FLOAT, 13 }, { RSE::GLOBAL_VAR_TYPE_VEC4, 16 },
		{ RSE::GLOBAL_VAR_TYPE_COLOR, 16 }, { RSE::GLOBAL_VAR_TYPE_RECT2, 16 }, { RSE::GLOBAL_VAR_TYPE_MAT2, 17 },
		{ RSE::GLOBAL_VAR_TYPE_MAT4, 19 }, { RSE::GLOBAL_VAR_TYPE_TRANSFORM_2D, 18 }, { RSE::GLOBAL_VAR_TYPE_TRANSFORM, 19 },
		{ RSE::GLOBAL_VAR_TYPE_SAMPLER2D, 20 }, { RSE::GLOBAL_VAR_TYPE_SAMPLER2DARRAY, 23 }, { RSE::GLOBAL_VAR_TYPE_SAMPLER3D, 26 },
		{ RSE::GLOBAL_VAR_TYPE_SAMPLERCUBE, 29 }, { RSE::GLOBAL_VAR_TYPE_SAMPLEREXT, 31 }, { RSE::GLOBAL_VAR_TYPE_MAX, 33 },
		{ -1, 33 }, { 1000, 33 },
	};
	// Several parameter types share one code: VEC4, COLOR and RECT2 all give 16, and TRANSFORM
	// gives 19 like MAT4. The rows hold plain ints so that -1 and 1000, which are no parameter
	// type, can be cast and passed too; they give the same 33 as GLOBAL_VAR_TYPE_MAX.
	for (const auto &row : table) {
		EXPECT_EQ(RenderingServer::global_shader_parameter_type_to_data_type(RSE::GlobalShaderParameterType(row[0])), row[1]) << row[0];
	}
}

class RenderingServerSurfaces : public RecordingServerTest {
protected:
	// Holds exactly the five keys the conversion requires, so a test can erase one to make it fail
	// or add optional ones. The four vertex bytes are not enough for three vertices; the
	// conversion carries data and count along without comparing them. Each call builds a new
	// Dictionary, so changes in one test or loop round don't reach another.
	static Dictionary minimal_surface() {
		Dictionary d;
		d["primitive"] = RSE::PRIMITIVE_TRIANGLES;
		d["format"] = int64_t(RSE::ARRAY_FORMAT_VERTEX) | int64_t(RSE::ARRAY_FLAG_FORMAT_CURRENT_VERSION);
		d["vertex_data"] = surfaces_bytes({ 1, 2, 3, 4 });
		d["vertex_count"] = 3;
		d["aabb"] = AABB(Vector3(0, 0, 0), Vector3(1, 1, 1));
		return d;
	}
};

TEST_F(RenderingServerSurfaces, ASurfaceWithoutIndicesHasOnlyTheKeysItNeeds) {
	server->replies["mesh_get_surface"] = minimal_surface();
	const Dictionary surface = call("mesh_get_surface", { RID::from_uint64(1), 0 });
	// uv_scale appears although the reply had no such key, while the other optional keys are left
	// out when they have nothing to hold.
	EXPECT_EQ(surfaces_text(surface.keys()), "[\"primitive\", \"format\", \"vertex_data\", \"vertex_count\", \"aabb\", \"uv_scale\"]");
	// Bit 0 is the vertex element and bit 35 is the lowest bit of the version field, so this is a
	// vertex-only format at version 1.
	EXPECT_EQ(surface["format"].operator int64_t(), int64_t(1) | (int64_t(1) << 35));
}

// Sets all the keys the conversion writes, so the comparison loop covers the whole output. The
// transform has no key in the Dictionary form, which is why the record read from it holds the
// identity.
TEST_F(RenderingServerSurfaces, AFullSurfaceRoundTripsExceptItsTransform) {
	Dictionary full = minimal_surface();
	full["attribute_data"] = surfaces_bytes({ 5, 6 });
	full["skin_data"] = surfaces_bytes({ 7 });
	full["index_data"] = surfaces_bytes({ 0, 0, 1, 0, 2, 0 });
	full["index_count"] = 3;
	full["uv_scale"] = Vector4(1, 2, 3, 4);
	Array lods;
	Dictionary lod;
	// 0.5 is exact in both single and double precision, so its printed text cannot change on the
	// way through the record.
	lod["edge_length"] = 0.5;
	lod["index_data"] = surfaces_bytes({ 0, 0 });
	lods.push_back(lod);
	full["lods"] = lods;
	Array bones;
	bones.push_back(AABB(Vector3(1, 1, 1), Vector3(2, 2, 2)));
	full["bone_aabbs"] = bones;
	full["blend_shape_data"] = surfaces_bytes({ 9, 9 });
	full["material"] = RID::from_uint64(44);

	call("mesh_add_surface", { RID::from_uint64(1), full });
	const Dictionary passed = server->last_call_of("mesh_add_surface")->args[1];
	// The order comes from the conversion, not from the caller: attribute_data was inserted after
	// aabb above but is listed straight after vertex_data here.
	EXPECT_EQ(surfaces_text(passed.keys()), "[\"primitive\", \"format\", \"vertex_data\", \"attribute_data\", \"skin_data\", \"vertex_count\", \"index_data\", \"index_count\", \"aabb\", \"uv_scale\", \"lods\", \"bone_aabbs\", \"blend_shape_data\", \"material\"]");
	for (const Variant &key : full.keys()) {
		EXPECT_EQ(surfaces_text(passed[key]), surfaces_text(full[key])) << surfaces_text(key);
	}
	const RenderingServerTypes::SurfaceData record = RenderingServer::_dict_to_surf(full);
	EXPECT_EQ(record.mesh_to_skeleton_xform, Transform3D());
	EXPECT_EQ(record.index_count, 3u);
	EXPECT_EQ(record.lods.size(), 1);
}

// Conversion stops at the first missing key and returns a default record, not one filled up to
// that point. The key is erased from a fresh surface in each round, so the single error must name
// that key.
TEST_F(RenderingServerSurfaces, AMissingRequiredKeyGivesTheDefaultRecord) {
	const char *required[] = { "primitive", "format", "vertex_data", "vertex_count", "aabb" };
	for (const char *key : required) {
		SCOPED_TRACE(key);
		Dictionary d = minimal_surface();
		d.erase(key);
		ErrorCapture capture;
		call("mesh_add_surface", { RID::from_uint64(1), d });
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, std::string("Condition \"!p_dictionary.has(\"") + key + "\")\" is true. Returning: RenderingServerTypes::SurfaceData()");
		// The default record still reaches the operation.
		const Dictionary passed = server->last_call_of("mesh_add_surface")->args[1];
		EXPECT_EQ(passed["primitive"].operator int64_t(), RSE::PRIMITIVE_MAX);
		EXPECT_EQ(passed["format"].operator int64_t(), int64_t(RSE::ARRAY_FLAG_FORMAT_CURRENT_VERSION));
		EXPECT_EQ(passed["vertex_count"].operator int64_t(), 0);
	}
	// index_count is required only once index_data is present; the same surface without indices
	// converts with no error.
	Dictionary without_count = minimal_surface();
	without_count["index_data"] = surfaces_bytes({ 0, 0 });
	ErrorCapture capture;
	const RenderingServerTypes::SurfaceData record = RenderingServer::_dict_to_surf(without_count);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!p_dictionary.has(\"index_count\")\" is true. Returning: RenderingServerTypes::SurfaceData()");
	// The input did have vertex bytes, so an empty buffer shows that nothing already read is kept.
	EXPECT_TRUE(record.vertex_data.is_empty());
}

// A bad level of detail costs only itself, unlike a missing key of the surface, which discards the
// whole record.
TEST_F(RenderingServerSurfaces, LevelsOfDetailWithoutTheirKeysAreSkipped) {
	Dictionary d = minimal_surface();
	Array lods;
	// Entry 1 gets no edge_length and the fourth entry, added after the loop, gets no index_data.
	// Entries 0 and 2 survive and close up, so the record's second level has the edge length 2.
	for (int i = 0; i < 3; i++) {
		Dictionary lod;
		if (i != 1) {
			lod["edge_length"] = float(i);
		}
		lod["index_data"] = surfaces_bytes({ uint8_t(i) });
		lods.push_back(lod);
	}
	Dictionary no_data;
	no_data["edge_length"] = 9.0;
	lods.push_back(no_data);
	d["lods"] = lods;
	ErrorCapture capture;
	const RenderingServerTypes::SurfaceData record = RenderingServer::_dict_to_surf(d);
	ASSERT_EQ(record.lods.size(), 2);
	EXPECT_EQ(record.lods[0].edge_length, 0.0f);
	EXPECT_EQ(record.lods[1].edge_length, 2.0f);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!lod.has(\"edge_length\")\" is true. Continuing.");
	EXPECT_EQ(capture.errors[1].error, "Condition \"!lod.has(\"index_data\")\" is true. Continuing.");
}

TEST_F(RenderingServerSurfaces, MeshesFromSurfacesKeepEveryElement) {
	Array surfaces;
	surfaces.push_back(minimal_surface());
	// An empty Dictionary lacks all five required keys but gives one error, since conversion
	// returns at the first. The default record keeps its slot, so later surfaces would not shift
	// to other indices.
	surfaces.push_back(Dictionary()); // Fails conversion: the default record in its place.
	{
		ErrorCapture capture;
		call("mesh_create_from_surfaces", { surfaces, 5 });
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	const RecordingRenderingServer::Call *c = server->last_call_of("mesh_create_from_surfaces");
	ASSERT_NE(c, nullptr);
	const Array passed = c->args[0];
	ASSERT_EQ(passed.size(), 2);
	EXPECT_EQ(Dictionary(passed[0])["vertex_count"].operator int64_t(), 3);
	EXPECT_EQ(Dictionary(passed[1])["primitive"].operator int64_t(), RSE::PRIMITIVE_MAX);
	// The count given to the operation is 0 whatever the script passed.
	EXPECT_EQ(c->args[1].operator int64_t(), 0);
}

} // namespace
