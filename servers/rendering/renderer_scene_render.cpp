// RendererSceneRender: the camera record's single-view and two-eye forms, and the facade's one
// forwarder that converts its argument.
#include "servers/rendering/renderer_scene_render.h"

#include "core/errors/error_macros.h"
#include "core/templates/vector.h"
#include "servers/rendering/render_scene_buffers.h"

// Fills the per-render camera record, from one view as given or from two eyes joined into one
// enclosing frustum, and turns an untyped effect array into the RID list the compositor storage
// takes. Both camera forms leave the same layout: a main transform and projection, plus an offset
// and a projection per view, both relative to the main camera. With one view the offset is the
// identity and the view projection equals the main one. The two-eye form works on world-space
// frustum planes and converts to main-camera space near its end; a plane intersection that fails
// makes it return early.
void RendererSceneRender::CameraData::set_camera(const Transform3D &p_transform, const Projection &p_projection, bool p_is_orthogonal, bool p_vaspect, const Vector2 &p_taa_jitter, float p_taa_frame_count, uint32_t p_visible_layers) {
	view_count = 1;
	is_orthogonal = p_is_orthogonal;
	vaspect = p_vaspect;
	visible_layers = p_visible_layers;
	taa_jitter = p_taa_jitter;
	taa_frame_count = p_taa_frame_count;

	main_transform = p_transform;
	main_projection = p_projection;
	view_offset[0] = Transform3D();
	view_projection[0] = p_projection;
}

// Element 0 must be the left eye and element 1 the right, since the outer sides are taken as the
// left plane of the first and the right plane of the second. The TAA jitter and frame count keep
// what they held.
void RendererSceneRender::CameraData::set_multiview_camera(uint32_t p_view_count, const Transform3D *p_transforms, const Projection *p_projections, bool p_is_orthogonal, bool p_vaspect, uint32_t p_visible_layers) {
	// Checked before the first assignment, so a wrong view count leaves the record as it was.
	CHECK_FAIL_MSG(p_view_count != 2, "Incorrect view count for stereoscopic view");

	visible_layers = p_visible_layers;
	view_count = p_view_count;
	is_orthogonal = p_is_orthogonal;
	vaspect = p_vaspect;

	// The world-space planes of each eye, normals pointing out of the frustum.
	Vector<Plane> planes[2];
	for (uint32_t v = 0; v < 2; v++) {
		planes[v] = p_projections[v].get_projection_planes(p_transforms[v]);
	}

	// The combined camera looks along -z; z points back, between the outer side planes.
	const Vector3 z = (planes[0][Projection::PLANE_LEFT].normal + planes[1][Projection::PLANE_RIGHT].normal).normalized();
	// For two 90 degree eyes looking along -z the outer normals are (-1, 0, 1) and (1, 0, 1)
	// before scaling: their sum gives z = (0, 0, 1), their cross product y = (0, 1, 0), and x
	// follows as (1, 0, 0).
	Vector3 y = planes[0][Projection::PLANE_LEFT].normal.cross(planes[1][Projection::PLANE_RIGHT].normal).normalized();
	const Vector3 x = y.cross(z).normalized();
	y = z.cross(x).normalized();
	main_transform.basis.set_columns(x, y, z);

	// The apex: where the outer side planes meet on the horizon through the left eye.
	const Plane horizon(y, p_transforms[0].origin);
	// Such eyes at x = -0.03 and x = 0.03 give an apex 0.03 behind them, at (0, 0, 0.03).
	CHECK_FAIL_MSG(!horizon.intersect_3(planes[0][Projection::PLANE_LEFT], planes[1][Projection::PLANE_RIGHT], &main_transform.origin), "Can't determine camera origin");

	// Must follow the intersection above, which writes the origin.
	const Transform3D main_transform_inv = main_transform.inverse();

	// The far plane through the mean of the two far-plane centres.
	const Vector3 far_center = (planes[0][Projection::PLANE_FAR].normal * planes[0][Projection::PLANE_FAR].d + planes[1][Projection::PLANE_FAR].normal * planes[1][Projection::PLANE_FAR].d) * 0.5;
	const Plane far_plane(-z, far_center);

	// The far corners, each from the eye that reaches further out at that corner.
	Vector3 other;
	Vector3 top_left;
	CHECK_FAIL_MSG(!far_plane.intersect_3(planes[0][Projection::PLANE_LEFT], planes[0][Projection::PLANE_TOP], &top_left), "Can't determine left camera far/left/top vector");
	CHECK_FAIL_MSG(!far_plane.intersect_3(planes[1][Projection::PLANE_LEFT], planes[1][Projection::PLANE_TOP], &other), "Can't determine right camera far/left/top vector");
	if (y.dot(top_left) < y.dot(other)) {
		top_left = other;
	}
	Vector3 bottom_left;
	CHECK_FAIL_MSG(!far_plane.intersect_3(planes[0][Projection::PLANE_LEFT], planes[0][Projection::PLANE_BOTTOM], &bottom_left), "Can't determine left camera far/left/bottom vector");
	CHECK_FAIL_MSG(!far_plane.intersect_3(planes[1][Projection::PLANE_LEFT], planes[1][Projection::PLANE_BOTTOM], &other), "Can't determine right camera far/left/bottom vector");
	if (y.dot(other) < y.dot(bottom_left)) {
		bottom_left = other;
	}
	Vector3 top_right;
	CHECK_FAIL_MSG(!far_plane.intersect_3(planes[0][Projection::PLANE_RIGHT], planes[0][Projection::PLANE_TOP], &top_right), "Can't determine left camera far/right/top vector");
	CHECK_FAIL_MSG(!far_plane.intersect_3(planes[1][Projection::PLANE_RIGHT], planes[1][Projection::PLANE_TOP], &other), "Can't determine right camera far/right/top vector");
	if (y.dot(top_right) < y.dot(other)) {
		top_right = other;
	}
	Vector3 bottom_right;
	CHECK_FAIL_MSG(!far_plane.intersect_3(planes[0][Projection::PLANE_RIGHT], planes[0][Projection::PLANE_BOTTOM], &bottom_right), "Can't determine left camera far/right/bottom vector");
	CHECK_FAIL_MSG(!far_plane.intersect_3(planes[1][Projection::PLANE_RIGHT], planes[1][Projection::PLANE_BOTTOM], &other), "Can't determine right camera far/right/bottom vector");
	if (y.dot(other) < y.dot(bottom_right)) {
		bottom_right = other;
	}

	// Top and bottom planes through the apex; only their intersections are used.
	const Vector3 &apex = main_transform.origin;
	const Plane top((apex - top_right).cross(apex - top_left).normalized(), apex);
	// Built in the same order as the top plane, this one's normal points into the frustum; that
	// does no harm, as an intersection point does not depend on a normal's sign.
	const Plane bottom((apex - bottom_right).cross(apex - bottom_left).normalized(), apex);

	// The near plane through the eye furthest along the viewing direction.
	const Vector3 forward = -z;
	const Plane near_plane(forward, forward.dot(p_transforms[0].origin) > forward.dot(p_transforms[1].origin) ? p_transforms[0].origin : p_transforms[1].origin);

	Vector3 min_vec;
	CHECK_FAIL_MSG(!near_plane.intersect_3(bottom, planes[0][Projection::PLANE_LEFT], &min_vec), "Can't determine left camera near/left/bottom vector");
	CHECK_FAIL_MSG(!near_plane.intersect_3(bottom, planes[1][Projection::PLANE_LEFT], &other), "Can't determine right camera near/left/bottom vector");
	if (x.dot(other) < x.dot(min_vec)) {
		min_vec = other;
	}
	Vector3 max_vec;
	CHECK_FAIL_MSG(!near_plane.intersect_3(top, planes[0][Projection::PLANE_RIGHT], &max_vec), "Can't determine left camera near/right/top vector");
	CHECK_FAIL_MSG(!near_plane.intersect_3(top, planes[1][Projection::PLANE_RIGHT], &other), "Can't determine right camera near/right/top vector");
	if (x.dot(max_vec) < x.dot(other)) {
		max_vec = other;
	}

	const Vector3 local_min = main_transform_inv.xform(min_vec);
	const Vector3 local_max = main_transform_inv.xform(max_vec);
	// The apex lies behind both planes, so its signed distances are negative and are negated here.
	// In the example the near distance is 0.03, and eyes that see 100 units far give a far
	// distance of 100.03.
	const real_t z_near = -near_plane.distance_to(apex);
	const real_t z_far = -far_plane.distance_to(apex);
	main_projection.set_frustum(local_min.x, local_max.x, local_min.y, local_max.y, z_near, z_far);

	for (uint32_t v = 0; v < 2; v++) {
		view_offset[v] = main_transform_inv * p_transforms[v];
		// The inverse offset takes a point from main-camera space to the eye's space, then the
		// eye's own projection applies.
		view_projection[v] = p_projections[v] * Projection(view_offset[v].affine_inverse());
	}
}

Ref<RenderSceneBuffers> RendererSceneRender::render_buffers_create() {
	// While this stays null, RendererViewport asks again at each draw that needs 3D buffers.
	return Ref<RenderSceneBuffers>();
}

void RendererSceneRender::compositor_set_compositor_effects(RID p_compositor, const Array &p_effects) {
	Vector<RID> effects;
	for (int i = 0; i < p_effects.size(); i++) {
		// Each Variant converts to a RID here; an empty array hands over an empty list.
		effects.push_back(p_effects[i]);
	}
	compositor_storage.compositor_set_compositor_effects(p_compositor, effects);
}
