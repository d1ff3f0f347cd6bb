// Camera2D: the 2D node that decides what part of the world its viewport shows. While current it
// turns its position (after drag margins, limits, smoothing, zoom and offset) into the viewport's
// canvas transform; cameras of one viewport share a scene-tree group and hand the role over.
#pragma once

#include "core/math/math_defs.h"
#include "core/math/rect2i.h"
#include "scene/2d/node_2d.h"

class Camera2D : public Node2D {
	ZCLASS(Camera2D, Node2D);

public:
	enum AnchorMode : int {
		ANCHOR_MODE_FIXED_TOP_LEFT,
		ANCHOR_MODE_DRAG_CENTER,
	};
	enum Camera2DProcessCallback : int {
		CAMERA2D_PROCESS_PHYSICS,
		CAMERA2D_PROCESS_IDLE,
	};

	static constexpr int32_t DEFAULT_LIMIT = 10000000;
	static constexpr real_t MIN_ZOOM = 0.00001f;

protected:
	// The smoothing and scroll state that get_camera_transform advances (shared with subclasses
	// that replace the computation).
	Vector2 target_position;
	Vector2 smoothed_position;
	bool snap_on_next_update = true;
	bool left_tree_this_frame = false;
	// A custom viewport is held by id only: a freed one must never be touched.
	ObjectID custom_viewport_id;
	// The viewport the camera works for while inside the tree (checked by id before each use).
	ObjectID viewport_id;
	StringName camera_group;
	StringName canvas_camera_group;
	RID canvas;
	Vector2 offset;
	Vector2 zoom = Vector2(1, 1);
	Vector2 inverse_zoom = Vector2(1, 1);
	AnchorMode anchor_mode = ANCHOR_MODE_DRAG_CENTER;
	bool ignore_rotation = true;
	bool enabled = true;
	real_t position_smoothing_speed = 5.0;
	bool position_smoothing_enabled = false;
	real_t screen_rotation = 0;
	real_t rotation_smoothing_speed = 5.0;
	bool rotation_smoothing_enabled = false;
	bool limit_enabled = true;
	int32_t limits[4] = { -DEFAULT_LIMIT, -DEFAULT_LIMIT, DEFAULT_LIMIT, DEFAULT_LIMIT };
	bool limit_smoothing_enabled = false;
	real_t drag_margins[4] = { 0.2f, 0.2f, 0.2f, 0.2f };
	bool drag_horizontal_enabled = false;
	bool drag_vertical_enabled = false;
	real_t drag_horizontal_offset = 0;
	real_t drag_vertical_offset = 0;
	bool horizontal_offset_pending = false;
	bool vertical_offset_pending = false;
	Vector2 screen_center;
	bool screen_drawing_enabled = true;
	bool limit_drawing_enabled = false;
	bool margin_drawing_enabled = false;
	Camera2DProcessCallback process_callback = CAMERA2D_PROCESS_IDLE;
	Transform2D current_transform;
	Transform2D previous_transform;
	uint32_t last_physics_frame = 0xFFFFFFFFu;
	bool accepting_interpolation_resets = false;

	void _notification(int p_notification);
	static void _bind_methods();

	bool _custom_viewport_gone() const;
	Viewport *_get_working_viewport() const;
	void _update_internal_processing();
	void _advance_interpolation_frame();
	void _clear_left_tree_flag() { left_tree_this_frame = false; }
	void _join_groups(Viewport *p_viewport);
	void _leave_groups();
	// Runs the scroll update without letting it advance position smoothing.
	void _update_scroll_keeping_smoothing();
	Size2 _get_camera_screen_size() const;

public:
	void set_offset(const Vector2 &p_offset);
	Vector2 get_offset() const { return offset; }
	void set_anchor_mode(AnchorMode p_mode);
	AnchorMode get_anchor_mode() const { return anchor_mode; }
	void set_ignore_rotation(bool p_ignore);
	bool is_ignoring_rotation() const { return ignore_rotation; }
	void _update_scroll();
	void set_process_callback(Camera2DProcessCallback p_mode);
	Camera2DProcessCallback get_process_callback() const { return process_callback; }
	void set_enabled(bool p_enabled);
	bool is_enabled() const { return enabled; }
	void make_current();
	bool is_current() const;
	void _make_current(Object *p_which);
	void clear_current();
	void set_limit_enabled(bool p_enabled);
	bool is_limit_enabled() const { return limit_enabled; }
	void set_limit(Side p_side, int p_limit);
	int get_limit(Side p_side) const;
	void _set_limit_rect(const Rect2i &p_rect);
	void set_limit_smoothing_enabled(bool p_enabled);
	bool is_limit_smoothing_enabled() const { return limit_smoothing_enabled; }
	void set_drag_vertical_enabled(bool p_enabled) { drag_vertical_enabled = p_enabled; }
	bool is_drag_vertical_enabled() const { return drag_vertical_enabled; }
	void set_drag_horizontal_enabled(bool p_enabled) { drag_horizontal_enabled = p_enabled; }
	bool is_drag_horizontal_enabled() const { return drag_horizontal_enabled; }
	void set_drag_vertical_offset(real_t p_offset);
	real_t get_drag_vertical_offset() const { return drag_vertical_offset; }
	void set_drag_horizontal_offset(real_t p_offset);
	real_t get_drag_horizontal_offset() const { return drag_horizontal_offset; }
	void set_drag_margin(Side p_side, real_t p_margin);
	real_t get_drag_margin(Side p_side) const;
	Vector2 get_target_position() const { return target_position; }
	Vector2 get_screen_center_position() const { return screen_center; }
	real_t get_screen_rotation() const { return screen_rotation; }
	void set_zoom(const Vector2 &p_zoom);
	Vector2 get_zoom() const { return zoom; }
	void set_custom_viewport(Node *p_viewport);
	Node *get_custom_viewport() const;
	void set_position_smoothing_speed(real_t p_speed);
	real_t get_position_smoothing_speed() const { return position_smoothing_speed; }
	void set_position_smoothing_enabled(bool p_enabled);
	bool is_position_smoothing_enabled() const { return position_smoothing_enabled; }
	void set_rotation_smoothing_enabled(bool p_enabled);
	bool is_rotation_smoothing_enabled() const { return rotation_smoothing_enabled; }
	void set_rotation_smoothing_speed(real_t p_speed);
	real_t get_rotation_smoothing_speed() const { return rotation_smoothing_speed; }
	void force_update_scroll() { _update_scroll(); }
	void reset_smoothing();
	void align();
	void set_screen_drawing_enabled(bool p_enabled) { screen_drawing_enabled = p_enabled; }
	bool is_screen_drawing_enabled() const { return screen_drawing_enabled; }
	void set_limit_drawing_enabled(bool p_enabled) { limit_drawing_enabled = p_enabled; }
	bool is_limit_drawing_enabled() const { return limit_drawing_enabled; }
	void set_margin_drawing_enabled(bool p_enabled) { margin_drawing_enabled = p_enabled; }
	bool is_margin_drawing_enabled() const { return margin_drawing_enabled; }

	// Moves the camera one step on and returns the viewport's canvas transform (world to screen).
	virtual Transform2D get_camera_transform();

	Camera2D();
	~Camera2D() override;
};
