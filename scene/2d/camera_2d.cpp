// Camera2D: registration with the viewport through its camera groups, the current-camera hand
// over, the scroll update that sets the viewport's canvas transform, and the camera transform
// with drag margins, limits, smoothing, zoom and offset.

#include "scene/2d/camera_2d.h"

#include "core/config/engine.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "scene/main/node_internal.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"

#include <cmath>

namespace {

// Turns a node's position, rotation and zoom into the canvas transform of a viewport. On tree
// entry the camera finds its viewport and joins groups named after it; a group call then settles
// which member holds the viewport's camera slot. Process, physics and transform notifications lead
// to _update_scroll, which does nothing for a camera that is not current. It obtains the matrix
// from get_camera_transform, which also advances the drag target, the smoothed position and the
// screen rotation, so an extra call is an extra smoothing step. With physics interpolation the
// matrix is recorded per physics tick and blended between ticks.
constexpr real_t CAMERA_TAU = 6.2831855f;

} // namespace

Camera2D::Camera2D() {
	// _notification relies on NOTIFICATION_TRANSFORM_CHANGED to follow the node at once when
	// smoothing is off.
	set_notify_transform(true);
	hide_clip_children = true;
}

Camera2D::~Camera2D() {}

// ---- Viewport and groups.

bool Camera2D::_custom_viewport_gone() const {
	// True only when a custom viewport was set and has been freed since; a camera that never had
	// one has an invalid id and gives false.
	return custom_viewport_id.is_valid() && !ObjectDB::get_instance(custom_viewport_id);
}

Viewport *Camera2D::_get_working_viewport() const {
	// The viewport is kept as an id and looked up on each use, so a freed viewport gives null here
	// instead of a dangling pointer.
	return ObjectDB::get_instance<Viewport>(viewport_id);
}

Node *Camera2D::get_custom_viewport() const {
	return ObjectDB::get_instance<Viewport>(custom_viewport_id);
}

// Records the viewport and derives both group names from it and from canvas, so canvas has to be
// set before the call. A viewport whose RID id is 7 gives "__cameras_7"; a null viewport gives id
// 0. make_current addresses camera_group, so joining has to come before it.
void Camera2D::_join_groups(Viewport *p_viewport) {
	viewport_id = p_viewport ? p_viewport->get_instance_id() : ObjectID();
	const int64_t viewport_rid_id = p_viewport ? int64_t(p_viewport->get_viewport_rid().get_id()) : 0;
	camera_group = StringName("__cameras_" + itos(viewport_rid_id));
	canvas_camera_group = StringName("__cameras_c" + itos(int64_t(canvas.get_id())));
	add_to_group(camera_group);
	add_to_group(canvas_camera_group);
}

// The names stay set after leaving: clear_current and set_custom_viewport still pass camera_group
// to the viewport, to choose a successor among the remaining members.
void Camera2D::_leave_groups() {
	if (!camera_group.is_empty()) {
		remove_from_group(camera_group);
	}
	if (!canvas_camera_group.is_empty()) {
		remove_from_group(canvas_camera_group);
	}
}

Size2 Camera2D::_get_camera_screen_size() const {
	Viewport *viewport = _get_working_viewport();
	CHECK_NULL_V(viewport, Size2());
	return viewport->get_visible_rect().size;
}

// ---- Current camera.

bool Camera2D::is_current() const {
	// The viewport's slot is the only record of who is current; the camera keeps no flag of its
	// own.
	Viewport *viewport = _get_working_viewport();
	if (!viewport || _custom_viewport_gone()) {
		return false;
	}
	return viewport->get_camera_2d() == this;
}

void Camera2D::make_current() {
	// A disabled camera, or one outside the tree, cannot become current; callers such as
	// set_enabled set the flag first.
	CHECK_FAIL(!enabled || !is_inside_tree());
	Variant which = this;
	const Variant *args[1] = { &which };
	// The call goes to the whole group, so the new camera claims the slot and the former one
	// notices its loss in the same pass.
	get_tree()->call_group_flagsp(SceneTree::GROUP_CALL_DEFAULT, camera_group, SCENE_NAME("_make_current"), args, 1);
	// While the exit flag is still set, the claim is also made directly. If the group call has
	// already reached this camera, the repetition just sets the same slot again.
	if (left_tree_this_frame) {
		_make_current(this);
	}
	_update_scroll();
	_update_internal_processing();
}

// Runs on each camera the group call reaches, with p_which as the chosen one.
void Camera2D::_make_current(Object *p_which) {
	Viewport *viewport = _get_working_viewport();
	if (!is_inside_tree() || !viewport || _custom_viewport_gone()) {
		return;
	}
	queue_redraw();
	// Read from the viewport at this moment, which makes the order of the calls harmless: if the
	// new camera has already claimed the slot, the old one sees that it no longer holds it and
	// does not overwrite the claim with null.
	const bool was_current = viewport->get_camera_2d() == this;
	const bool becomes_current = p_which == this;
	if (becomes_current) {
		viewport->_camera_2d_set(this);
	} else if (was_current) {
		viewport->_camera_2d_set(nullptr);
	}
	// Only a gain or a loss changes the processing flags; the other members keep theirs.
	if (becomes_current != was_current) {
		_update_internal_processing();
	}
}

// Leaves the choice of a successor to the viewport, which picks from the group. It needs
// viewport_id and camera_group to be still set, so tree exit calls it before forgetting the
// viewport.
void Camera2D::clear_current() {
	CHECK_FAIL(!is_current());
	Viewport *viewport = _get_working_viewport();
	// When the viewport is itself outside the tree, no successor is chosen.
	if (!viewport || !viewport->is_inside_tree()) {
		return;
	}
	if (!_custom_viewport_gone()) {
		viewport->_camera_2d_pick_from_group(camera_group);
	}
	_update_internal_processing();
}

void Camera2D::set_enabled(bool p_enabled) {
	if (enabled == p_enabled) {
		return;
	}
	enabled = p_enabled;
	// Outside the tree only the flag is stored; tree entry reads it when deciding whether to claim
	// the slot.
	if (!is_inside_tree()) {
		return;
	}
	Viewport *viewport = _get_working_viewport();
	// Enabling takes an empty slot but never displaces a camera that is already current.
	if (enabled && viewport && !viewport->get_camera_2d() && !_custom_viewport_gone()) {
		make_current();
	} else if (!enabled && is_current()) {
		clear_current();
	}
}

void Camera2D::set_custom_viewport(Node *p_viewport) {
	CHECK_NULL(p_viewport);
	if (p_viewport == get_custom_viewport()) {
		return;
	}
	// A camera that is current in its old viewport hands the role on there before it moves, so
	// that viewport never keeps a record of a camera that now works elsewhere. It leaves its
	// groups first, so the viewport's choice cannot fall on it again.
	const bool was_current = is_inside_tree() && is_current();
	Viewport *old_viewport = _get_working_viewport();
	if (is_inside_tree()) {
		_leave_groups();
	}
	if (was_current && old_viewport) {
		old_viewport->_camera_2d_pick_from_group(camera_group);
		_update_internal_processing();
	}
	// A node that is not a Viewport clears the custom choice, and the camera falls back to the
	// viewport it lives in. Outside the tree only the id is kept, and tree entry joins the groups.
	Viewport *custom = Object::down_cast<Viewport>(p_viewport);
	custom_viewport_id = custom ? custom->get_instance_id() : ObjectID();
	if (is_inside_tree()) {
		_join_groups(custom ? custom : get_viewport());
	}
}

void Camera2D::_update_internal_processing() {
	// An interpolated camera needs both callbacks while it is current: the physics tick records a
	// transform and the process frame blends the last two. Otherwise exactly one callback runs,
	// chosen by process_callback.
	if (is_physics_interpolated_and_enabled()) {
		const bool current = is_current();
		set_process_internal(current);
		set_physics_process_internal(current);
	} else if (process_callback == CAMERA2D_PROCESS_IDLE) {
		set_process_internal(true);
		set_physics_process_internal(false);
	} else {
		set_process_internal(false);
		set_physics_process_internal(true);
	}
}

void Camera2D::_advance_interpolation_frame() {
	const uint64_t frame = Engine::get_singleton()->get_physics_frames();
	// Only the first call in a physics frame shifts the pair. Both the tick and a transform change
	// can call this in one frame, and a second shift would make both transforms equal and lose the
	// motion. It has to run before current_transform is overwritten.
	if (frame != uint64_t(last_physics_frame)) {
		previous_transform = current_transform;
		last_physics_frame = uint32_t(frame);
	}
}

// ---- Notifications.

void Camera2D::_notification(int p_notification) {
	switch (p_notification) {
		case NOTIFICATION_ENTER_TREE: {
			CHECK_FAIL(!is_inside_tree());
			Viewport *viewport = ObjectDB::get_instance<Viewport>(custom_viewport_id);
			if (!viewport) {
				// A custom viewport freed meanwhile is forgotten: the camera works in its own
				// viewport again instead of counting as never current there.
				custom_viewport_id = ObjectID();
				viewport = get_viewport();
			}
			// Fetched before joining because the second group name contains its id.
			canvas = get_canvas();
			_join_groups(viewport);
			// Several cameras may enter one viewport; the first enabled one takes the empty slot
			// and later ones leave it alone.
			if (enabled && viewport && !viewport->get_camera_2d()) {
				make_current();
			}
			_update_internal_processing();
			// Makes the next computed transform start at the node's position instead of easing in
			// from where the camera was before. A camera that is not current keeps the flag until
			// its transform is first computed.
			snap_on_next_update = true;
			_update_scroll();
			// Both ends of the blend start equal, so the first frames do not slide in from an old
			// transform.
			if (is_physics_interpolated_and_enabled()) {
				current_transform = get_camera_transform();
				previous_transform = current_transform;
			}
			accepting_interpolation_resets = true;
		} break;
		case NOTIFICATION_EXIT_TREE: {
			// Read first, since is_current needs viewport_id, which is cleared below. The groups
			// are left before clear_current so that the viewport cannot pick this camera as its
			// own successor.
			const bool was_current = is_current();
			_leave_groups();
			if (was_current) {
				clear_current();
			}
			viewport_id = ObjectID();
			left_tree_this_frame = true;
			accepting_interpolation_resets = false;
			// The flag outlives this notification until the deferred call runs, so a camera that
			// re-enters before then takes the direct path in make_current.
			callable_mp(this, &Camera2D::_clear_left_tree_flag).call_deferred();
		} break;
		case NOTIFICATION_PAUSED:
		case 9003: {
			if (is_physics_interpolated_and_enabled()) {
				_update_scroll();
			}
		} break;
		case NOTIFICATION_INTERNAL_PROCESS: {
			_update_scroll();
		} break;
		case NOTIFICATION_INTERNAL_PHYSICS_PROCESS: {
			if (is_physics_interpolated_and_enabled()) {
				// The tick only records a transform; the canvas itself is set by the process
				// notification, which blends the recorded pair.
				_advance_interpolation_frame();
				current_transform = get_camera_transform();
			} else {
				_update_scroll();
			}
		} break;
		case NOTIFICATION_TRANSFORM_CHANGED: {
			// With smoothing on, updating here would add a smoothing step for each move, so the
			// camera waits for its regular callback.
			if (!position_smoothing_enabled && !is_physics_interpolated_and_enabled()) {
				_update_scroll();
			}
			if (is_physics_interpolated_and_enabled()) {
				_advance_interpolation_frame();
				// A move made outside a physics frame is not recorded here; the next tick picks it
				// up.
				if (Engine::get_singleton()->is_in_physics_frame()) {
					current_transform = get_camera_transform();
				}
			}
		} break;
		case NOTIFICATION_RESET_PHYSICS_INTERPOLATION: {
			// True only between tree entry and tree exit. Making both transforms equal lets a
			// teleported camera jump instead of gliding from its old place.
			if (accepting_interpolation_resets) {
				current_transform = get_camera_transform();
				previous_transform = current_transform;
				_update_internal_processing();
			}
		} break;
	}
}

// ---- The scroll update.

void Camera2D::_update_scroll() {
	Viewport *viewport = _get_working_viewport();
	// This early return is what makes it harmless for setters and callbacks to run on cameras that
	// are not current.
	if (!is_inside_tree() || !viewport || !is_current()) {
		return;
	}
	CHECK_FAIL_AS(_custom_viewport_gone(), "custom_viewport && !ObjectDB::get_instance(custom_viewport_id)");
	const Size2 screen_size = _get_camera_screen_size();
	Transform2D xform;
	if (is_physics_interpolated_and_enabled()) {
		// The fraction says how far the frame lies between two ticks: at 0.25 the result is a
		// quarter of the way from the previous transform to the current one.
		xform = previous_transform.interpolate_with(current_transform, real_t(Engine::get_singleton()->get_physics_interpolation_fraction()));
		// The canvas transform maps world to screen, so its inverse applied to the middle of the
		// screen gives the world point shown there. It is worked out again because the value left
		// by get_camera_transform belongs to the tick, not to the blended frame.
		screen_center = xform.affine_inverse().xform(screen_size * 0.5);
	} else {
		xform = get_camera_transform();
	}
	viewport->set_canvas_transform(xform);

	const Vector2 screen_offset = anchor_mode == ANCHOR_MODE_DRAG_CENTER ? screen_size * 0.5 : Vector2();
	// The centre less half the unzoomed screen: with an 800x600 screen centred on (1000, 500) this
	// is (600, 200).
	const Vector2 adjusted = screen_center - screen_size * 0.5;
	Variant args_values[3] = { xform, screen_offset, adjusted };
	const Variant *args[3] = { &args_values[0], &args_values[1], &args_values[2] };
	// Sent after the viewport has its new transform, so receivers that query the viewport see the
	// same state as the arguments.
	get_tree()->call_group_flagsp(SceneTree::GROUP_CALL_DEFAULT, camera_group, SCENE_NAME("_camera_moved"), args, 3);
}

void Camera2D::_update_scroll_keeping_smoothing() {
	// An update advances the smoothed position by one step. Setters use this variant so that
	// changing a property several times in a frame does not speed the camera along.
	const Vector2 kept = smoothed_position;
	_update_scroll();
	smoothed_position = kept;
}

// ---- The camera transform.

Transform2D Camera2D::get_camera_transform() {
	// Not a plain getter: it moves the target, applies limits and smoothing, and stores the
	// rotation and the screen centre. The steps are the target, limits on the target, position
	// smoothing, rotation, limits on the view corner, offset, and last the matrix.
	if (!get_tree()) {
		return Transform2D();
	}
	CHECK_FAIL_V_AS(_custom_viewport_gone(), "custom_viewport && !ObjectDB::get_instance(custom_viewport_id)", Transform2D());

	const Size2 screen_size = _get_camera_screen_size();
	const real_t w = screen_size.x;
	const real_t h = screen_size.y;
	// World units per screen pixel: at zoom 2 this is 0.5, so an 800 pixel screen shows 400 units.
	const real_t zx = inverse_zoom.x;
	const real_t zy = inverse_zoom.y;
	const Vector2 p = get_global_position();
	const real_t l_left = real_t(limits[SIDE_LEFT]);
	const real_t l_top = real_t(limits[SIDE_TOP]);
	const real_t l_right = real_t(limits[SIDE_RIGHT]);
	const real_t l_bottom = real_t(limits[SIDE_BOTTOM]);
	Vector2 result;

	// A snap skips the drag margins and both smoothing stages for position; the limits on the
	// corner further down can still move the view.
	if (snap_on_next_update) {
		target_position = p;
		smoothed_position = p;
		result = p;
		snap_on_next_update = false;
	} else {
		Vector2 screen_offset;
		if (anchor_mode == ANCHOR_MODE_DRAG_CENTER) {
			// Without dragging, or once after the offset was changed, the target is set straight
			// from the node. With a width of 800, a left margin of 0.2 and an offset of 0.5 it
			// lies 800 * 0.5 * 0.2 * 0.5 = 40 units to the right of it.
			if (!drag_horizontal_enabled || horizontal_offset_pending) {
				const double m = drag_horizontal_offset < 0 ? drag_margins[SIDE_RIGHT] : drag_margins[SIDE_LEFT];
				target_position.x = real_t(double(p.x) + double(w) * 0.5 * m * double(drag_horizontal_offset));
				horizontal_offset_pending = false;
			} else {
				// Dragging moves the target only as far as needed to stay within the margins. Here
				// low is the upper bound and high the lower one. With width 800, zoom 1 and both
				// margins 0.2, the bounds are 80 either side of the node: if the node goes from 0
				// to 100, a target at 0 moves to 20.
				const real_t low = real_t(double(p.x) + double(w) * 0.5 * double(zx) * double(drag_margins[SIDE_LEFT]));
				const real_t high = real_t(double(p.x) - double(w) * 0.5 * double(zx) * double(drag_margins[SIDE_RIGHT]));
				target_position.x = MAX(MIN(target_position.x, low), high);
			}
			// The vertical axis has its own switch and pending flag, so one axis can drag while
			// the other follows directly. The top margin gives the bound below the node and the
			// bottom margin the one above it, as y grows downwards.
			if (!drag_vertical_enabled || vertical_offset_pending) {
				const double m = drag_vertical_offset < 0 ? drag_margins[SIDE_BOTTOM] : drag_margins[SIDE_TOP];
				target_position.y = real_t(double(p.y) + double(h) * 0.5 * m * double(drag_vertical_offset));
				vertical_offset_pending = false;
			} else {
				const real_t low = real_t(double(p.y) + double(h) * 0.5 * double(zy) * double(drag_margins[SIDE_TOP]));
				const real_t high = real_t(double(p.y) - double(h) * 0.5 * double(zy) * double(drag_margins[SIDE_BOTTOM]));
				target_position.y = MAX(MIN(target_position.y, low), high);
			}
			// Half the visible area in world units, the distance from the view's centre to its top
			// left corner.
			screen_offset = Vector2(w * 0.5f * zx, h * 0.5f * zy);
		} else if (anchor_mode == ANCHOR_MODE_FIXED_TOP_LEFT) {
			target_position = p;
		}

		// Limits applied to the target before smoothing let the camera ease to a stop at the edge
		// instead of being cut off there.
		if (limit_enabled && limit_smoothing_enabled) {
			const real_t x0 = target_position.x - screen_offset.x;
			const real_t width = w * zx;
			if (l_left > l_right - width) {
				// A view wider than the limits is centred over them. With limits 0 and 600, width
				// 800 and x0 = 50, the target moves by -(100 + 50), which puts the left edge at
				// -100 and the right one at 700.
				target_position.x -= ((width - l_right) - l_left) / 2 + x0;
			} else if (x0 < l_left) {
				// The difference is negative here, so subtracting it moves the view right until
				// its left edge meets the limit.
				target_position.x -= x0 - l_left;
			} else if (x0 + width > l_right) {
				target_position.x -= (x0 + width) - l_right;
			}
			const real_t y0 = target_position.y - screen_offset.y;
			const real_t height = h * zy;
			if (l_top > l_bottom - height) {
				target_position.y -= ((height - l_bottom) - l_top) / 2 + y0;
			} else if (y0 < l_top) {
				target_position.y -= y0 - l_top;
			} else if (y0 + height > l_bottom) {
				target_position.y -= (y0 + height) - l_bottom;
			}
		}

		if (position_smoothing_enabled) {
			// The delta has to match the callback that computes the transform; with interpolation
			// on that is the physics tick, whatever process_callback says.
			const bool physics_delta = process_callback == CAMERA2D_PROCESS_PHYSICS || is_physics_interpolated_and_enabled();
			const double delta = physics_delta ? get_physics_process_delta_time() : get_process_delta_time();
			const real_t c = real_t(delta) * position_smoothing_speed;
			// Covers the fraction c of the remaining distance. With speed 6 and a delta of 1/60 s,
			// c is 0.1, so a target 50 units away brings the camera 5 units closer. A speed of 0
			// holds it still.
			result = (target_position - smoothed_position) * c + smoothed_position;
		} else {
			result = target_position;
		}
		// Kept up to date with smoothing off as well, so switching it on later starts from the
		// present position.
		smoothed_position = result;
	}

	// Computed again because the snap branch never sets the inner variable of the same name.
	Vector2 screen_offset = anchor_mode == ANCHOR_MODE_DRAG_CENTER ? Vector2(w * 0.5f * zx, h * 0.5f * zy) : Vector2();
	if (!ignore_rotation) {
		if (rotation_smoothing_enabled) {
			const double delta = process_callback == CAMERA2D_PROCESS_PHYSICS ? get_physics_process_delta_time() : get_process_delta_time();
			const real_t weight = rotation_smoothing_speed * real_t(delta);
			// Takes the shorter way round. For a difference of 3/4 turn, d is 4.71; twice that,
			// reduced by a full turn, is 3.14, and less d this gives -1.57, a quarter turn back.
			// Without it the camera would swing the long way when the angle wraps.
			const real_t d = std::fmod(get_global_rotation() - screen_rotation, CAMERA_TAU);
			screen_rotation += (std::fmod(2 * d, CAMERA_TAU) - d) * weight;
		} else {
			screen_rotation = get_global_rotation();
		}
		// The distance to the corner turns with the view, so the followed point stays in the
		// middle of the screen at any angle.
		screen_offset = screen_offset.rotated(screen_rotation);
	}

	Vector2 corner = result - screen_offset;
	// Skipped only when position and limit smoothing are both on, since the target was then
	// limited already. A hard clamp here would undo the easing at the edge.
	if (limit_enabled && (!position_smoothing_enabled || !limit_smoothing_enabled)) {
		// The corner opposite through the followed point, so ex and ey are the extent of the view.
		// With limits 0 and 1000, ex = 400 and a corner at 700, the far side is at 1100 and the
		// corner moves back to 600.
		const Vector2 far_corner = corner + 2 * (result - corner);
		const real_t ex = far_corner.x - corner.x;
		const real_t ey = far_corner.y - corner.y;
		if (l_left > l_right - ex) {
			// A view larger than the limits is centred over them, as in the smoothed case.
			corner.x = (l_left + l_right - ex) / 2;
		} else if (l_left > corner.x) {
			corner.x = l_left;
		} else if (far_corner.x > l_right) {
			corner.x = l_right - ex;
		}
		if (l_top > l_bottom - ey) {
			corner.y = (l_top + l_bottom - ey) / 2;
		} else if (l_top > corner.y) {
			corner.y = l_top;
		} else if (far_corner.y > l_bottom) {
			corner.y = l_bottom - ey;
		}
	}
	// Added after the limits, so an offset, for instance a screen shake, can show what lies beyond
	// them.
	corner += offset;

	// Built as the map from screen to world: pixels are scaled by the inverse zoom, turned, and
	// placed at the corner.
	Transform2D xform;
	xform.scale_basis(inverse_zoom);
	if (!ignore_rotation) {
		xform.set_rotation(screen_rotation);
	}
	xform.set_origin(corner);
	// Taken from the finished matrix, so the reported centre includes limits, rotation and offset.
	screen_center = xform.xform(Vector2(w * 0.5f, h * 0.5f));
	// The viewport needs the opposite direction, world to screen.
	return xform.affine_inverse();
}

// Puts the target back in place relative to the node at once, where dragging would leave it
// anywhere inside the margins. The smoothed position is not reset, so a smoothed camera still
// eases towards the new target.
void Camera2D::align() {
	CHECK_FAIL_AS(_custom_viewport_gone(), "custom_viewport && !ObjectDB::get_instance(custom_viewport_id)");
	const Size2 screen_size = _get_camera_screen_size();
	const Vector2 p = get_global_position();
	if (anchor_mode == ANCHOR_MODE_DRAG_CENTER) {
		const double mx = drag_horizontal_offset < 0 ? drag_margins[SIDE_RIGHT] : drag_margins[SIDE_LEFT];
		const double my = drag_vertical_offset < 0 ? drag_margins[SIDE_TOP] : drag_margins[SIDE_BOTTOM];
		target_position.x = real_t(double(p.x) + double(screen_size.x) * 0.5 * mx * double(drag_horizontal_offset));
		target_position.y = real_t(double(p.y) + double(screen_size.y) * 0.5 * my * double(drag_vertical_offset));
	} else if (anchor_mode == ANCHOR_MODE_FIXED_TOP_LEFT) {
		target_position = p;
	}
	_update_scroll();
}

void Camera2D::reset_smoothing() {
	// The update comes first so that target_position is fresh when it is copied. The canvas shows
	// the result at the next update, not in this call.
	_update_scroll();
	smoothed_position = target_position;
}

// ---- Property setters.

void Camera2D::set_offset(const Vector2 &p_offset) {
	if (offset == p_offset) {
		return;
	}
	offset = p_offset;
	_update_scroll_keeping_smoothing();
}

// Uses the plain update, so with smoothing on this counts as one more step, unlike the setters
// that preserve the smoothed position.
void Camera2D::set_anchor_mode(AnchorMode p_mode) {
	if (anchor_mode == p_mode) {
		return;
	}
	anchor_mode = p_mode;
	_update_scroll();
}

void Camera2D::set_ignore_rotation(bool p_ignore) {
	if (ignore_rotation == p_ignore) {
		return;
	}
	ignore_rotation = p_ignore;
	if (ignore_rotation) {
		// A later return to smoothed rotation then starts from 0 rather than from an old angle.
		screen_rotation = 0;
	}
	_update_scroll_keeping_smoothing();
}

void Camera2D::set_process_callback(Camera2DProcessCallback p_mode) {
	if (process_callback == p_mode) {
		return;
	}
	process_callback = p_mode;
	_update_internal_processing();
}

void Camera2D::set_limit_enabled(bool p_enabled) {
	if (limit_enabled == p_enabled) {
		return;
	}
	limit_enabled = p_enabled;
	_update_scroll();
}

void Camera2D::set_limit_smoothing_enabled(bool p_enabled) {
	if (limit_smoothing_enabled == p_enabled) {
		return;
	}
	limit_smoothing_enabled = p_enabled;
	_update_scroll();
}

void Camera2D::set_limit(Side p_side, int p_limit) {
	CHECK_INDEX((int)p_side, 4);
	if (limits[p_side] == p_limit) {
		return;
	}
	limits[p_side] = p_limit;
	_update_scroll_keeping_smoothing();
}

int Camera2D::get_limit(Side p_side) const {
	CHECK_INDEX_V((int)p_side, 4, 0);
	return limits[p_side];
}

// Turns position and size into four edges: position (10, 20) with size (100, 50) gives left 10,
// top 20, right 110 and bottom 70. Each edge goes through set_limit, so the view may update
// between them with partly new limits.
void Camera2D::_set_limit_rect(const Rect2i &p_rect) {
	set_limit(SIDE_LEFT, p_rect.position.x);
	set_limit(SIDE_TOP, p_rect.position.y);
	set_limit(SIDE_RIGHT, p_rect.position.x + p_rect.size.x);
	set_limit(SIDE_BOTTOM, p_rect.position.y + p_rect.size.y);
}

void Camera2D::set_drag_horizontal_offset(real_t p_offset) {
	if (drag_horizontal_offset == p_offset) {
		return;
	}
	drag_horizontal_offset = p_offset;
	// Lets the new offset take effect once even when dragging is on; get_camera_transform clears
	// the flag and dragging resumes from there. A camera that is not current keeps the flag until
	// its transform is computed.
	horizontal_offset_pending = true;
	_update_scroll_keeping_smoothing();
}

void Camera2D::set_drag_vertical_offset(real_t p_offset) {
	if (drag_vertical_offset == p_offset) {
		return;
	}
	drag_vertical_offset = p_offset;
	vertical_offset_pending = true;
	_update_scroll_keeping_smoothing();
}

void Camera2D::set_drag_margin(Side p_side, real_t p_margin) {
	CHECK_INDEX((int)p_side, 4);
	if (drag_margins[p_side] == p_margin) {
		return;
	}
	drag_margins[p_side] = p_margin;
	// No scroll update here: the new margin acts at the next computed transform.
	queue_redraw();
}

real_t Camera2D::get_drag_margin(Side p_side) const {
	CHECK_INDEX_V((int)p_side, 4, 0.0);
	return drag_margins[p_side];
}

void Camera2D::set_zoom(const Vector2 &p_zoom) {
	// A factor near zero is refused and the old zoom kept, since the inverse below would overflow
	// or be infinite. Only the size is tested, so negative factors, which mirror the view, pass.
	if (std::abs(p_zoom.x) < MIN_ZOOM || std::abs(p_zoom.y) < MIN_ZOOM) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"Math::is_zero_approx(p_zoom.x) || Math::is_zero_approx(p_zoom.y)\" is true.", "Zoom level must be different from 0 (can be negative).");
		return;
	}
	zoom = p_zoom;
	// Kept in step with zoom here, because get_camera_transform reads only the inverse.
	inverse_zoom = Vector2(1.0f / zoom.x, 1.0f / zoom.y);
	_update_scroll_keeping_smoothing();
}

void Camera2D::set_position_smoothing_speed(real_t p_speed) {
	// A negative speed would drive the camera away from its target, so it is raised to 0, which
	// stops the following.
	const real_t speed = MAX(real_t(0), p_speed);
	if (position_smoothing_speed == speed) {
		return;
	}
	position_smoothing_speed = speed;
	_update_internal_processing();
}

void Camera2D::set_rotation_smoothing_speed(real_t p_speed) {
	const real_t speed = MAX(real_t(0), p_speed);
	if (rotation_smoothing_speed == speed) {
		return;
	}
	rotation_smoothing_speed = speed;
	_update_internal_processing();
}

void Camera2D::set_position_smoothing_enabled(bool p_enabled) {
	// Takes effect at the next computed transform, without an update of its own.
	position_smoothing_enabled = p_enabled;
}

void Camera2D::set_rotation_smoothing_enabled(bool p_enabled) {
	rotation_smoothing_enabled = p_enabled;
}

// ---- Script interface.

void Camera2D::_bind_methods() {
	// Methods are registered first, and the properties below refer to them by name, so a renamed
	// binding has to change in both places.
	ClassDB::bind_method("set_offset", &Camera2D::set_offset);
	ClassDB::bind_method("get_offset", &Camera2D::get_offset);
	ClassDB::bind_method("set_anchor_mode", &Camera2D::set_anchor_mode);
	ClassDB::bind_method("get_anchor_mode", &Camera2D::get_anchor_mode);
	ClassDB::bind_method("set_ignore_rotation", &Camera2D::set_ignore_rotation);
	ClassDB::bind_method("is_ignoring_rotation", &Camera2D::is_ignoring_rotation);
	ClassDB::bind_method("_update_scroll", &Camera2D::_update_scroll);
	ClassDB::bind_method("set_process_callback", &Camera2D::set_process_callback);
	ClassDB::bind_method("get_process_callback", &Camera2D::get_process_callback);
	ClassDB::bind_method("set_enabled", &Camera2D::set_enabled);
	ClassDB::bind_method("is_enabled", &Camera2D::is_enabled);
	ClassDB::bind_method("make_current", &Camera2D::make_current);
	ClassDB::bind_method("is_current", &Camera2D::is_current);
	// Bound although internal, since make_current reaches it by name through a group call.
	ClassDB::bind_method("_make_current", &Camera2D::_make_current);
	ClassDB::bind_method("set_limit_enabled", &Camera2D::set_limit_enabled);
	ClassDB::bind_method("is_limit_enabled", &Camera2D::is_limit_enabled);
	ClassDB::bind_method("set_limit", &Camera2D::set_limit);
	ClassDB::bind_method("get_limit", &Camera2D::get_limit);
	ClassDB::bind_method("_set_limit_rect", &Camera2D::_set_limit_rect);
	ClassDB::bind_method("set_limit_smoothing_enabled", &Camera2D::set_limit_smoothing_enabled);
	ClassDB::bind_method("is_limit_smoothing_enabled", &Camera2D::is_limit_smoothing_enabled);
	ClassDB::bind_method("set_drag_vertical_enabled", &Camera2D::set_drag_vertical_enabled);
	ClassDB::bind_method("is_drag_vertical_enabled", &Camera2D::is_drag_vertical_enabled);
	ClassDB::bind_method("set_drag_horizontal_enabled", &Camera2D::set_drag_horizontal_enabled);
	ClassDB::bind_method("is_drag_horizontal_enabled", &Camera2D::is_drag_horizontal_enabled);
	ClassDB::bind_method("set_drag_vertical_offset", &Camera2D::set_drag_vertical_offset);
	ClassDB::bind_method("get_drag_vertical_offset", &Camera2D::get_drag_vertical_offset);
	ClassDB::bind_method("set_drag_horizontal_offset", &Camera2D::set_drag_horizontal_offset);
	ClassDB::bind_method("get_drag_horizontal_offset", &Camera2D::get_drag_horizontal_offset);
	ClassDB::bind_method("set_drag_margin", &Camera2D::set_drag_margin);
	ClassDB::bind_method("get_drag_margin", &Camera2D::get_drag_margin);
	ClassDB::bind_method("get_target_position", &Camera2D::get_target_position);
	ClassDB::bind_method("get_screen_center_position", &Camera2D::get_screen_center_position);
	ClassDB::bind_method("get_screen_rotation", &Camera2D::get_screen_rotation);
	ClassDB::bind_method("set_zoom", &Camera2D::set_zoom);
	ClassDB::bind_method("get_zoom", &Camera2D::get_zoom);
	ClassDB::bind_method("set_custom_viewport", &Camera2D::set_custom_viewport);
	ClassDB::bind_method("get_custom_viewport", &Camera2D::get_custom_viewport);
	ClassDB::bind_method("set_position_smoothing_speed", &Camera2D::set_position_smoothing_speed);
	ClassDB::bind_method("get_position_smoothing_speed", &Camera2D::get_position_smoothing_speed);
	ClassDB::bind_method("set_position_smoothing_enabled", &Camera2D::set_position_smoothing_enabled);
	ClassDB::bind_method("is_position_smoothing_enabled", &Camera2D::is_position_smoothing_enabled);
	ClassDB::bind_method("set_rotation_smoothing_enabled", &Camera2D::set_rotation_smoothing_enabled);
	ClassDB::bind_method("is_rotation_smoothing_enabled", &Camera2D::is_rotation_smoothing_enabled);
	ClassDB::bind_method("set_rotation_smoothing_speed", &Camera2D::set_rotation_smoothing_speed);
	ClassDB::bind_method("get_rotation_smoothing_speed", &Camera2D::get_rotation_smoothing_speed);
	ClassDB::bind_method("force_update_scroll", &Camera2D::force_update_scroll);
	ClassDB::bind_method("reset_smoothing", &Camera2D::reset_smoothing);
	ClassDB::bind_method("align", &Camera2D::align);
	ClassDB::bind_method("set_screen_drawing_enabled", &Camera2D::set_screen_drawing_enabled);
	ClassDB::bind_method("is_screen_drawing_enabled", &Camera2D::is_screen_drawing_enabled);
	ClassDB::bind_method("set_limit_drawing_enabled", &Camera2D::set_limit_drawing_enabled);
	ClassDB::bind_method("is_limit_drawing_enabled", &Camera2D::is_limit_drawing_enabled);
	ClassDB::bind_method("set_margin_drawing_enabled", &Camera2D::set_margin_drawing_enabled);
	ClassDB::bind_method("is_margin_drawing_enabled", &Camera2D::is_margin_drawing_enabled);

	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "offset", PROPERTY_HINT_NONE, "suffix:px"), "set_offset", "get_offset");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "anchor_mode", PROPERTY_HINT_ENUM, "Fixed Top Left,Drag Center"), "set_anchor_mode", "get_anchor_mode");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "ignore_rotation"), "set_ignore_rotation", "is_ignoring_rotation");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "enabled"), "set_enabled", "is_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "zoom", PROPERTY_HINT_LINK), "set_zoom", "get_zoom");
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "custom_viewport", PROPERTY_HINT_RESOURCE_TYPE, "Viewport", PROPERTY_USAGE_NONE), "set_custom_viewport", "get_custom_viewport");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "process_callback", PROPERTY_HINT_ENUM, "Physics,Idle"), "set_process_callback", "get_process_callback");

	ClassDB::add_property_group(cls, "Limit", "limit_");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "limit_enabled", PROPERTY_HINT_GROUP_ENABLE), "set_limit_enabled", "is_limit_enabled");
	// The four limits share one setter and getter; the last argument is the side passed to them as
	// the index. The drag margins below work the same way.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "limit_left", PROPERTY_HINT_NONE, "suffix:px"), "set_limit", "get_limit", SIDE_LEFT);
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "limit_top", PROPERTY_HINT_NONE, "suffix:px"), "set_limit", "get_limit", SIDE_TOP);
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "limit_right", PROPERTY_HINT_NONE, "suffix:px"), "set_limit", "get_limit", SIDE_RIGHT);
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "limit_bottom", PROPERTY_HINT_NONE, "suffix:px"), "set_limit", "get_limit", SIDE_BOTTOM);
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "limit_smoothed"), "set_limit_smoothing_enabled", "is_limit_smoothing_enabled");

	ClassDB::add_property_group(cls, "Position Smoothing", "position_smoothing_");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "position_smoothing_enabled", PROPERTY_HINT_GROUP_ENABLE), "set_position_smoothing_enabled", "is_position_smoothing_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "position_smoothing_speed", PROPERTY_HINT_NONE, "suffix:px/s"), "set_position_smoothing_speed", "get_position_smoothing_speed");

	ClassDB::add_property_group(cls, "Rotation Smoothing", "rotation_smoothing_");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "rotation_smoothing_enabled", PROPERTY_HINT_GROUP_ENABLE), "set_rotation_smoothing_enabled", "is_rotation_smoothing_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "rotation_smoothing_speed"), "set_rotation_smoothing_speed", "get_rotation_smoothing_speed");

	ClassDB::add_property_group(cls, "Drag", "drag_");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "drag_horizontal_enabled"), "set_drag_horizontal_enabled", "is_drag_horizontal_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "drag_vertical_enabled"), "set_drag_vertical_enabled", "is_drag_vertical_enabled");
	// The range only guides the editor's input; the setter stores values outside -1 to 1 as they
	// are. The margins' ranges are hints of the same kind.
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "drag_horizontal_offset", PROPERTY_HINT_RANGE, "-1,1,0.01"), "set_drag_horizontal_offset", "get_drag_horizontal_offset");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "drag_vertical_offset", PROPERTY_HINT_RANGE, "-1,1,0.01"), "set_drag_vertical_offset", "get_drag_vertical_offset");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "drag_left_margin", PROPERTY_HINT_RANGE, "0,1,0.01"), "set_drag_margin", "get_drag_margin", SIDE_LEFT);
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "drag_top_margin", PROPERTY_HINT_RANGE, "0,1,0.01"), "set_drag_margin", "get_drag_margin", SIDE_TOP);
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "drag_right_margin", PROPERTY_HINT_RANGE, "0,1,0.01"), "set_drag_margin", "get_drag_margin", SIDE_RIGHT);
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "drag_bottom_margin", PROPERTY_HINT_RANGE, "0,1,0.01"), "set_drag_margin", "get_drag_margin", SIDE_BOTTOM);

	ClassDB::add_property_group(cls, "Editor", "editor_");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "editor_draw_screen"), "set_screen_drawing_enabled", "is_screen_drawing_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "editor_draw_limits"), "set_limit_drawing_enabled", "is_limit_drawing_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "editor_draw_drag_margin"), "set_margin_drawing_enabled", "is_margin_drawing_enabled");

	// The constants are grouped under the qualified enum name, so scripts can use the names
	// instead of bare numbers.
	const StringName anchor = "Camera2D.AnchorMode";
	ClassDB::bind_integer_constant(cls, anchor, "ANCHOR_MODE_FIXED_TOP_LEFT", ANCHOR_MODE_FIXED_TOP_LEFT);
	ClassDB::bind_integer_constant(cls, anchor, "ANCHOR_MODE_DRAG_CENTER", ANCHOR_MODE_DRAG_CENTER);
	const StringName callback = "Camera2D.Camera2DProcessCallback";
	ClassDB::bind_integer_constant(cls, callback, "CAMERA2D_PROCESS_PHYSICS", CAMERA2D_PROCESS_PHYSICS);
	ClassDB::bind_integer_constant(cls, callback, "CAMERA2D_PROCESS_IDLE", CAMERA2D_PROCESS_IDLE);
}
