// Tests of the scene renderer's common base: the camera record (one view, two eyes, the failure
// cases) and the facade over the environment and compositor storages.
#include "servers/rendering/renderer_scene_render.h"

#include "core/io/image.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

namespace scene_render_test {

namespace RSE = RenderingServerEnums;

// The smallest renderer: the facade is what is tested.
class FacadeOnlyRender : public RendererSceneRender {
public:
	// The stubs only make the class concrete so that a test can build one. The facade test calls
	// none of them directly, so null, false and an empty array are enough.
	RenderGeometryInstance *geometry_instance_create(RID) override { return nullptr; }
	void geometry_instance_free(RenderGeometryInstance *) override {}
	bool free(RID) override { return false; }
	TypedArray<Image> bake_render_uv2(RID, const TypedArray<RID> &, const Size2i &) override { return TypedArray<Image>(); }
	void set_time(double, double) override {}
	void update() override {}
};

// The near and far planes are fixed, so two eyes built with the defaults have equal projections
// and differ only in their transforms.
Projection perspective(real_t p_fov = 60, real_t p_aspect = 1.5f) {
	Projection projection;
	projection.set_perspective(p_fov, p_aspect, 0.1f, 100.0f);
	return projection;
}

// A point through a projection, divided by w.
Vector3 project(const Projection &p_projection, const Vector3 &p_point) {
	// With w = 1 the translation part of the projection applies. After the division a visible
	// point lies in -1 … 1 on x and y. The point must not lie in the plane of the eye, where
	// clip.w is 0.
	const Vector4 clip = p_projection.xform(Vector4(p_point.x, p_point.y, p_point.z, 1));
	return Vector3(clip.x, clip.y, clip.z) / clip.w;
}

// An orthogonal box that perspective() cannot produce. A field preset to it and still equal to it
// after a call was not written by that call.
Projection marked_projection() {
	Projection projection;
	projection.set_orthogonal(-3, 3, -2, 2, 1, 50);
	return projection;
}

} // namespace scene_render_test

using namespace scene_render_test;

TEST(SceneRenderCameraData, SingleViewWritesEntryZeroOnly) {
	RendererSceneRender::CameraData camera;
	// Entry 1 is filled with values that no single-view call would compute, so the last two checks
	// can tell "left alone" from "reset to identity".
	const Transform3D marked(Basis::from_scale(Vector3(2, 2, 2)), Vector3(9, 9, 9));
	camera.view_offset[1] = marked;
	camera.view_projection[1] = marked_projection();
	const Transform3D transform(Basis(), Vector3(1, 2, 3));
	// The two neighbouring flags differ (false, then true), so the vaspect check also fails if
	// they are swapped on the way into the record.
	camera.set_camera(transform, perspective(), false, true, Vector2(0.25f, -0.25f), 7.0f, 0x5);
	EXPECT_EQ(camera.view_count, 1u);
	EXPECT_TRUE(camera.vaspect);
	EXPECT_EQ(camera.visible_layers, 0x5u);
	EXPECT_EQ(camera.taa_jitter, Vector2(0.25f, -0.25f));
	EXPECT_EQ(camera.taa_frame_count, 7.0f);
	EXPECT_EQ(camera.main_transform, transform);
	// With one view the eye is the main camera itself, hence an identity offset and a copy of the
	// main projection.
	EXPECT_EQ(camera.view_offset[0], Transform3D());
	EXPECT_EQ(camera.view_projection[0], camera.main_projection);
	EXPECT_EQ(camera.view_offset[1], marked);
	EXPECT_EQ(camera.view_projection[1], marked_projection());
}

TEST(SceneRenderCameraData, MultiviewRefusesOtherViewCounts) {
	RendererSceneRender::CameraData camera;
	// A valid single view first: the view count of 1 and the cleared orthogonal flag are the state
	// that the refused calls must leave in place.
	camera.set_camera(Transform3D(), perspective(), false, false);
	const Transform3D transforms[3];
	const Projection projections[3] = { perspective(), perspective(), perspective() };
	ErrorCapture capture;
	// The counts on either side of 2. The arrays hold three entries so that a count of 3 stays
	// within their bounds.
	for (uint32_t count : { 1u, 3u }) {
		// The orthogonal flag is passed as true, the opposite of the stored value, so a field
		// written before the count is checked would show up below.
		camera.set_multiview_camera(count, transforms, projections, true, true, 3);
		EXPECT_EQ(capture.last_error(), "Condition \"p_view_count != 2\" is true.");
		EXPECT_EQ(capture.errors.back().message, "Incorrect view count for stereoscopic view");
		EXPECT_EQ(camera.view_count, 1u);
		EXPECT_FALSE(camera.is_orthogonal);
	}
}

TEST(SceneRenderCameraData, SeparatedEyesShareOneFrustumBehindThem) {
	RendererSceneRender::CameraData camera;
	camera.taa_jitter = Vector2(1, 1);
	const Basis basis = Basis::from_euler(Vector3(0.1f, 0.4f, 0.0f));
	// Column 0 of the basis is the eyes' x axis in world space. The eyes are moved along it, 0.032
	// each way from the centre, so they stand 0.064 apart in a tilted frame.
	const Vector3 right = basis.get_column(0);
	const Vector3 center(2, 1, -3);
	const Transform3D transforms[2] = { Transform3D(basis, center - right * 0.032f), Transform3D(basis, center + right * 0.032f) };
	const Projection projections[2] = { perspective(), perspective() };
	ErrorCapture capture;
	camera.set_multiview_camera(2, transforms, projections, false, false, 0xFF);
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_EQ(camera.view_count, 2u);
	EXPECT_EQ(camera.taa_jitter, Vector2(1, 1)); // Untouched.
	EXPECT_TRUE(camera.main_transform.basis.is_equal_approx(basis));
	// The apex lies behind the eyes, on their mid-plane.
	const Vector3 apex_local = transforms[0].affine_inverse().xform(camera.main_transform.origin);
	// The dot product is the apex's sideways distance from the mid-plane. Depth and height do not
	// enter it.
	EXPECT_NEAR(right.dot(camera.main_transform.origin - center), 0.0f, 1e-4f);
	// Cameras look along -z, so positive z is behind the eye. Each side plane opens by tan 30° ×
	// 1.5 ≈ 0.866 per unit of depth, so the outer planes of eyes 0.032 off centre meet about 0.032
	// / 0.866 ≈ 0.037 behind them.
	EXPECT_GT(apex_local.z, 0.0f);
	// The eyes sit in front of the apex, mirrored in x.
	EXPECT_NEAR(camera.view_offset[0].origin.x, -camera.view_offset[1].origin.x, 1e-4f);
	EXPECT_NEAR(camera.view_offset[0].origin.z, camera.view_offset[1].origin.z, 1e-4f);
	EXPECT_LT(camera.view_offset[0].origin.z, 0.0f);
	EXPECT_TRUE(camera.view_offset[0].basis.is_equal_approx(Basis()));
	// Each view's projection maps main-space points like the eye's own projection maps world points.
	const Vector3 world_point = center + basis.xform(Vector3(0.3f, -0.2f, -5.0f));
	// The point is 5 units in front of the eyes, near the axis. Both paths must agree because a
	// view's projection has to undo its eye's offset from the main camera before it applies the
	// eye's own projection.
	for (int v = 0; v < 2; v++) {
		const Vector3 via_main = project(camera.view_projection[v], camera.main_transform.affine_inverse().xform(world_point));
		const Vector3 direct = project(projections[v], transforms[v].affine_inverse().xform(world_point));
		EXPECT_TRUE(via_main.is_equal_approx(direct));
	}
	// The combined frustum holds points that either eye sees.
	const Vector3 in_main = camera.main_transform.affine_inverse().xform(world_point);
	const Vector3 clip = project(camera.main_projection, in_main);
	EXPECT_LE(std::fabs(clip.x), 1.0f);
	EXPECT_LE(std::fabs(clip.y), 1.0f);
}

TEST(SceneRenderCameraData, IdenticalEyesKeepTheOldProjection) {
	RendererSceneRender::CameraData camera;
	camera.main_projection = marked_projection();
	// Both eyes share one place, so their outer planes meet at the eye itself and no space is left
	// between apex and eyes.
	const Transform3D eye(Basis(), Vector3(0, 1, 0));
	const Transform3D transforms[2] = { eye, eye };
	const Projection projections[2] = { perspective(), perspective() };
	ErrorCapture capture;
	camera.set_multiview_camera(2, transforms, projections, false, false);
	EXPECT_FALSE(capture.errors.empty()); // The off-centre frustum refuses the empty box.
	// Only the projection keeps its preset value. The transform and both offsets are still
	// written, as the next checks show.
	EXPECT_EQ(camera.main_projection, marked_projection());
	EXPECT_TRUE(camera.main_transform.origin.is_equal_approx(eye.origin));
	EXPECT_TRUE(camera.view_offset[0].is_equal_approx(Transform3D()));
	EXPECT_TRUE(camera.view_offset[1].is_equal_approx(Transform3D()));
}

TEST(SceneRenderCameraData, ParallelOuterPlanesHaveNoApex) {
	RendererSceneRender::CameraData camera;
	camera.main_projection = marked_projection();
	Projection ortho;
	// The side planes of an orthogonal box are parallel, so the left plane of one eye and the
	// right plane of the other never cross.
	ortho.set_orthogonal(-1, 1, -1, 1, 0.1f, 10);
	const Transform3D transforms[2] = { Transform3D(Basis(), Vector3(-0.1f, 0, 0)), Transform3D(Basis(), Vector3(0.1f, 0, 0)) };
	const Projection projections[2] = { ortho, ortho };
	ErrorCapture capture;
	camera.set_multiview_camera(2, transforms, projections, true, false);
	// ASSERT ends the test here if nothing was reported, since the next line indexes the first
	// error.
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors[0].message, "Can't determine camera origin");
	EXPECT_EQ(camera.main_projection, marked_projection());
	// This failure is no rollback: the flag and the view count are already stored when the origin
	// cannot be found. A wrong view count, by contrast, is refused before these fields change.
	EXPECT_TRUE(camera.is_orthogonal);
	EXPECT_EQ(camera.view_count, 2u);
}

TEST(SceneRenderFacade, ForwardsToTheEmbeddedStorages) {
	FacadeOnlyRender render;
	// Creation takes two steps: allocate hands out the RID and initialize builds the record behind
	// it.
	const RID env = render.environment_allocate();
	render.environment_initialize(env);
	const RID compositor = render.compositor_allocate();
	render.compositor_initialize(compositor);
	const RID effect = render.compositor_effect_allocate();
	render.compositor_effect_initialize(effect);

	EXPECT_TRUE(render.is_environment(env));
	// The crossed checks matter as much as the direct ones: a RID from one storage must not be
	// taken for a record of another.
	EXPECT_FALSE(render.is_compositor(env));
	EXPECT_FALSE(render.is_compositor_effect(env));
	EXPECT_TRUE(render.is_compositor(compositor));
	EXPECT_FALSE(render.is_compositor_effect(compositor));
	EXPECT_TRUE(render.is_compositor_effect(effect));
	EXPECT_FALSE(render.is_environment(effect));

	// Three different values, so the getter returning 3 proves that begin is the second of them.
	render.environment_set_fog_depth(env, 2.0f, 3.0f, 4.0f);
	EXPECT_FLOAT_EQ(render.environment_get_fog_depth_begin(env), 3.0f);
	render.environment_set_tonemap(env, RSE::ENV_TONE_MAPPER_REINHARD, 1.0f, 4.0f);
	// The setter's last argument, 4, comes back squared: 4 × 4 = 16.
	EXPECT_FLOAT_EQ(render.environment_get_tonemap_parameters(env, false, 1.0f).p0, 16.0f);

	const RID effect2 = render.compositor_effect_allocate();
	render.compositor_effect_initialize(effect2);
	Array effects;
	// The effect created last goes first in the list, so freeing it removes the front entry while
	// another one remains.
	effects.push_back(effect2);
	effects.push_back(effect);
	render.compositor_set_compositor_effects(compositor, effects);
	render.compositor_effect_free(effect2); // Leaves the list; the remaining order is kept.
	render.compositor_effect_free(effect);
	render.compositor_free(compositor);
	render.environment_free(env);
}
