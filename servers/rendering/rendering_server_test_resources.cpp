// RenderingServer's built-in test resources: the patterned test texture, the white texture (both
// made once and kept), the test cube and the sphere mesh. They are built from plain arrays through
// the server's own operations, so they work with whichever renderer is active.
#include "servers/rendering/rendering_server.h"

#include "core/variant/dictionary.h"

#include <cmath>
#include <cstring>

RID RenderingServer::get_test_texture() {
	if (test_texture.is_valid()) {
		return test_texture;
	}
	// A diagonal gradient with 2-pixel grid lines every 32 pixels whose channels swap roles.
	constexpr int size = 256;
	Vector<uint8_t> pixels;
	pixels.resize(size * size * 3);
	uint8_t *write = pixels.ptrw();
	for (int y = 0; y < size; y++) {
		for (int x = 0; x < size; x++) {
			const int base = 255 - (x + y) / 2;
			uint8_t *pixel = &write[(y * size + x) * 3];
			if ((x & 0x1E) != 0 && (y & 0x1E) != 0) {
				pixel[0] = uint8_t(base);
				pixel[1] = uint8_t(x);
				pixel[2] = uint8_t(y);
			} else {
				pixel[0] = uint8_t(y);
				pixel[1] = uint8_t(base);
				pixel[2] = uint8_t(x);
			}
		}
	}
	test_texture = texture_2d_create(Image::create_from_data(size, size, false, Image::FORMAT_RGB8, pixels));
	return test_texture;
}

RID RenderingServer::get_white_texture() {
	if (white_texture.is_valid()) {
		return white_texture;
	}
	Vector<uint8_t> pixels;
	pixels.resize(4 * 4 * 3);
	memset(pixels.ptrw(), 255, pixels.size());
	white_texture = texture_2d_create(Image::create_from_data(4, 4, false, Image::FORMAT_RGB8, pixels));
	return white_texture;
}

RID RenderingServer::build_test_cube() {
	PackedVector3Array vertices;
	PackedVector3Array normals;
	PackedFloat32Array tangents;
	PackedVector3Array uvs;
	static constexpr int corner_order[6] = { 0, 1, 2, 2, 3, 0 };
	static const Vector3 corner_uvs[4] = { Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0), Vector3(1, 0, 0) };

	for (int i = 0; i < 6; i++) {
		const int axis = i % 3;
		const real_t side = i < 3 ? 1 : -1;
		Vector3 corners[4];
		for (int j = 0; j < 4; j++) {
			const real_t b = real_t(1 - 2 * ((j >> 1) & 1));
			const real_t d = b * real_t(1 - 2 * (j & 1));
			const Vector3 base(1, b, d);
			// The base face (normal +x) turned onto axis i mod 3; the far faces mirrored and reversed.
			for (int m = 0; m < 3; m++) {
				if (i < 3) {
					corners[j][(i + m) % 3] = base[m];
				} else {
					corners[3 - j][(i + m) % 3] = -base[m];
				}
			}
		}
		Vector3 normal;
		normal[axis] = side;
		for (const int corner : corner_order) {
			vertices.push_back(corners[corner]);
			normals.push_back(normal);
			tangents.push_back(normal.y);
			tangents.push_back(normal.z);
			tangents.push_back(normal.x);
			tangents.push_back(1.0f);
			uvs.push_back(corner_uvs[corner]);
		}
	}

	const RID test_cube = mesh_create();
	PackedInt32Array indices;
	for (int i = 0; i < vertices.size(); i++) {
		indices.push_back(i);
	}
	Array arrays;
	arrays.resize(RSE::ARRAY_MAX);
	arrays[RSE::ARRAY_NORMAL] = normals;
	arrays[RSE::ARRAY_TANGENT] = tangents;
	arrays[RSE::ARRAY_TEX_UV] = uvs;
	arrays[RSE::ARRAY_VERTEX] = vertices;
	arrays[RSE::ARRAY_INDEX] = indices;
	mesh_add_surface_from_arrays(test_cube, RSE::PRIMITIVE_TRIANGLES, arrays, Array(), Dictionary(), 0);
	mesh_surface_set_material(test_cube, 0, test_cube_material);
	return test_cube;
}

RID RenderingServer::make_sphere_mesh(int p_lats, int p_lons, float p_radius) {
	// The vertex count in 64 bits: sizes from scripts must not wrap before they are checked.
	const int64_t vertex_count = int64_t(MAX(p_lats, 0)) * int64_t(MAX(p_lons, 0)) * 6;
	CHECK_FAIL_V_MSG(vertex_count > INT32_MAX, RID(), vformat("A sphere of %d latitudes and %d longitudes has more vertices than an array can hold.", p_lats, p_lons));

	PackedVector3Array vertices;
	PackedVector3Array normals;
	vertices.resize(vertex_count);
	normals.resize(vertex_count);
	Vector3 *vw = vertices.ptrw();
	Vector3 *nw = normals.ptrw();
	const double tau = 6.283185307179586;
	const double lat_step = tau / p_lats;
	const double lon_step = tau / p_lons;
	int64_t written = 0;
	for (int i = 1; i <= p_lats; i++) {
		// The latitudes run over a full turn, from -pi/2 to 3pi/2: the sphere is covered twice.
		const double lat0 = (i - 1) * lat_step - tau / 4;
		const double z0 = std::sin(lat0);
		const double zr0 = std::cos(lat0);
		const double lat1 = i * lat_step - tau / 4;
		const double z1 = std::sin(lat1);
		const double zr1 = std::cos(lat1);
		for (int j = p_lons; j >= 1; j--) {
			const double lng0 = (j - 1) * lon_step;
			const double x0 = std::cos(lng0);
			const double y0 = std::sin(lng0);
			const double lng1 = j * lon_step;
			const double x1 = std::cos(lng1);
			const double y1 = std::sin(lng1);
			const Vector3 points[4] = {
				Vector3(float(x1 * zr0), float(z0), float(y1 * zr0)),
				Vector3(float(x1 * zr1), float(z1), float(y1 * zr1)),
				Vector3(float(x0 * zr1), float(z1), float(y0 * zr1)),
				Vector3(float(x0 * zr0), float(z0), float(y0 * zr0)),
			};
			for (const int k : { 0, 1, 2, 2, 3, 0 }) {
				nw[written] = points[k];
				vw[written] = points[k] * p_radius;
				written++;
			}
		}
	}

	const RID mesh = mesh_create();
	Array arrays;
	arrays.resize(RSE::ARRAY_MAX);
	arrays[RSE::ARRAY_VERTEX] = vertices;
	arrays[RSE::ARRAY_NORMAL] = normals;
	mesh_add_surface_from_arrays(mesh, RSE::PRIMITIVE_TRIANGLES, arrays, Array(), Dictionary(), 0);
	return mesh;
}
