// The mesh surface format of RenderingServer: offsets and strides, the packed elements against the
// numpy model's table (tools/gen_surface_format_tables.py), the compressed tangent frame against
// Eigen's AngleAxis, packing then unpacking within the quantisation steps, the surface builder's
// checks, blend shapes of compressed and 2D surfaces, and the decoder's refusal of short buffers.

#include "servers/rendering/rendering_server.h"
#include "tests/servers/rendering/recording_server_test.h"

#include "tests/error_capture.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Feeds vertex, skin and index arrays to the server's surface builder and examines the resulting
// record, byte by byte or after decoding it again. Tests of packed values take inputs and expected
// codes from one text table through format_cases and find the stored words with u16_at, so they
// depend on the block layout: positions first, normal-tangent data behind them. Reads by mesh RID
// need serve first, which makes the recording server answer with a chosen record. An ErrorCapture
// must exist before the call whose reports it is to count.
constexpr uint64_t FORMAT_VERSION = RSE::ARRAY_FLAG_FORMAT_CURRENT_VERSION;

// The lines of the model's table whose kind is p_kind, each split into its fields.
std::vector<std::vector<std::string>> format_cases(const char *p_kind) {
	// The file is read again on each call. The directory macro has to be a string literal, as it
	// is joined with the file name at compile time.
	std::ifstream file(ZUNAR_TEST_DATA_DIR "/servers/rendering/surface_format_cases.txt");
	// An expectation, because gtest's fatal assertions cannot be used in a function that returns a
	// value. If the file does not open, the loop reads nothing and an empty list is returned.
	EXPECT_TRUE(file.good());
	std::vector<std::vector<std::string>> rows;
	std::string line;
	while (std::getline(file, line)) {
		std::istringstream fields(line);
		std::string kind;
		fields >> kind;
		// The kind is dropped from the row, so column 0 is the first field after it. A blank line
		// leaves the kind empty and is skipped here too.
		if (kind != p_kind) {
			continue;
		}
		std::vector<std::string> row;
		std::string field;
		while (fields >> field) {
			row.push_back(field);
		}
		rows.push_back(row);
	}
	// Callers loop over the rows, and a loop over nothing would pass; a misspelt kind is therefore
	// reported here.
	EXPECT_FALSE(rows.empty()) << p_kind;
	return rows;
}

// Rounds to single precision, the precision of the packed float arrays. Text that is no number
// throws and so fails the test.
float as_float(const std::string &p_text) {
	return std::stof(p_text);
}

int as_int(const std::string &p_text) {
	return std::stoi(p_text);
}

// Copies two bytes instead of casting the pointer, so the offset need not be aligned. The bytes
// are taken in the machine's own order. There is no range check: p_offset + 2 must not go past the
// end of the buffer.
uint16_t u16_at(const Vector<uint8_t> &p_buffer, int64_t p_offset) {
	uint16_t value = 0;
	memcpy(&value, p_buffer.ptr() + p_offset, 2);
	return value;
}

// The builder expects ARRAY_MAX entries, each at the index of its array type. Entries left nil
// mean that the surface lacks that array.
Array surface_arrays() {
	Array arrays;
	arrays.resize(RSE::ARRAY_MAX);
	return arrays;
}

// A compressed surface holding the model's tangent frames, one vertex per row.
struct FrameSurface {
	PackedVector3Array normals;
	// Four floats per vertex: the direction in x, y, z and then the sign of the binormal.
	PackedFloat32Array tangents;
	// The same normals and tangents together with positions, ready for build(). The separate
	// copies above let a test compare the packed result with its input.
	Array arrays;
};

// Columns 0 to 2 of a row are the normal and 3 to 6 the tangent with its sign. Columns 7 to 9 hold
// the expected codes and are left to the caller.
FrameSurface frame_surface(const std::vector<std::vector<std::string>> &p_rows) {
	FrameSurface surface;
	PackedVector3Array positions;
	for (size_t k = 0; k < p_rows.size(); k++) {
		// The positions only have to be there; the frame checks do not look at them. They are
		// compressed along with the frame, whose angle code shares their 8-byte block.
		positions.push_back(Vector3(k, k % 3, 1));
		surface.normals.push_back(Vector3(as_float(p_rows[k][0]), as_float(p_rows[k][1]), as_float(p_rows[k][2])));
		for (int c = 3; c < 7; c++) {
			surface.tangents.push_back(as_float(p_rows[k][c]));
		}
	}
	surface.arrays = surface_arrays();
	surface.arrays[RSE::ARRAY_VERTEX] = positions;
	surface.arrays[RSE::ARRAY_NORMAL] = surface.normals;
	surface.arrays[RSE::ARRAY_TANGENT] = surface.tangents;
	return surface;
}

// A server that remembers surfaces added to it and answers mesh_get_surface with the last one.
class SurfaceFormatTest : public RecordingServerTest {
protected:
	void SetUp() override {
		RecordingServerTest::SetUp();
		Variant::register_builtin_tables(); // Levels of detail are sorted with the Variant order.
	}

	// For input that must be accepted: a failing builder is reported here, but the test goes on
	// with whatever the record holds. Tests of refused input call the builder directly.
	RenderingServerTypes::SurfaceData build(const Array &p_arrays, uint64_t p_flags = 0, const Array &p_blend_shapes = Array(),
			const Dictionary &p_lods = Dictionary(), RSE::PrimitiveType p_primitive = RSE::PRIMITIVE_TRIANGLES) {
		RenderingServerTypes::SurfaceData sd;
		EXPECT_EQ(server->mesh_create_surface_data_from_arrays(&sd, p_primitive, p_arrays, p_blend_shapes, p_lods, p_flags), OK);
		return sd;
	}
	// Sets the two replies separately, so a test can announce a number of blend shapes that
	// disagrees with the data. The dictionary is made from the record at this moment; after
	// changing the record, serve() has to be called again.
	void serve(const RenderingServerTypes::SurfaceData &p_surface, int p_blend_shapes = 0) {
		server->replies["mesh_get_surface"] = RenderingServer::_surface_to_dict(p_surface);
		server->replies["mesh_get_blend_shape_count"] = p_blend_shapes;
	}
};

// ---- Offsets and strides.

TEST_F(SurfaceFormatTest, OffsetsOfTheWorkedExample) {
	// Has a part in three places: the position block, the normal-tangent block and the attribute
	// buffer. There are no bones, so the skin stride stays 0.
	const uint64_t format = RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FORMAT_NORMAL | RSE::ARRAY_FORMAT_TANGENT | RSE::ARRAY_FORMAT_TEX_UV | RSE::ARRAY_FORMAT_INDEX;
	struct Case {
		uint64_t flags;
		// The first four are strides, bytes per vertex in each block. The last two are byte
		// positions from the start of the vertex buffer.
		uint32_t vertex, normal_tangent, attribute, skin, normal_offset, tangent_offset;
	};
	// With 100 vertices, plain positions take 12 * 100 = 1200 bytes, so normals start at 1200 and
	// tangents 4 bytes later. Compressed positions take 8 * 100 = 800. The tangent offset is then
	// still given as 804, although the stride of 4 leaves no separate room for a tangent.
	const Case cases[] = {
		{ 0, 12, 8, 8, 0, 1200, 1204 },
		{ RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES, 8, 4, 4, 0, 800, 804 },
	};
	for (const Case &c : cases) {
		uint32_t offsets[RSE::ARRAY_MAX];
		uint32_t vs, ns, as, ss;
		server->mesh_surface_make_offsets_from_format(format | c.flags, 100, 300, offsets, vs, ns, as, ss);
		EXPECT_EQ(vs, c.vertex);
		EXPECT_EQ(ns, c.normal_tangent);
		EXPECT_EQ(as, c.attribute);
		EXPECT_EQ(ss, c.skin);
		EXPECT_EQ(offsets[RSE::ARRAY_VERTEX], 0u);
		EXPECT_EQ(offsets[RSE::ARRAY_NORMAL], c.normal_offset);
		EXPECT_EQ(offsets[RSE::ARRAY_TANGENT], c.tangent_offset);
		EXPECT_EQ(offsets[RSE::ARRAY_TEX_UV], 0u);
		// The index entry of this table is not a position but the size of one index: 2 bytes,
		// since 100 vertices fit in 16 bits.
		EXPECT_EQ(offsets[RSE::ARRAY_INDEX], 2u);
		// The size of the whole vertex buffer: (12 + 8) * 100 = 2000 plain and (8 + 4) * 100 =
		// 1200 compressed.
		EXPECT_EQ((vs + ns) * 100, c.flags ? 1200u : 2000u);
	}
}

TEST_F(SurfaceFormatTest, StridesAndOffsetsOfTheScriptQueries) {
	using F = BitField<RSE::ArrayFormat>;
	const uint64_t skin = RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FORMAT_BONES | RSE::ARRAY_FORMAT_WEIGHTS;
	// Offsets count only arrays that are present: without bones the weights start at 0.
	EXPECT_EQ(server->mesh_surface_get_format_offset(F(RSE::ARRAY_FORMAT_WEIGHTS), 10, RSE::ARRAY_WEIGHTS), 0u);
	// Four bones of 2 bytes come first, so weights start at 8. With eight bones they start at 16,
	// and eight weights of 2 bytes bring the skin stride to 32.
	EXPECT_EQ(server->mesh_surface_get_format_offset(F(skin), 10, RSE::ARRAY_WEIGHTS), 8u);
	EXPECT_EQ(server->mesh_surface_get_format_offset(F(skin | RSE::ARRAY_FLAG_USE_8_BONE_WEIGHTS), 10, RSE::ARRAY_WEIGHTS), 16u);
	EXPECT_EQ(server->mesh_surface_get_format_skin_stride(F(skin | RSE::ARRAY_FLAG_USE_8_BONE_WEIGHTS), 10), 32u);
	// This query answers 0 for the index array, unlike the table filled by
	// mesh_surface_make_offsets_from_format, whose index entry holds the index size.
	EXPECT_EQ(server->mesh_surface_get_format_offset(F(RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FORMAT_INDEX), 10, RSE::ARRAY_INDEX), 0u);
	// No array bits: everything zero.
	EXPECT_EQ(server->mesh_surface_get_format_vertex_stride(F(0), 10), 0u);
	EXPECT_EQ(server->mesh_surface_get_format_attribute_stride(F(0), 10), 0u);
	// 2D with compression: positions stay 8-byte floats, UVs shrink to 4 bytes.
	const uint64_t flat = RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FORMAT_TEX_UV | RSE::ARRAY_FLAG_USE_2D_VERTICES | RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES;
	EXPECT_EQ(server->mesh_surface_get_format_vertex_stride(F(flat), 10), 8u);
	EXPECT_EQ(server->mesh_surface_get_format_attribute_stride(F(flat), 10), 4u);
	// Custom channels: sizes by their format; absent channels take no room whatever their format.
	const uint64_t customs = RSE::ARRAY_FORMAT_COLOR | RSE::ARRAY_FORMAT_CUSTOM1 | (uint64_t(RSE::ARRAY_CUSTOM_RGB_FLOAT) << RSE::ARRAY_FORMAT_CUSTOM1_SHIFT) |
			(uint64_t(RSE::ARRAY_CUSTOM_RGBA_FLOAT) << RSE::ARRAY_FORMAT_CUSTOM0_SHIFT);
	// A colour takes 4 bytes and three floats take 12, together 16. Custom channel 0 has format
	// bits but no array bit, so channel 1 follows directly after the colour at 4.
	EXPECT_EQ(server->mesh_surface_get_format_attribute_stride(F(customs), 10), 16u);
	EXPECT_EQ(server->mesh_surface_get_format_offset(F(customs), 10, RSE::ARRAY_CUSTOM1), 4u);
	// Normal-tangent stride with compression: the tangent takes no room.
	EXPECT_EQ(server->mesh_surface_get_format_normal_tangent_stride(F(RSE::ARRAY_FORMAT_NORMAL | RSE::ARRAY_FORMAT_TANGENT | RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES), 10), 4u);

	// With 65536 vertices the highest index is 65535, the last that fits in 16 bits; one vertex
	// more needs 4 bytes. Zero and negative counts also give 4 bytes, which is what a surface
	// without positions uses.
	const std::pair<int, uint32_t> index_strides[] = { { 65536, 2 }, { 65537, 4 }, { 0, 4 }, { -5, 4 }, { 1, 2 } };
	for (const auto &[count, stride] : index_strides) {
		EXPECT_EQ(server->mesh_surface_get_format_index_stride(F(RSE::ARRAY_FORMAT_INDEX), count), stride) << count;
		// Without the index bit the stride is 0 whatever the vertex count.
		EXPECT_EQ(server->mesh_surface_get_format_index_stride(F(RSE::ARRAY_FORMAT_VERTEX), count), 0u) << count;
	}

	ErrorCapture capture;
	// The index equals ARRAY_MAX and is refused. Since 0 is a valid offset as well, the return
	// value alone cannot show the failure; the captured error does.
	EXPECT_EQ(server->mesh_surface_get_format_offset(F(RSE::ARRAY_FORMAT_VERTEX), 10, 13), 0u);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_NE(capture.errors[0].error.find("p_array_index"), std::string::npos);
	EXPECT_NE(capture.errors[0].error.find("RenderingServerEnums::ARRAY_MAX"), std::string::npos);
}

// ---- Packed elements against the model.

TEST_F(SurfaceFormatTest, NormalsAndTangentsPackAsTheModelSays) {
	const auto normal_rows = format_cases("normal");
	const auto tangent_rows = format_cases("tangent");
	// Row k of both tables goes into vertex k, so the two lists must have the same length.
	ASSERT_EQ(normal_rows.size(), tangent_rows.size());
	PackedVector3Array positions;
	PackedVector3Array normals;
	PackedFloat32Array tangents;
	for (size_t k = 0; k < normal_rows.size(); k++) {
		positions.push_back(Vector3(k, 0, 0));
		normals.push_back(Vector3(as_float(normal_rows[k][0]), as_float(normal_rows[k][1]), as_float(normal_rows[k][2])));
		for (int c = 0; c < 4; c++) {
			tangents.push_back(as_float(tangent_rows[k][c]));
		}
	}
	Array arrays = surface_arrays();
	arrays[RSE::ARRAY_VERTEX] = positions;
	arrays[RSE::ARRAY_NORMAL] = normals;
	arrays[RSE::ARRAY_TANGENT] = tangents;
	const RenderingServerTypes::SurfaceData sd = build(arrays);
	const int64_t count = positions.size();
	// 12 bytes of position and 8 of normal and tangent per vertex. This has to hold before the
	// reads below, which do not check their range.
	ASSERT_EQ(sd.vertex_data.size(), count * 20);
	for (int64_t k = 0; k < count; k++) {
		// The normal-tangent pairs lie behind all the positions. With 10 vertices the pair of
		// vertex 2 starts at 10 * 12 + 2 * 8 = 136: two words for the normal, then two for the
		// tangent. They are compared exactly, unlike the compressed frames.
		const int64_t at = count * 12 + k * 8;
		EXPECT_EQ(u16_at(sd.vertex_data, at), as_int(normal_rows[k][3])) << "normal " << k;
		EXPECT_EQ(u16_at(sd.vertex_data, at + 2), as_int(normal_rows[k][4])) << "normal " << k;
		EXPECT_EQ(u16_at(sd.vertex_data, at + 4), as_int(tangent_rows[k][4])) << "tangent " << k;
		EXPECT_EQ(u16_at(sd.vertex_data, at + 6), as_int(tangent_rows[k][5])) << "tangent " << k;
	}
}

// A compressed frame is stored as one rotation, split over two blocks: the axis as two words
// behind the positions, and the angle with the tangent's sign as a third word inside the position
// block.
TEST_F(SurfaceFormatTest, CompressedTangentFramesPackAsTheModelSays) {
	const auto rows = format_cases("frame");
	const FrameSurface surface = frame_surface(rows);
	const RenderingServerTypes::SurfaceData sd = build(surface.arrays, RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES);
	const int64_t count = int64_t(rows.size());
	// 8 bytes of position block, that is three coordinates and the angle code at 2 bytes each, and
	// 4 bytes for the axis.
	ASSERT_EQ(sd.vertex_data.size(), count * 12);
	for (int64_t k = 0; k < count; k++) {
		// The model takes the axis and angle in double precision with the textbook formulas: the
		// engine's single-precision routine may differ by a unit in the last stored place.
		EXPECT_NEAR(u16_at(sd.vertex_data, count * 8 + k * 4), as_int(rows[k][7]), 2) << "axis " << k;
		EXPECT_NEAR(u16_at(sd.vertex_data, count * 8 + k * 4 + 2), as_int(rows[k][8]), 2) << "axis " << k;
		// The code is the fourth word of the vertex's 8-byte position entry, hence + 6. For vertex
		// 2 of 10 it lies at 22, while its axis starts at 10 * 8 + 2 * 4 = 88.
		EXPECT_NEAR(u16_at(sd.vertex_data, k * 8 + 6), as_int(rows[k][9]), 2) << "code " << k;
	}
}

// Checks the meaning of the stored words rather than their exact bits: they are decoded to an axis
// and an angle and compared with the rotation that Eigen finds for the same frame.
TEST_F(SurfaceFormatTest, CompressedTangentFrameAgreesWithEigenAngleAxis) {
	const FrameSurface surface = frame_surface(format_cases("frame"));
	const PackedVector3Array &normals = surface.normals;
	const PackedFloat32Array &tangents = surface.tangents;
	const RenderingServerTypes::SurfaceData sd = build(surface.arrays, RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES);
	const int64_t count = normals.size();
	for (int64_t k = 0; k < count; k++) {
		// The inputs are made unit length in double precision, so that rounding in the reference
		// stays far below the tolerance.
		const Eigen::Vector3d n = Eigen::Vector3d(normals[k].x, normals[k].y, normals[k].z).normalized();
		const Eigen::Vector3d t = Eigen::Vector3d(tangents[k * 4], tangents[k * 4 + 1], tangents[k * 4 + 2]).normalized();
		Eigen::Matrix3d frame;
		// Tangent, binormal and normal are the rows. As columns they would give the inverse
		// rotation, with the axis reversed. The binormal is normal cross tangent, which keeps the
		// frame right-handed; a mirrored matrix has no axis and angle.
		frame.row(0) = t;
		frame.row(1) = n.cross(t).normalized();
		frame.row(2) = n;
		const Eigen::AngleAxisd reference(frame);
		// Dividing by 65535 turns the words into the range 0 to 1 that octahedron_decode takes.
		const Vector2 oct(u16_at(sd.vertex_data, count * 8 + k * 4) / 65535.0f, u16_at(sd.vertex_data, count * 8 + k * 4 + 2) / 65535.0f);
		const Vector3 axis = Vector3::octahedron_decode(oct);
		const double code = u16_at(sd.vertex_data, k * 8 + 6) / 65535.0;
		// The angle is the distance of the code from the middle: 0.75 gives |1.5 - 1| * pi, a
		// quarter turn, and so does 0.25. Which half the code lies in is left for the sign.
		const double angle = std::fabs(code * 2 - 1) * Math::PI;
		// One unit of the code is 2 * pi / 65535, about 0.0001, so the tolerance allows about two
		// units.
		EXPECT_NEAR(angle, reference.angle(), 2e-4) << k;
		EXPECT_NEAR(axis.x, reference.axis().x(), 2e-4) << k;
		EXPECT_NEAR(axis.y, reference.axis().y(), 2e-4) << k;
		EXPECT_NEAR(axis.z, reference.axis().z(), 2e-4) << k;
		// The upper half of the code range stands for a positive tangent sign and the lower half
		// for a negative one.
		EXPECT_EQ(code > 0.5, tangents[k * 4 + 3] > 0) << k;
	}
}

// Goes through three tables, building one small surface per row. The buffers hold little else, so
// the packed values sit at fixed places near the start.
TEST_F(SurfaceFormatTest, ColoursWeightsAndUVScalesPackAsTheModelSays) {
	for (const auto &row : format_cases("unorm")) {
		// Weights are scaled in double precision: one vertex, four weights of this value.
		Array arrays = surface_arrays();
		PackedVector3Array positions;
		positions.push_back(Vector3());
		arrays[RSE::ARRAY_VERTEX] = positions;
		PackedInt32Array bones;
		PackedFloat32Array weights;
		// The four weights are equal and need not add up to 1. The expected code is that of the
		// value itself, so the builder has to store weights without normalising them.
		for (int k = 0; k < 4; k++) {
			bones.push_back(k);
			weights.push_back(as_float(row[0]));
		}
		arrays[RSE::ARRAY_BONES] = bones;
		arrays[RSE::ARRAY_WEIGHTS] = weights;
		const RenderingServerTypes::SurfaceData sd = build(arrays);
		// Four bone numbers of 2 bytes fill bytes 0 to 7; the first weight follows at 8.
		EXPECT_EQ(u16_at(sd.skin_data, 8), as_int(row[2])) << row[0];
	}
	for (const auto &row : format_cases("color")) {
		Array arrays = surface_arrays();
		PackedVector3Array positions;
		positions.push_back(Vector3());
		PackedColorArray colors;
		colors.push_back(Color(as_float(row[0]), as_float(row[1]), as_float(row[2]), as_float(row[3])));
		arrays[RSE::ARRAY_VERTEX] = positions;
		arrays[RSE::ARRAY_COLOR] = colors;
		const RenderingServerTypes::SurfaceData sd = build(arrays);
		// One byte per channel. Columns 0 to 3 of the row are the colour and 4 to 7 its bytes.
		for (int c = 0; c < 4; c++) {
			EXPECT_EQ(sd.attribute_data[c], as_int(row[4 + c])) << row[c];
		}
	}
	// A row starts with its number of UVs, followed by the UVs, the two scales and the packed
	// words. With two UVs these are columns 1 to 4, 5 to 6 and 7 to 10. Each row is a surface of
	// its own, because the scale is chosen from all the UVs of a surface.
	for (const auto &row : format_cases("uvset")) {
		const int count = as_int(row[0]);
		PackedVector3Array positions;
		PackedVector2Array uvs;
		for (int k = 0; k < count; k++) {
			positions.push_back(Vector3(k, 0, 0));
			uvs.push_back(Vector2(as_float(row[1 + k * 2]), as_float(row[2 + k * 2])));
		}
		Array arrays = surface_arrays();
		arrays[RSE::ARRAY_VERTEX] = positions;
		arrays[RSE::ARRAY_TEX_UV] = uvs;
		const RenderingServerTypes::SurfaceData sd = build(arrays, RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES);
		// The scale is compared exactly: the words below have a meaning only together with it.
		EXPECT_EQ(sd.uv_scale.x, as_float(row[1 + count * 2]));
		EXPECT_EQ(sd.uv_scale.y, as_float(row[2 + count * 2]));
		for (int k = 0; k < count; k++) {
			EXPECT_EQ(u16_at(sd.attribute_data, k * 4), as_int(row[3 + count * 2 + k * 2])) << k;
			EXPECT_EQ(u16_at(sd.attribute_data, k * 4 + 2), as_int(row[4 + count * 2 + k * 2])) << k;
		}
	}
}

// ---- Packing then unpacking.

TEST_F(SurfaceFormatTest, EverySurfaceKindComesBackWithinItsQuantisationStep) {
	constexpr int n = 40;
	PackedVector3Array positions;
	PackedVector3Array normals;
	PackedFloat32Array tangents;
	PackedColorArray colors;
	PackedVector2Array uvs;
	PackedVector2Array uv2s;
	PackedByteArray custom0;
	PackedFloat32Array custom1;
	PackedInt32Array bones;
	PackedFloat32Array weights;
	PackedInt32Array indices;
	for (int k = 0; k < n; k++) {
		const float a = k * 0.37f;
		positions.push_back(Vector3(std::sin(a) * 3, std::cos(a * 1.3f) * 2 - 1, k * 0.1f));
		const Vector3 normal = Vector3(std::cos(a), std::sin(a * 0.7f), 0.4f).normalized();
		normals.push_back(normal);
		// The cross product makes the tangent perpendicular to the normal. Compression stores the
		// two as one rotation, which could not return a slanted pair.
		const Vector3 tangent = normal.cross(Vector3(0.2f, 1, 0.3f)).normalized();
		tangents.push_back(tangent.x);
		tangents.push_back(tangent.y);
		tangents.push_back(tangent.z);
		// The sign alternates, so both halves of the compressed angle code are used.
		tangents.push_back(k % 2 ? 1.0f : -1.0f);
		colors.push_back(Color(k / 40.0f, 1 - k / 40.0f, 0.5f, 1));
		uvs.push_back(Vector2(k / 40.0f, 1 - k / 80.0f));
		uv2s.push_back(Vector2(k * 0.1f - 2, 3 - k * 0.05f));
		for (int b = 0; b < 4; b++) {
			// Stays within a byte: the largest value is 39 * 4 + 3 = 159.
			custom0.push_back(uint8_t(k * 4 + b));
			// Four different bones out of seven for each vertex. The first one, k % 7, carries
			// most of the weight, and the bounds check at the end relies on that.
			bones.push_back((k + b) % 7);
			weights.push_back(b == 0 ? 0.7f : 0.1f);
		}
		custom1.push_back(k * 1.5f);
		custom1.push_back(-k * 0.25f);
		indices.push_back(k);
	}
	Array arrays = surface_arrays();
	arrays[RSE::ARRAY_VERTEX] = positions;
	arrays[RSE::ARRAY_NORMAL] = normals;
	arrays[RSE::ARRAY_TANGENT] = tangents;
	arrays[RSE::ARRAY_COLOR] = colors;
	arrays[RSE::ARRAY_TEX_UV] = uvs;
	arrays[RSE::ARRAY_TEX_UV2] = uv2s;
	arrays[RSE::ARRAY_CUSTOM0] = custom0;
	arrays[RSE::ARRAY_CUSTOM1] = custom1;
	arrays[RSE::ARRAY_BONES] = bones;
	arrays[RSE::ARRAY_WEIGHTS] = weights;
	arrays[RSE::ARRAY_INDEX] = indices;
	// The formats of the custom channels are passed as flags: four bytes for channel 0 and two
	// floats for channel 1, matching what the loop adds per vertex. The shifts bind tighter than
	// the | between them.
	const uint64_t customs = uint64_t(RSE::ARRAY_CUSTOM_RGBA8_UNORM) << RSE::ARRAY_FORMAT_CUSTOM0_SHIFT | uint64_t(RSE::ARRAY_CUSTOM_RG_FLOAT) << RSE::ARRAY_FORMAT_CUSTOM1_SHIFT;

	for (const bool compressed : { false, true }) {
		SCOPED_TRACE(compressed ? "compressed" : "plain");
		const RenderingServerTypes::SurfaceData sd = build(arrays, customs | (compressed ? uint64_t(RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES) : 0));
		// The shift is applied to the mask before the &, so this cuts out the version bits where
		// they stand in the format. FORMAT_VERSION is compared in that place, without shifting it
		// down.
		EXPECT_EQ(sd.format & RSE::ARRAY_FLAG_FORMAT_VERSION_MASK << RSE::ARRAY_FLAG_FORMAT_VERSION_SHIFT, FORMAT_VERSION);
		const Array back = server->mesh_create_arrays_from_surface_data(sd);
		ASSERT_EQ(back.size(), RSE::ARRAY_MAX);
		const PackedVector3Array p = back[RSE::ARRAY_VERTEX];
		const PackedVector3Array nn = back[RSE::ARRAY_NORMAL];
		const PackedFloat32Array tt = back[RSE::ARRAY_TANGENT];
		const PackedColorArray cc = back[RSE::ARRAY_COLOR];
		const PackedVector2Array u1 = back[RSE::ARRAY_TEX_UV];
		const PackedVector2Array u2 = back[RSE::ARRAY_TEX_UV2];
		ASSERT_EQ(p.size(), n);
		ASSERT_EQ(tt.size(), n * 4);
		// One step of a unorm16 over the bounds, or float exactness without compression.
		const Vector3 step = compressed ? sd.aabb.size / 65535.0f * 1.01f : Vector3(0, 0, 0);
		for (int k = 0; k < n; k++) {
			EXPECT_NEAR(p[k].x, positions[k].x, step.x + 1e-6f);
			EXPECT_NEAR(p[k].y, positions[k].y, step.y + 1e-6f);
			EXPECT_NEAR(p[k].z, positions[k].z, step.z + 1e-6f);
			// The dot product of unit vectors measures the angle between them: 0.9999 allows about
			// 0.8 degrees. The tangent's limit of 0.999 is looser, about 2.6 degrees.
			EXPECT_GT(nn[k].dot(normals[k]), 0.9999f) << k;
			const Vector3 tangent(tangents[k * 4], tangents[k * 4 + 1], tangents[k * 4 + 2]);
			EXPECT_GT(Vector3(tt[k * 4], tt[k * 4 + 1], tt[k * 4 + 2]).dot(tangent), 0.999f) << k;
			// The sign is never approximate; it has to be exactly 1 or -1 in both forms.
			EXPECT_EQ(tt[k * 4 + 3], tangents[k * 4 + 3]) << k;
			// Colours are stored in 8 bits in both runs, so this tolerance does not depend on
			// compression.
			EXPECT_NEAR(cc[k].r, colors[k].r, 1 / 255.0f);
			EXPECT_NEAR(cc[k].g, colors[k].g, 1 / 255.0f);
			const float uv_step = compressed ? 4 / 65535.0f : 0;
			EXPECT_NEAR(u1[k].x, uvs[k].x, uv_step + 1e-7f);
			EXPECT_NEAR(u1[k].y, uvs[k].y, uv_step + 1e-7f);
			// UV2 spans [-2, 3]: its scale is 6 (twice the largest magnitude), its step 6 / 65535.
			EXPECT_NEAR(u2[k].x, uv2s[k].x, compressed ? 7 / 65535.0f : 1e-7f);
			EXPECT_NEAR(u2[k].y, uv2s[k].y, compressed ? 7 / 65535.0f : 1e-7f);
		}
		// Custom channels and bones are unaffected by compression and come back exactly.
		EXPECT_EQ(PackedByteArray(back[RSE::ARRAY_CUSTOM0]), custom0);
		EXPECT_EQ(PackedFloat32Array(back[RSE::ARRAY_CUSTOM1]), custom1);
		EXPECT_EQ(PackedInt32Array(back[RSE::ARRAY_BONES]), bones);
		const PackedFloat32Array w = back[RSE::ARRAY_WEIGHTS];
		for (int k = 0; k < n * 4; k++) {
			EXPECT_NEAR(w[k], weights[k], 1 / 65535.0f);
		}
		EXPECT_EQ(PackedInt32Array(back[RSE::ARRAY_INDEX]), indices);
		// Every bone that a weighted vertex uses has a bound holding its vertices.
		ASSERT_EQ(sd.bone_aabbs.size(), 7);
		for (int k = 0; k < n; k++) {
			// Bone k % 7 is the first bone of vertex k, with weight 0.7. The box is grown a
			// little, so that rounding at its faces does not fail the test.
			EXPECT_TRUE(sd.bone_aabbs[k % 7].grow(1e-4f).has_point(positions[k])) << k;
		}
	}
}

TEST_F(SurfaceFormatTest, TwoDimensionalSurfacesKeepFloatPositionsEvenCompressed) {
	PackedVector2Array positions;
	positions.push_back(Vector2(1.25f, -3));
	positions.push_back(Vector2(-0.5f, 7));
	Array arrays = surface_arrays();
	arrays[RSE::ARRAY_VERTEX] = positions;
	const RenderingServerTypes::SurfaceData sd = build(arrays, RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES);
	// The flag was not requested: the builder sets it because the positions are a
	// PackedVector2Array.
	EXPECT_TRUE(sd.format & RSE::ARRAY_FLAG_USE_2D_VERTICES);
	// The box starts at the first point with the smallest extent, then grows over the others.
	EXPECT_EQ(sd.aabb, AABB(Vector3(-0.5f, -3, 0), Vector3((1.25f + 0.00001f) - -0.5f, 10, 0)));
	const Array back = server->mesh_create_arrays_from_surface_data(sd);
	// Compared without tolerance, since 2D positions are not quantised.
	EXPECT_EQ(PackedVector2Array(back[RSE::ARRAY_VERTEX]), positions);
}

// ---- The surface builder.

TEST_F(SurfaceFormatTest, BuilderDeducesTheFormat) {
	PackedVector3Array positions;
	PackedVector3Array normals;
	PackedInt32Array bones;
	PackedFloat32Array weights;
	for (int k = 0; k < 3; k++) {
		positions.push_back(Vector3(k, 0, 0));
		normals.push_back(Vector3(0, 1, 0));
		// 24 bone entries for 3 vertices make 8 per vertex. The builder has only this ratio to go
		// by, as the flag for 8 weights is not passed.
		for (int b = 0; b < 8; b++) {
			bones.push_back(b);
			weights.push_back(b == 0 ? 1.0f : 0.0f);
		}
	}
	Array arrays = surface_arrays();
	arrays[RSE::ARRAY_VERTEX] = positions;
	arrays[RSE::ARRAY_NORMAL] = normals;
	arrays[RSE::ARRAY_BONES] = bones;
	arrays[RSE::ARRAY_WEIGHTS] = weights;
	const uint64_t custom = uint64_t(RSE::ARRAY_CUSTOM_RGBA_HALF) << RSE::ARRAY_FORMAT_CUSTOM2_SHIFT;
	const RenderingServerTypes::SurfaceData sd = build(arrays, custom | RSE::ARRAY_FORMAT_COLOR | RSE::ARRAY_FLAG_USE_DYNAMIC_UPDATE);
	// Normals without tangents add derived tangents; 8 bones per vertex set the 8-weights flag;
	// requested option bits pass, requested array bits do not.
	EXPECT_EQ(sd.format, uint64_t(RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FORMAT_NORMAL | RSE::ARRAY_FORMAT_TANGENT | RSE::ARRAY_FORMAT_BONES |
									 RSE::ARRAY_FORMAT_WEIGHTS | RSE::ARRAY_FLAG_USE_8_BONE_WEIGHTS | RSE::ARRAY_FLAG_USE_DYNAMIC_UPDATE) |
					custom | FORMAT_VERSION);
	EXPECT_EQ(sd.vertex_count, 3u);
	// Eight bones and eight weights at 2 bytes each make 32 bytes for each of the 3 vertices.
	EXPECT_EQ(sd.skin_data.size(), 3 * 32);
}

TEST_F(SurfaceFormatTest, BuilderRefusesBadArraysAndLeavesTheRecord) {
	PackedVector3Array positions;
	positions.push_back(Vector3());
	struct Case {
		const char *what;
		int entry;
		Variant value;
		uint64_t flags;
		// Empty where only the refusal and some report are required, not a particular text.
		const char *message;
	};
	const Case cases[] = {
		{ "positions of another type", RSE::ARRAY_VERTEX, PackedInt32Array(), 0, "Vertex array must be a PackedVector2Array or PackedVector3Array." },
		{ "empty positions", RSE::ARRAY_VERTEX, PackedVector3Array(), 0, "" },
		{ "3D positions under the 2D flag", RSE::ARRAY_VERTEX, positions, RSE::ARRAY_FLAG_USE_2D_VERTICES, "" },
		{ "bones as floats", RSE::ARRAY_BONES, PackedFloat32Array(), 0, "Bones array must be a PackedInt32Array." },
		{ "colours of the wrong size", RSE::ARRAY_COLOR, PackedColorArray(), 0, "Invalid array format for surface." },
		{ "tangents without normals, compressed", RSE::ARRAY_TANGENT, PackedFloat32Array({ 1, 0, 0, 1 }), RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES,
				"Can't use compression flag 'RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES' while using tangents without normal array." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Array arrays = surface_arrays();
		arrays[RSE::ARRAY_VERTEX] = positions;
		// Starts from valid positions and then replaces or adds a single entry, so the refusal can
		// be traced to that entry and the flags. For ARRAY_VERTEX the valid positions are
		// overwritten.
		arrays[c.entry] = c.value;
		RenderingServerTypes::SurfaceData sd;
		// A marker that the builder would not produce from one vertex: finding it again shows that
		// a refused call did not write the count.
		sd.vertex_count = 77;
		ErrorCapture capture;
		EXPECT_NE(server->mesh_create_surface_data_from_arrays(&sd, RSE::PRIMITIVE_TRIANGLES, arrays, Array(), Dictionary(), c.flags), OK);
		EXPECT_EQ(sd.vertex_count, 77u);
		ASSERT_FALSE(capture.errors.empty());
		if (*c.message) {
			// Looks at the last report, because more than one may have been made before the
			// builder gave up.
			EXPECT_EQ(capture.errors.back().message, c.message);
		}
	}
	ErrorCapture capture;
	RenderingServerTypes::SurfaceData sd;
	// The first call has a primitive outside the valid range, the second an array without its
	// ARRAY_MAX entries.
	EXPECT_EQ(server->mesh_create_surface_data_from_arrays(&sd, RSE::PRIMITIVE_MAX, surface_arrays()), ERR_INVALID_PARAMETER);
	EXPECT_EQ(server->mesh_create_surface_data_from_arrays(&sd, RSE::PRIMITIVE_POINTS, Array()), ERR_INVALID_PARAMETER);
}

TEST_F(SurfaceFormatTest, LevelsOfDetailAreSortedAndCheckedAndIndicesWithoutPositionsAre32Bit) {
	PackedInt32Array indices;
	for (int k = 0; k < 6; k++) {
		indices.push_back(k);
	}
	Array arrays = surface_arrays();
	arrays[RSE::ARRAY_INDEX] = indices;
	// The keys are edge lengths. They are inserted out of order, and two of the four levels cannot
	// be used, yet the surface must still be built.
	Dictionary lods;
	lods[0.5] = PackedInt32Array({ 0, 1, 2 });
	lods[0.25] = PackedInt32Array({ 3, 4, 5 });
	lods[-1.0] = PackedInt32Array({ 0, 1, 2 });
	lods[2.0] = indices; // As many indices as the surface: skipped.
	// Set up before build(), which succeeds here and still has to report what it left out.
	ErrorCapture capture;
	const RenderingServerTypes::SurfaceData sd = build(arrays, 0, Array(), lods);
	EXPECT_TRUE(sd.format & RSE::ARRAY_FLAG_USES_EMPTY_VERTEX_ARRAY);
	EXPECT_EQ(sd.vertex_count, 0u);
	// Without positions the vertex count is 0, which selects 4-byte indices: 6 * 4 = 24 bytes. The
	// three indices of a level take 12 bytes for the same reason.
	EXPECT_EQ(sd.index_data.size(), 24);
	ASSERT_EQ(sd.lods.size(), 2);
	// 0.25 was inserted after 0.5 and still comes first; the levels are in rising order.
	EXPECT_EQ(sd.lods[0].edge_length, 0.25f);
	EXPECT_EQ(sd.lods[1].edge_length, 0.5f);
	EXPECT_EQ(sd.lods[0].index_data.size(), 12);
	// The missing vertex array, the negative distance and the full-size level.
	EXPECT_EQ(capture.errors.size(), 3u);
}

// ---- Blend shapes: packed in the layout of the blend-shape part of the format, as they are read.

TEST_F(SurfaceFormatTest, BlendShapesOfCompressedAnd2DSurfacesStayInTheirBlocks) {
	struct Case {
		const char *what;
		bool flat;
		uint64_t flags;
	};
	const Case cases[] = {
		{ "compressed 3D", false, RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES },
		{ "2D", true, 0 },
		{ "plain 3D", false, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		constexpr int n = 5;
		Array arrays = surface_arrays();
		Array shapes;
		Array shape_a = surface_arrays();
		// Left without the ARRAY_MAX entries of shape_a. Its entries are pushed one after another,
		// so the order has to be that of the array types: positions first, then normals.
		Array shape_b;
		PackedVector3Array normals;
		PackedVector3Array shape_normals;
		if (c.flat) {
			PackedVector2Array base, moved, moved_b;
			for (int k = 0; k < n; k++) {
				base.push_back(Vector2(k, 1));
				moved.push_back(Vector2(k, 2));
				moved_b.push_back(Vector2(-k, 3));
			}
			arrays[RSE::ARRAY_VERTEX] = base;
			shape_a[RSE::ARRAY_VERTEX] = moved;
			shape_b.push_back(moved_b); // A short blend-shape array: the rest counts as nil.
		} else {
			PackedVector3Array base, moved, moved_b;
			for (int k = 0; k < n; k++) {
				base.push_back(Vector3(k, 1, 0));
				moved.push_back(Vector3(k, 2, 5));
				// The second shape mirrors x and z of the first, so mixing up the two blocks would
				// show.
				moved_b.push_back(Vector3(-k, 3, -5));
				normals.push_back(Vector3(0, 0, 1));
				// The shapes' normals point along y and those of the base along z. Reading the
				// base's normals by mistake would give a dot product of 0.
				shape_normals.push_back(Vector3(0, 1, 0));
			}
			arrays[RSE::ARRAY_VERTEX] = base;
			arrays[RSE::ARRAY_NORMAL] = normals;
			shape_a[RSE::ARRAY_VERTEX] = moved;
			shape_a[RSE::ARRAY_NORMAL] = shape_normals;
			shape_b.push_back(moved_b);
			shape_b.push_back(shape_normals);
		}
		shapes.push_back(shape_a);
		shapes.push_back(shape_b);
		const RenderingServerTypes::SurfaceData sd = build(arrays, c.flags, shapes);
		// Blocks of uncompressed 3D positions (12 bytes) and, with normals, normal-tangent pairs (8).
		const int64_t block = n * (c.flat ? 12 : 20);
		// With 5 vertices a 3D block is 5 * 20 = 100 bytes and a 2D block 5 * 12 = 60, twice that
		// for two shapes. The compressed surface gives the same size as the plain one, so blend
		// shapes are not compressed with it.
		EXPECT_EQ(sd.blend_shape_data.size(), block * 2);
		// The bounds hold every blend shape.
		EXPECT_TRUE(sd.aabb.grow(1e-4f).has_point(Vector3(-4, 3, c.flat ? 0 : -5)));

		// The announced count has to match the two blocks in the data, otherwise the read below is
		// refused.
		serve(sd, 2);
		const TypedArray<Array> back = server->mesh_surface_get_blend_shape_arrays(RID::from_uint64(1), 0);
		ASSERT_EQ(back.size(), 2);
		const Array first = back[0];
		const Array second = back[1];
		// Blend shapes of a 2D surface also come back as 3D vectors, with z = 0.
		const PackedVector3Array p1 = first[RSE::ARRAY_VERTEX];
		const PackedVector3Array p2 = second[RSE::ARRAY_VERTEX];
		ASSERT_EQ(p1.size(), n);
		ASSERT_EQ(p2.size(), n);
		for (int k = 0; k < n; k++) {
			EXPECT_EQ(p1[k], Vector3(k, 2, c.flat ? 0 : 5));
			EXPECT_EQ(p2[k], Vector3(-k, 3, c.flat ? 0 : -5));
			if (!c.flat) {
				EXPECT_GT(PackedVector3Array(second[RSE::ARRAY_NORMAL])[k].dot(Vector3(0, 1, 0)), 0.9999f);
			}
		}
	}
}

// Covers the three ways in which data and count can relate: a whole number of blocks but the wrong
// count, a broken block, and no data at all. Only the last is an empty result without an error.
TEST_F(SurfaceFormatTest, BlendShapeReadsCheckTheirBlockCount) {
	PackedVector3Array base;
	base.push_back(Vector3(1, 2, 3));
	Array arrays = surface_arrays();
	arrays[RSE::ARRAY_VERTEX] = base;
	Array shape = surface_arrays();
	shape[RSE::ARRAY_VERTEX] = base;
	Array shapes;
	for (int k = 0; k < 3; k++) {
		shapes.push_back(shape);
	}
	// One vertex with a position only: each of the three shapes is a block of 12 bytes, 36 in all.
	RenderingServerTypes::SurfaceData sd = build(arrays, 0, shapes);
	ErrorCapture capture;
	serve(sd, 2);
	EXPECT_TRUE(server->mesh_surface_get_blend_shape_arrays(RID::from_uint64(1), 0).is_empty());
	EXPECT_EQ(capture.errors.back().error, "Condition \"blend_shape_count != (uint32_t)mesh_get_blend_shape_count(p_mesh)\" is true. Returning: TypedArray<Array>()");
	// 35 bytes are no multiple of 12. The announced count is now the right one, 3, so the refusal
	// comes from the size and not from the count.
	sd.blend_shape_data.resize(sd.blend_shape_data.size() - 1);
	serve(sd, 3);
	EXPECT_TRUE(server->mesh_surface_get_blend_shape_arrays(RID::from_uint64(1), 0).is_empty());
	EXPECT_EQ(capture.errors.back().error, "Condition \"(blend_shape_data.size() % divisor) != 0\" is true. Returning: TypedArray<Array>()");
	sd.blend_shape_data.clear();
	// The capture still holds the earlier reports, so their number is remembered and compared
	// instead of expecting none.
	const size_t reports = capture.errors.size();
	serve(sd, 0);
	EXPECT_TRUE(server->mesh_surface_get_blend_shape_arrays(RID::from_uint64(1), 0).is_empty());
	EXPECT_EQ(capture.errors.size(), reports);
}

// ---- The decoder checks the buffers of records from files and scripts.

TEST_F(SurfaceFormatTest, DecoderRefusesBuffersThatDoNotHoldTheFormat) {
	PackedVector3Array positions;
	PackedVector2Array uvs;
	PackedInt32Array bones;
	PackedFloat32Array weights;
	PackedInt32Array indices;
	for (int k = 0; k < 4; k++) {
		positions.push_back(Vector3(k, k, k));
		uvs.push_back(Vector2(0.5f, 0.5f));
		indices.push_back(k);
		for (int b = 0; b < 4; b++) {
			bones.push_back(b);
			weights.push_back(0.25f);
		}
	}
	Array arrays = surface_arrays();
	arrays[RSE::ARRAY_VERTEX] = positions;
	arrays[RSE::ARRAY_TEX_UV] = uvs;
	arrays[RSE::ARRAY_BONES] = bones;
	arrays[RSE::ARRAY_WEIGHTS] = weights;
	arrays[RSE::ARRAY_INDEX] = indices;
	const RenderingServerTypes::SurfaceData good = build(arrays);
	// The unspoilt record has to decode first; otherwise the refusals below could come from
	// something the cases did not touch.
	EXPECT_EQ(server->mesh_create_arrays_from_surface_data(good).size(), RSE::ARRAY_MAX);

	struct Case {
		const char *what;
		// A plain function pointer is enough, because the lambdas capture nothing.
		void (*spoil)(RenderingServerTypes::SurfaceData &);
	};
	// The good record has 4 vertices and 2-byte indices. Five indices need 10 bytes where 8 are
	// stored, and colours would raise the attribute need from 32 to 48 bytes. 0x80000000 turns
	// negative as a 32-bit int. 0x7FFFFFFF is still a valid int, but times 12 bytes it passes the
	// 32-bit range, so sizes have to be worked out in 64 bits before they are compared.
	const Case cases[] = {
		{ "short vertex buffer", [](RenderingServerTypes::SurfaceData &s) { s.vertex_data.resize(s.vertex_data.size() - 1); } },
		{ "short attribute buffer", [](RenderingServerTypes::SurfaceData &s) { s.attribute_data.resize(4); } },
		{ "missing skin buffer", [](RenderingServerTypes::SurfaceData &s) { s.skin_data.clear(); } },
		{ "short index buffer", [](RenderingServerTypes::SurfaceData &s) { s.index_count = 5; } },
		{ "vertex count too large", [](RenderingServerTypes::SurfaceData &s) { s.vertex_count = 1000; } },
		{ "vertex count beyond the int range", [](RenderingServerTypes::SurfaceData &s) { s.vertex_count = 0x80000000u; } },
		{ "format with more arrays than the buffers", [](RenderingServerTypes::SurfaceData &s) { s.format |= RSE::ARRAY_FORMAT_COLOR; } },
		{ "position region beyond 32-bit offsets", [](RenderingServerTypes::SurfaceData &s) { s.vertex_count = 0x7FFFFFFFu; s.format |= RSE::ARRAY_FORMAT_NORMAL; } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// A fresh copy for each case, so that one change does not carry over into the next.
		RenderingServerTypes::SurfaceData bad = good;
		c.spoil(bad);
		ErrorCapture capture;
		EXPECT_TRUE(server->mesh_create_arrays_from_surface_data(bad).is_empty());
		// Exactly one report: decoding stops at the first check that fails.
		EXPECT_EQ(capture.errors.size(), 1u);
	}
}

// ---- Mesh data.

TEST_F(SurfaceFormatTest, MeshDataFacesAreFannedAndBadIndicesRefused) {
	Geometry3D::MeshData data;
	data.vertices.push_back(Vector3(0, 0, 0));
	data.vertices.push_back(Vector3(1, 0, 0));
	data.vertices.push_back(Vector3(1, 1, 0));
	data.vertices.push_back(Vector3(0, 1, 0));
	Geometry3D::MeshData::Face quad;
	// The four corners lie in the plane z = 0, so the face's plane has its normal along z and
	// distance 0.
	quad.plane = Plane(Vector3(0, 0, 1), 0);
	quad.indices.push_back(0);
	quad.indices.push_back(1);
	quad.indices.push_back(2);
	quad.indices.push_back(3);
	data.faces.push_back(quad);
	server->mesh_add_surface_from_mesh_data(RID::from_uint64(9), data);
	ASSERT_NE(server->last_call_of("mesh_add_surface"), nullptr);

	// Drops the successful call, so that a mesh_add_surface found below could only come from the
	// bad face.
	server->calls.clear();
	// One past the last vertex, which has index 3. The face must be refused as a whole, with no
	// surface added from its valid corners.
	data.faces[0].indices[2] = 4;
	ErrorCapture capture;
	server->mesh_add_surface_from_mesh_data(RID::from_uint64(9), data);
	EXPECT_EQ(server->last_call_of("mesh_add_surface"), nullptr);
	EXPECT_EQ(capture.errors.size(), 1u);
	// A negative index is tried separately, since a check against the upper end alone would let it
	// through.
	data.faces[0].indices[2] = -1;
	server->mesh_add_surface_from_mesh_data(RID::from_uint64(9), data);
	EXPECT_EQ(server->last_call_of("mesh_add_surface"), nullptr);
}

} // namespace
