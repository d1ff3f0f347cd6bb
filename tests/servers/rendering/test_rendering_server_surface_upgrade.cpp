// The upgrade of mesh surfaces stored in the older interleaved layout: positions, normals and
// tangents moved to their current places, blend-shape blocks likewise, newer versions refused,
// and data whose stride does not match its format refused with the record left as it was.

#include "servers/rendering/rendering_server.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint64_t UPGRADE_VERSION_MASK = uint64_t(RSE::ARRAY_FLAG_FORMAT_VERSION_MASK) << RSE::ARRAY_FLAG_FORMAT_VERSION_SHIFT;

// p_count vertices of p_stride bytes, byte k of vertex j holding 16 * j + k + 1.
Vector<uint8_t> upgrade_interleaved(int p_count, int p_stride) {
	Vector<uint8_t> data;
	for (int j = 0; j < p_count; j++) {
		for (int k = 0; k < p_stride; k++) {
			data.push_back(uint8_t(32 * j + k + 1));
		}
	}
	return data;
}

RenderingServerTypes::SurfaceData upgrade_record(uint64_t p_format, int p_count, int p_stride) {
	RenderingServerTypes::SurfaceData sd;
	sd.format = p_format; // Version field 0: the older layout.
	sd.vertex_count = uint32_t(p_count);
	sd.vertex_data = upgrade_interleaved(p_count, p_stride);
	return sd;
}

constexpr uint64_t FULL = RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FORMAT_NORMAL | RSE::ARRAY_FORMAT_TANGENT;

TEST(RenderingServerSurfaceUpgrade, ElementsMoveToTheirCurrentPlaces) {
	RenderingServerTypes::SurfaceData sd = upgrade_record(FULL, 3, 20);
	const Vector<uint8_t> old = sd.vertex_data;
	RenderingServer::fix_surface_compatibility(sd);
	EXPECT_EQ(sd.format & UPGRADE_VERSION_MASK, uint64_t(RSE::ARRAY_FLAG_FORMAT_CURRENT_VERSION));
	ASSERT_EQ(sd.vertex_data.size(), 60);
	for (int j = 0; j < 3; j++) {
		for (int k = 0; k < 12; k++) {
			EXPECT_EQ(sd.vertex_data[j * 12 + k], old[j * 20 + k]); // Positions end at 0, 12, 24.
		}
		for (int k = 0; k < 4; k++) {
			EXPECT_EQ(sd.vertex_data[36 + j * 8 + k], old[j * 20 + 12 + k]); // Normals at 36, 44, 52.
			EXPECT_EQ(sd.vertex_data[40 + j * 8 + k], old[j * 20 + 16 + k]); // Tangents at 40, 48, 56.
		}
	}
}

TEST(RenderingServerSurfaceUpgrade, SimpleCasesOnlyChangeTheVersion) {
	struct Case {
		const char *what;
		RenderingServerTypes::SurfaceData record;
	};
	RenderingServerTypes::SurfaceData current = upgrade_record(FULL, 3, 20);
	current.format |= RSE::ARRAY_FLAG_FORMAT_CURRENT_VERSION;
	const Case cases[] = {
		{ "2D positions only", upgrade_record(RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FLAG_USE_2D_VERTICES, 4, 8) },
		{ "no vertex data", upgrade_record(FULL, 3, 0) },
		{ "already current", current },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RenderingServerTypes::SurfaceData sd = c.record;
		ErrorCapture capture;
		RenderingServer::fix_surface_compatibility(sd);
		EXPECT_TRUE(capture.errors.empty());
		EXPECT_EQ(sd.vertex_data, c.record.vertex_data);
		EXPECT_EQ(sd.format, (c.record.format & ~UPGRADE_VERSION_MASK) | RSE::ARRAY_FLAG_FORMAT_CURRENT_VERSION);
	}
}

TEST(RenderingServerSurfaceUpgrade, BlendShapeBlocksAreConvertedOneByOne) {
	RenderingServerTypes::SurfaceData sd = upgrade_record(FULL, 2, 20);
	const Vector<uint8_t> block = upgrade_interleaved(2, 20);
	sd.blend_shape_data = block;
	sd.blend_shape_data.append_array(block);
	RenderingServer::fix_surface_compatibility(sd);
	ASSERT_EQ(sd.blend_shape_data.size(), 80);
	EXPECT_EQ(sd.blend_shape_data.slice(0, 40), sd.vertex_data);
	EXPECT_EQ(sd.blend_shape_data.slice(40, 80), sd.vertex_data);
	EXPECT_EQ(sd.vertex_data[24], block[12]); // The first normal follows both positions.
}

TEST(RenderingServerSurfaceUpgrade, NewerVersionsAreRefused) {
	RenderingServerTypes::SurfaceData sd = upgrade_record(FULL, 3, 20);
	sd.format |= uint64_t(3) << RSE::ARRAY_FLAG_FORMAT_VERSION_SHIFT;
	const RenderingServerTypes::SurfaceData before = sd;
	ErrorCapture capture;
	RenderingServer::fix_surface_compatibility(sd);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"surface_version > RenderingServerEnums::ARRAY_FLAG_FORMAT_CURRENT_VERSION\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Cannot convert surface with version provided (3) to current version (1)");
	EXPECT_EQ(sd.format, before.format);
	EXPECT_EQ(sd.vertex_data, before.vertex_data);
}

TEST(RenderingServerSurfaceUpgrade, DataThatDoesNotFitItsFormatLeavesTheRecordAsItWas) {
	struct Case {
		const char *what;
		RenderingServerTypes::SurfaceData record;
	};
	// The stride says 24 bytes per vertex where the format has 20: refused before any copy.
	RenderingServerTypes::SurfaceData wide = upgrade_record(FULL, 3, 24);
	// Positions and normals only (16 bytes) in a buffer of 20-byte records.
	RenderingServerTypes::SurfaceData missing_tangent = upgrade_record(RSE::ARRAY_FORMAT_VERTEX | RSE::ARRAY_FORMAT_NORMAL, 3, 20);
	// Blend shapes whose size is not a whole number of blocks: the vertex buffer stays old too.
	RenderingServerTypes::SurfaceData partial_blocks = upgrade_record(FULL, 2, 20);
	partial_blocks.blend_shape_data = upgrade_interleaved(2, 30);
	const Case cases[] = {
		{ "stride wider than the format", wide },
		{ "stride of an element the format lacks", missing_tangent },
		{ "blend shapes of partial blocks", partial_blocks },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RenderingServerTypes::SurfaceData sd = c.record;
		ErrorCapture capture;
		RenderingServer::fix_surface_compatibility(sd);
		EXPECT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(sd.format, c.record.format);
		EXPECT_EQ(sd.vertex_data, c.record.vertex_data);
		EXPECT_EQ(sd.blend_shape_data, c.record.blend_shape_data);
	}
}

} // namespace
