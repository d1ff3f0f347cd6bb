// The rendering server's built-in test resources: the patterned test texture and the white
// texture (made once), the test cube's surface and the sphere mesh, whose sizes from scripts are
// checked in 64 bits before anything is allocated.

#include "servers/rendering/rendering_server.h"
#include "tests/servers/rendering/recording_server_test.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Keeps the image of the last texture created.
class ImageKeepingServer : public RecordingRenderingServer {
public:
	// Null until the first texture is created. The reference keeps the pixels readable after the
	// creating call has returned, and each later creation replaces it.
	Ref<Image> last_image;
	RID texture_2d_create(const Ref<Image> &p_image) override {
		last_image = p_image;
		return RecordingRenderingServer::texture_2d_create(p_image);
	}
};

// The base fixture's set-up runs before the server exists and its teardown after the server is
// gone, so nothing the server owns is still alive when the base does its final work.
class TestResourcesTest : public ObjectLeakCheckTest {
protected:
	ImageKeepingServer *server = nullptr;
	// Runs once, before the first test of the suite, because class registration is global and not
	// tied to one server.
	static void SetUpTestSuite() {
		ClassDB::register_abstract_class<RenderingServer>();
	}
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		server = memnew(ImageKeepingServer);
	}
	void TearDown() override {
		// The server goes first, and its reference to the last image with it. In the other order
		// both would still be alive during the base teardown.
		memdelete(server);
		ObjectLeakCheckTest::TearDown();
	}
	// The surface of the last mesh_add_surface call, as arrays.
	Array last_surface_arrays() {
		// The second recorded argument is the surface as a dictionary. Turning it back into
		// surface data and decoding that lets the tests check what was really packed into the
		// mesh.
		const RecordingRenderingServer::Call *call = server->last_call_of("mesh_add_surface");
		EXPECT_NE(call, nullptr);
		// EXPECT_NE only records a failure and goes on, and ASSERT_NE cannot be used in a function
		// that returns a value, so the null case needs its own way out.
		if (!call) {
			return Array();
		}
		return server->mesh_create_arrays_from_surface_data(RenderingServer::_dict_to_surf(call->args[1]));
	}
};

TEST_F(TestResourcesTest, TestTexturePixelsAndCaching) {
	const RID texture = server->get_test_texture();
	ASSERT_TRUE(server->last_image.is_valid());
	const Ref<Image> image = server->last_image;
	EXPECT_EQ(image->get_width(), 256);
	EXPECT_EQ(image->get_height(), 256);
	EXPECT_EQ(image->get_format(), Image::FORMAT_RGB8);
	EXPECT_FALSE(image->has_mipmaps());
	struct Pixel {
		int x, y, r, g, b;
	};
	// One channel of each row is 255 - (x + y) / 2, rounded down: for 31, 40 it is 255 - 35 = 220.
	// The last three rows hold it in red, with x in green and y in blue. The first two, whose x is
	// a multiple of 32, hold it in green, with y in red and x in blue.
	const Pixel pixels[] = { { 0, 0, 0, 255, 0 }, { 32, 5, 5, 237, 32 }, { 2, 2, 253, 2, 2 }, { 31, 40, 220, 31, 40 }, { 255, 255, 0, 255, 255 } };
	const Vector<uint8_t> data = image->get_data();
	for (const Pixel &p : pixels) {
		// Rows follow one another with three bytes a pixel, so pixel 31, 40 starts at byte (40 *
		// 256 + 31) * 3 = 30813.
		const int at = (p.y * 256 + p.x) * 3;
		EXPECT_EQ(data[at], p.r) << p.x << "," << p.y;
		EXPECT_EQ(data[at + 1], p.g) << p.x << "," << p.y;
		EXPECT_EQ(data[at + 2], p.b) << p.x << "," << p.y;
	}
	// The second request must give the same RID, and the creation count below shows that no new
	// texture was made for it.
	EXPECT_EQ(server->get_test_texture(), texture);
	EXPECT_EQ(server->count_calls("texture_2d_create"), 1);
}

TEST_F(TestResourcesTest, WhiteTextureIsFourByFourWhiteAndMadeOnce) {
	const RID texture = server->get_white_texture();
	const Ref<Image> image = server->last_image;
	ASSERT_TRUE(image.is_valid());
	EXPECT_EQ(image->get_width(), 4);
	EXPECT_EQ(image->get_height(), 4);
	const Vector<uint8_t> data = image->get_data();
	// 4 * 4 pixels of three bytes make 48, which leaves no room for an alpha channel or mipmaps.
	// The check also stops an empty buffer from passing the loop below unread.
	ASSERT_EQ(data.size(), 48);
	for (uint8_t byte : data) {
		EXPECT_EQ(byte, 255);
	}
	EXPECT_EQ(server->get_white_texture(), texture);
	EXPECT_EQ(server->count_calls("texture_2d_create"), 1);
}

TEST_F(TestResourcesTest, TestCubeHasSixFacesOfTwoTriangles) {
	server->build_test_cube();
	const Array arrays = last_surface_arrays();
	ASSERT_EQ(arrays.size(), RSE::ARRAY_MAX);
	const PackedVector3Array positions = arrays[RSE::ARRAY_VERTEX];
	const PackedVector3Array normals = arrays[RSE::ARRAY_NORMAL];
	const PackedFloat32Array tangents = arrays[RSE::ARRAY_TANGENT];
	const PackedVector2Array uvs = arrays[RSE::ARRAY_TEX_UV];
	const PackedInt32Array indices = arrays[RSE::ARRAY_INDEX];
	// Six faces of two triangles with three vertices each: corners are repeated, not shared. The
	// size checks are fatal because the loop below indexes these arrays.
	ASSERT_EQ(positions.size(), 36);
	ASSERT_EQ(tangents.size(), 144);
	ASSERT_EQ(indices.size(), 36);
	// The faces' normals and corners 0 to 3, in order.
	const Vector3 face_normals[6] = { Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(-1, 0, 0), Vector3(0, -1, 0), Vector3(0, 0, -1) };
	const Vector3 corners[6][4] = {
		{ Vector3(1, 1, 1), Vector3(1, 1, -1), Vector3(1, -1, -1), Vector3(1, -1, 1) },
		{ Vector3(1, 1, 1), Vector3(-1, 1, 1), Vector3(-1, 1, -1), Vector3(1, 1, -1) },
		{ Vector3(1, 1, 1), Vector3(1, -1, 1), Vector3(-1, -1, 1), Vector3(-1, 1, 1) },
		{ Vector3(-1, 1, -1), Vector3(-1, 1, 1), Vector3(-1, -1, 1), Vector3(-1, -1, -1) },
		{ Vector3(-1, -1, 1), Vector3(1, -1, 1), Vector3(1, -1, -1), Vector3(-1, -1, -1) },
		{ Vector3(1, -1, -1), Vector3(1, 1, -1), Vector3(-1, 1, -1), Vector3(-1, -1, -1) },
	};
	// Triangles 0-1-2 and 2-3-0 share the diagonal from corner 0 to corner 2, so the first and
	// last vertices of a face are the same point.
	const int order[6] = { 0, 1, 2, 2, 3, 0 };
	const Vector2 corner_uvs[4] = { Vector2(0, 0), Vector2(0, 1), Vector2(1, 1), Vector2(1, 0) };
	for (int f = 0; f < 6; f++) {
		for (int k = 0; k < 6; k++) {
			const int v = f * 6 + k;
			// Positions go through a 12-byte float store: exact.
			EXPECT_EQ(positions[v], corners[f][order[k]]) << f << " " << k;
			// The direction is compared with a tolerance of a little under one degree, so a normal
			// that lost some precision when packed still passes.
			EXPECT_GT(normals[v].dot(face_normals[f]), 0.9999f) << v;
			EXPECT_EQ(uvs[v], corner_uvs[order[k]]) << v;
			// The fourth float of a tangent is the sign that gives the binormal its direction. It
			// is the same on each face.
			EXPECT_EQ(tangents[v * 4 + 3], 1.0f) << v;
			EXPECT_EQ(indices[v], v);
		}
	}
}

TEST_F(TestResourcesTest, SphereCoversItsLatitudesTwice) {
	server->make_sphere_mesh(2, 4, 1.0f);
	const Array arrays = last_surface_arrays();
	const PackedVector3Array positions = arrays[RSE::ARRAY_VERTEX];
	// 2 latitudes * 4 longitudes * 6 vertices for the two triangles of each patch.
	ASSERT_EQ(positions.size(), 48);
	EXPECT_TRUE(arrays[RSE::ARRAY_INDEX].get_type() == Variant::NIL);
	// i = 1, j = 4: lat0 = -pi/2, lat1 = pi/2, lng0 = 3 pi/2, lng1 = 2 pi.
	const double tau = 6.283185307179586;
	// One latitude step is tau / 2 here, so the first band alone runs from pole to pole and two
	// bands make a full turn.
	const double lat0 = -tau / 4;
	const double lat1 = tau / 2 - tau / 4;
	const double lng0 = 3 * tau / 4;
	const double lng1 = tau;
	const Vector3 p0(float(std::cos(lng1) * std::cos(lat0)), float(std::sin(lat0)), float(std::sin(lng1) * std::cos(lat0)));
	const Vector3 p1(float(std::cos(lng1) * std::cos(lat1)), float(std::sin(lat1)), float(std::sin(lng1) * std::cos(lat1)));
	const Vector3 p2(float(std::cos(lng0) * std::cos(lat1)), float(std::sin(lat1)), float(std::sin(lng0) * std::cos(lat1)));
	const Vector3 p3(float(std::cos(lng0) * std::cos(lat0)), float(std::sin(lat0)), float(std::sin(lng0) * std::cos(lat0)));
	const Vector3 expected[6] = { p0, p1, p2, p2, p3, p0 };
	// The cosine of a quarter turn is tiny but not zero in floating point, so the corners land
	// next to the poles (0, -1, 0) and (0, 1, 0) and need an approximate comparison.
	for (int k = 0; k < 6; k++) {
		EXPECT_TRUE(positions[k].is_equal_approx(expected[k])) << k << " " << String(positions[k]).utf8().get_data();
	}
}

TEST_F(TestResourcesTest, SphereSizesAreCheckedBeforeAnythingIsMade) {
	ErrorCapture capture;
	// 6 x 100000 x 100000 vertices wrap a 32-bit count; in 64 bits they are refused.
	EXPECT_FALSE(server->make_sphere_mesh(100000, 100000, 1.0f).is_valid());
	// The refusal has to come before the mesh is created, or a mesh nobody holds would be left
	// behind. The true count is 60,000,000,000, which would wrap to 4,165,425,152 in 32 unsigned
	// bits.
	EXPECT_EQ(server->count_calls("mesh_create"), 0);
	// Counted before the next call, so that errors reported for the empty mesh cannot enter the
	// number.
	ASSERT_EQ(capture.errors.size(), 1u);
	// No latitudes: an empty mesh, whose surface the builder refuses.
	EXPECT_TRUE(server->make_sphere_mesh(0, 4, 1.0f).is_valid());
	// The count runs over the whole test, so zero covers both the refused sphere and the empty
	// one.
	EXPECT_EQ(server->count_calls("mesh_add_surface"), 0);
}

} // namespace
