// The combined stereo camera checked against an independent construction with Eigen: each eye's
// frustum planes are read off its projection matrix as Eigen hyperplanes and moved by the eye's
// transform, and the apex, the far corners, the near plane and the off-centre frustum are built
// from them with Eigen's own plane arithmetic and a 3x3 solve for every three-plane meeting point.
#include "servers/rendering/renderer_scene_render.h"

#include "tests/error_capture.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <optional>

namespace camera_data_eigen_reference {

using Plane3 = Eigen::Hyperplane<float, 3>;
using Vec3 = Eigen::Vector3f;

Eigen::Matrix4f to_eigen(const Projection &p_projection) {
	Eigen::Matrix4f m;
	for (int column = 0; column < 4; column++) {
		for (int row = 0; row < 4; row++) {
			m(row, column) = p_projection.columns[column][row];
		}
	}
	return m;
}

Eigen::Affine3f to_eigen(const Transform3D &p_transform) {
	Eigen::Affine3f t = Eigen::Affine3f::Identity();
	for (int column = 0; column < 3; column++) {
		const Vector3 axis = p_transform.basis.get_column(column);
		t.linear().col(column) = Vec3(axis.x, axis.y, axis.z);
	}
	t.translation() = Vec3(p_transform.origin.x, p_transform.origin.y, p_transform.origin.z);
	return t;
}

// The outward planes of a clip-space frustum (-w <= x, y, z <= w), in the order near, far, left,
// top, right, bottom, placed in the world by the eye's transform.
std::array<Plane3, 6> eye_planes(const Projection &p_projection, const Transform3D &p_transform) {
	const Eigen::Matrix4f m = to_eigen(p_projection);
	const Eigen::RowVector4f r0 = m.row(0), r1 = m.row(1), r2 = m.row(2), r3 = m.row(3);
	// Inside means (row3 +- rowK) . p >= 0; the outward plane is the negation.
	const Eigen::RowVector4f inside[6] = { r3 + r2, r3 - r2, r3 + r0, r3 - r1, r3 - r0, r3 + r1 };
	std::array<Plane3, 6> planes;
	const Eigen::Affine3f placement = to_eigen(p_transform);
	for (int k = 0; k < 6; k++) {
		Plane3 plane;
		plane.coeffs() = -inside[k].transpose();
		plane.normalize();
		plane.transform(placement, Eigen::Affine);
		planes[k] = plane;
	}
	return planes;
}

enum { NEAR, FAR, LEFT, TOP, RIGHT, BOTTOM };

std::optional<Vec3> meet(const Plane3 &p_a, const Plane3 &p_b, const Plane3 &p_c) {
	Eigen::Matrix3f normals;
	normals << p_a.normal().transpose(), p_b.normal().transpose(), p_c.normal().transpose();
	const Eigen::FullPivLU<Eigen::Matrix3f> lu(normals);
	if (!lu.isInvertible()) {
		return std::nullopt;
	}
	return lu.solve(Vec3(-p_a.offset(), -p_b.offset(), -p_c.offset()));
}

struct Combined {
	Eigen::Affine3f main;
	Eigen::Matrix4f projection;
};

// The combined camera, built step by step from the two eyes.
std::optional<Combined> combine(const Transform3D p_eyes[2], const Projection p_projections[2]) {
	const std::array<Plane3, 6> planes[2] = { eye_planes(p_projections[0], p_eyes[0]), eye_planes(p_projections[1], p_eyes[1]) };
	const Vec3 z = (planes[0][LEFT].normal() + planes[1][RIGHT].normal()).normalized();
	Vec3 y = planes[0][LEFT].normal().cross(planes[1][RIGHT].normal()).normalized();
	const Vec3 x = y.cross(z).normalized();
	y = z.cross(x).normalized();

	Combined result;
	result.main = Eigen::Affine3f::Identity();
	result.main.linear() << x, y, z;
	const Vec3 eye0 = to_eigen(p_eyes[0]).translation();
	const Vec3 eye1 = to_eigen(p_eyes[1]).translation();
	const std::optional<Vec3> apex = meet(Plane3(y, eye0), planes[0][LEFT], planes[1][RIGHT]);
	if (!apex) {
		return std::nullopt;
	}
	result.main.translation() = *apex;

	const Vec3 far_center = 0.5f * (planes[0][FAR].normal() * -planes[0][FAR].offset() + planes[1][FAR].normal() * -planes[1][FAR].offset());
	const Plane3 far_plane(-z, far_center);
	// Each far corner from the eye whose corner reaches further up (or down) the combined y axis.
	auto corner = [&](int p_side, int p_edge, bool p_upper) -> std::optional<Vec3> {
		const std::optional<Vec3> a = meet(far_plane, planes[0][p_side], planes[0][p_edge]);
		const std::optional<Vec3> b = meet(far_plane, planes[1][p_side], planes[1][p_edge]);
		if (!a || !b) {
			return std::nullopt;
		}
		const bool replace = p_upper ? b->dot(y) > a->dot(y) : b->dot(y) < a->dot(y);
		return replace ? b : a;
	};
	const std::optional<Vec3> top_left = corner(LEFT, TOP, true), bottom_left = corner(LEFT, BOTTOM, false);
	const std::optional<Vec3> top_right = corner(RIGHT, TOP, true), bottom_right = corner(RIGHT, BOTTOM, false);
	if (!top_left || !bottom_left || !top_right || !bottom_right) {
		return std::nullopt;
	}
	const Vec3 origin = *apex;
	const Plane3 top(((origin - *top_right).cross(origin - *top_left)).normalized(), origin);
	const Plane3 bottom(((origin - *bottom_right).cross(origin - *bottom_left)).normalized(), origin);
	const Plane3 near_plane(-z, (-z).dot(eye0) > (-z).dot(eye1) ? eye0 : eye1);

	std::optional<Vec3> min_point = meet(near_plane, bottom, planes[0][LEFT]);
	const std::optional<Vec3> other_min = meet(near_plane, bottom, planes[1][LEFT]);
	std::optional<Vec3> max_point = meet(near_plane, top, planes[0][RIGHT]);
	const std::optional<Vec3> other_max = meet(near_plane, top, planes[1][RIGHT]);
	if (!min_point || !other_min || !max_point || !other_max) {
		return std::nullopt;
	}
	if (other_min->dot(x) < min_point->dot(x)) {
		min_point = other_min;
	}
	if (other_max->dot(x) > max_point->dot(x)) {
		max_point = other_max;
	}
	const Eigen::Affine3f inverse = result.main.inverse();
	const Vec3 local_min = inverse * *min_point;
	const Vec3 local_max = inverse * *max_point;
	const float z_near = -near_plane.signedDistance(origin);
	const float z_far = -far_plane.signedDistance(origin);

	// The off-centre frustum matrix.
	const float l = local_min.x(), r = local_max.x(), b = local_min.y(), t = local_max.y();
	Eigen::Matrix4f f = Eigen::Matrix4f::Zero();
	f(0, 0) = 2 * z_near / (r - l);
	f(0, 2) = (r + l) / (r - l);
	f(1, 1) = 2 * z_near / (t - b);
	f(1, 2) = (t + b) / (t - b);
	f(2, 2) = -(z_far + z_near) / (z_far - z_near);
	f(2, 3) = -2 * z_far * z_near / (z_far - z_near);
	f(3, 2) = -1;
	result.projection = f;
	return result;
}

Projection eye_projection(float p_left, float p_right, float p_bottom, float p_top) {
	Projection projection;
	projection.set_frustum(p_left, p_right, p_bottom, p_top, 0.05f, 80.0f);
	return projection;
}

struct StereoCase {
	const char *name;
	Vector3 euler; // The head's orientation.
	float half_ipd; // Each eye's distance from the head centre along the head's x axis.
	float toe_in; // Each eye turned inwards by this yaw, in radians.
	float outer, inner, bottom, top; // Near-plane extents at 0.05, outer side first.
};

const StereoCase stereo_cases[] = {
	{ "symmetric eyes looking ahead", Vector3(), 0.032f, 0.0f, 0.04f, 0.04f, -0.03f, 0.03f },
	{ "head turned and tilted", Vector3(0.3f, -0.7f, 0.2f), 0.032f, 0.0f, 0.04f, 0.04f, -0.03f, 0.03f },
	{ "headset-style off-centre eyes", Vector3(-0.1f, 0.5f, 0.0f), 0.031f, 0.0f, 0.055f, 0.04f, -0.05f, 0.045f },
	{ "eyes turned inwards", Vector3(0.0f, 0.2f, -0.1f), 0.035f, 0.05f, 0.045f, 0.045f, -0.035f, 0.035f },
	{ "wide separation", Vector3(0.05f, 1.2f, 0.0f), 0.3f, 0.0f, 0.05f, 0.02f, -0.04f, 0.03f },
};

} // namespace camera_data_eigen_reference

using namespace camera_data_eigen_reference;

TEST(SceneRenderCameraDataEigen, CombinedCameraMatchesTheEigenConstruction) {
	for (const StereoCase &c : stereo_cases) {
		SCOPED_TRACE(c.name);
		const Basis head = Basis::from_euler(c.euler);
		const Vector3 centre(1.5f, 1.7f, -4.0f);
		const Vector3 right = head.get_column(0);
		const Transform3D eyes[2] = {
			Transform3D(head * Basis(Vector3(0, 1, 0), -c.toe_in), centre - right * c.half_ipd),
			Transform3D(head * Basis(Vector3(0, 1, 0), c.toe_in), centre + right * c.half_ipd),
		};
		// The left eye's outer side is its left; the right eye's is its right.
		const Projection projections[2] = {
			eye_projection(-c.outer, c.inner, c.bottom, c.top),
			eye_projection(-c.inner, c.outer, c.bottom, c.top),
		};
		const std::optional<Combined> expected = combine(eyes, projections);
		ASSERT_TRUE(expected.has_value());

		RendererSceneRender::CameraData camera;
		ErrorCapture capture;
		camera.set_multiview_camera(2, eyes, projections, false, false, 1);
		EXPECT_TRUE(capture.errors.empty());

		for (int column = 0; column < 3; column++) {
			const Vector3 axis = camera.main_transform.basis.get_column(column);
			const Vec3 reference = expected->main.linear().col(column);
			EXPECT_NEAR(axis.x, reference.x(), 1e-4f) << "axis " << column;
			EXPECT_NEAR(axis.y, reference.y(), 1e-4f) << "axis " << column;
			EXPECT_NEAR(axis.z, reference.z(), 1e-4f) << "axis " << column;
		}
		const Vec3 origin = expected->main.translation();
		EXPECT_NEAR(camera.main_transform.origin.x, origin.x(), 2e-4f);
		EXPECT_NEAR(camera.main_transform.origin.y, origin.y(), 2e-4f);
		EXPECT_NEAR(camera.main_transform.origin.z, origin.z(), 2e-4f);

		const Eigen::Matrix4f actual = to_eigen(camera.main_projection);
		for (int row = 0; row < 4; row++) {
			for (int column = 0; column < 4; column++) {
				const float want = expected->projection(row, column);
				EXPECT_NEAR(actual(row, column), want, 1e-3f * std::max(1.0f, std::fabs(want))) << "element (" << row << ", " << column << ")";
			}
		}
	}
}
