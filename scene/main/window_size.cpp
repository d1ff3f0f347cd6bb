// Window: its size and position, the limits that bound them, the minimum size that follows its
// child controls, the content scale that maps its pixels onto the viewport's 2D space, and the
// transforms to the native window and the screen.

#include "scene/main/window.h"
#include "core/object/callable_method_pointer.h"

#include "core/config/engine.h"
#include "core/input/input_event.h"
#include "scene/gui/control.h"
#include "scene/main/scene_tree.h"
#include "servers/display/display_server.h"
#include "servers/rendering/rendering_server.h"

#include <cmath>

// ---- Content scale.

Window::ContentScale Window::compute_content_scale(const Size2i &p_window_size, const Size2i &p_content_scale_size, ContentScaleMode p_mode,
		ContentScaleAspect p_aspect, ContentScaleStretch p_stretch, float p_factor) {
	// A pure calculation on the arguments, with no window state read or changed. It yields the
	// render size, the 2D size laid over it, the rect of the window that shows the result, and the
	// transform from content to window.
	ContentScale result;
	float factor = p_factor;
	// Integer stretch rounds the factor down but not below 1: 2.7 becomes 2 and 0.5 becomes 1,
	// which also keeps the divisions by it valid.
	if (p_stretch == CONTENT_SCALE_STRETCH_INTEGER) {
		factor = std::floor(factor);
		if (factor < 1.0f) {
			factor = 1.0f;
		}
	}
	result.factor = factor;

	// Sizes handed on are never negative.
	const Size2i window_size(MAX(p_window_size.x, 0), MAX(p_window_size.y, 0));
	// A zero axis in the content size means no scaling, like the disabled mode. Only the factor
	// still acts: an 800x600 window at factor 2 renders 800x600 pixels and shows 400x300 2D units.
	if (p_mode == CONTENT_SCALE_MODE_DISABLED || p_content_scale_size.x == 0 || p_content_scale_size.y == 0) {
		result.final_size = window_size;
		result.size_2d_override = Size2(window_size) / factor;
		result.attach_rect = Rect2i(Point2i(), window_size);
		return result;
	}

	const Vector2 video(window_size);
	const Vector2 desired(p_content_scale_size);
	const float viewport_aspect = desired.x / desired.y;
	Vector2 viewport_size = desired;
	Vector2 screen_size = video;
	// A window with a zero axis has no usable aspect (0, infinite or 0 / 0): its content is laid
	// out at the desired size, as with aspect ignore, so every value handed on stays finite.
	if (video.x > 0.0f && video.y > 0.0f) {
		const float video_aspect = video.x / video.y;
		// The tolerance grows with the aspect, so rounding in the two divisions does not turn
		// equal shapes into a one-pixel bar.
		const bool equal_aspects = viewport_aspect == video_aspect ||
				std::fabs(viewport_aspect - video_aspect) < MAX(0.00001f, std::fabs(viewport_aspect) * 0.00001f);
		if (p_aspect == CONTENT_SCALE_ASPECT_IGNORE || equal_aspects) {
			// The desired size on the whole window.
		} else if (video_aspect > viewport_aspect) {
			// The window is wider than the content. For content of 800x400 in a window of
			// 3000x1000, keep height and expand widen the viewport to 1200x400; the other aspects
			// keep 800x400 and shrink the shown area to 2000x1000, with bars at the sides.
			if (p_aspect == CONTENT_SCALE_ASPECT_KEEP_HEIGHT || p_aspect == CONTENT_SCALE_ASPECT_EXPAND) {
				viewport_size = Vector2(desired.y * video_aspect, desired.y);
			} else {
				screen_size = Vector2(video.y * viewport_aspect, video.y);
			}
		} else {
			// The mirrored case of a taller window. For 800x400 in 600x1000, keep width and expand
			// lengthen the viewport to 800x1333 after rounding down; the others show 600x300, with
			// bars above and below.
			if (p_aspect == CONTENT_SCALE_ASPECT_KEEP_WIDTH || p_aspect == CONTENT_SCALE_ASPECT_EXPAND) {
				viewport_size = Vector2(desired.x, desired.x / video_aspect);
			} else {
				screen_size = Vector2(video.x, video.x / viewport_aspect);
			}
		}
	}
	screen_size = Vector2(std::floor(screen_size.x), std::floor(screen_size.y));
	viewport_size = Vector2(std::floor(viewport_size.x), std::floor(viewport_size.y));

	// The shown area becomes a whole multiple of the viewport, set by the tighter axis. Content of
	// 640x360 kept in a 1500x800 window first gets 1422x800, both ratios round down to 2, and
	// 1280x720 is shown. The multiple is at least 1, so content larger than the window is not
	// shrunk.
	if (p_stretch == CONTENT_SCALE_STRETCH_INTEGER) {
		const float kx = viewport_size.x > 0.0f ? std::floor(screen_size.x / viewport_size.x) : 1.0f;
		const float ky = viewport_size.y > 0.0f ? std::floor(screen_size.y / viewport_size.y) : 1.0f;
		int64_t k = int64_t(MIN(kx, ky));
		k = CLAMP(k, int64_t(1), int64_t(1) << 24);
		screen_size = viewport_size * float(k);
	}

	// Spare room is split evenly: 1280 shown in 1500 leaves a margin of 110. Where the content is
	// as large as the window or larger, the margin stays 0 and the content starts at the edge.
	Vector2 margin;
	if (video.x > screen_size.x) {
		margin.x = std::round((video.x - screen_size.x) / 2.0f);
	}
	if (video.y > screen_size.y) {
		margin.y = std::round((video.y - screen_size.y) / 2.0f);
	}

	result.attach_rect = Rect2i(Point2i(margin), Size2i(screen_size));
	result.stretch_transform = Transform2D();
	result.stretch_transform.set_origin(margin);
	// Here the content is rendered at the shown size in real pixels, and only its 2D coordinates
	// are stretched. The other mode renders at the smaller viewport size and enlarges the finished
	// image.
	if (p_mode == CONTENT_SCALE_MODE_CANVAS_ITEMS) {
		result.final_size = Size2i(screen_size);
		result.size_2d_override = viewport_size / factor;
	} else {
		const Vector2 scaled = viewport_size / factor;
		result.final_size = Size2i(int(std::floor(scaled.x)), int(std::floor(scaled.y)));
		result.size_2d_override = Size2();
		// Rounding down may leave an axis at 0, and the scale divides by it. Otherwise a final
		// size of 640x360 shown at 1280x720 gives a scale of 2, applied before the margin.
		if (result.final_size.x != 0 && result.final_size.y != 0) {
			Transform2D scale;
			scale.scale(Vector2(result.attach_rect.size) / Vector2(result.final_size));
			result.stretch_transform = result.stretch_transform * scale;
		}
	}
	return result;
}

void Window::_refresh_viewport_size() {
	// With XR in use the window does not set the viewport's size, so none of the steps below may
	// run.
	if (is_using_xr()) {
		return;
	}
	const ContentScale scale = compute_content_scale(size, content_scale_size, content_scale_mode, content_scale_aspect, content_scale_stretch, content_scale_factor);
	// The adjusted factor replaces the one that was set. After integer stretch has turned 2.7 into
	// 2, a switch back to fractional stretch goes on from 2.
	content_scale_factor = scale.factor;
	content_stretch_transform = scale.stretch_transform;

	// The viewport gets its render target only while the window can be shown: in the tree,
	// visible, and with a native window or an embedder to draw it.
	const bool allocated = is_inside_tree() && visible && (window_id != DisplayServerEnums::INVALID_WINDOW_ID || embedder != nullptr);
	_set_size(scale.final_size, 1, scale.size_2d_override, allocated);

	RenderingServer *rs = RenderingServer::get_singleton();
	const bool has_viewport = rs && get_viewport_rid().is_valid();
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (has_viewport) {
			rs->viewport_attach_to_screen(get_viewport_rid(), Rect2(scale.attach_rect), window_id);
		}
	} else if (!_find_embedder() && has_viewport) {
		rs->viewport_attach_to_screen(get_viewport_rid(), Rect2(), DisplayServerEnums::INVALID_WINDOW_ID);
	}

	notification(NOTIFICATION_WM_SIZE_CHANGED);

	if (embedder) {
		// The embedder's own stretch would enlarge the finished image, so the window renders at
		// that scale from the start: a final size of 300x200 in an embedder stretched by 2 renders
		// 600x400. The smaller axis is taken, which keeps the scale uniform.
		const Vector2 embedder_scale = embedder->get_stretch_transform().get_scale();
		const float s = MIN(embedder_scale.x, embedder_scale.y);
		set_oversampling_override(s);
		const Vector2 render = Vector2(scale.final_size) * s;
		if (has_viewport) {
			Transform2D xform = get_global_canvas_transform();
			const real_t k = s * content_scale_factor;
			// The origin column is scaled along with the two axes, so canvas offsets grow with the
			// content.
			xform.columns[0] *= k;
			xform.columns[1] *= k;
			xform.columns[2] *= k;
			rs->viewport_set_global_canvas_transform(get_viewport_rid(), xform);
			// Replaces the size given through _set_size() above, and so must follow it. Rounding
			// up keeps a partly covered last pixel.
			rs->viewport_set_size(get_viewport_rid(), int(std::ceil(render.x)), int(std::ceil(render.y)), 1);
		}
		embedder->_sub_window_redraw(this);
	}
}

void Window::set_content_scale_size(const Size2i &p_size) {
	// Negative sizes are refused, but zero is accepted and turns content scaling off in
	// compute_content_scale().
	CHECK_FAIL(p_size.x < 0);
	CHECK_FAIL(p_size.y < 0);
	content_scale_size = p_size;
	_refresh_viewport_size();
}

void Window::set_content_scale_mode(ContentScaleMode p_mode) {
	content_scale_mode = p_mode;
	_refresh_viewport_size();
}

void Window::set_content_scale_aspect(ContentScaleAspect p_aspect) {
	content_scale_aspect = p_aspect;
	_refresh_viewport_size();
}

void Window::set_content_scale_stretch(ContentScaleStretch p_stretch) {
	content_scale_stretch = p_stretch;
	_refresh_viewport_size();
}

void Window::set_content_scale_factor(float p_factor) {
	// The factor is a divisor in compute_content_scale(), so zero and negative values must not get
	// through.
	CHECK_FAIL(p_factor <= 0);
	content_scale_factor = p_factor;
	_refresh_viewport_size();
}

// ---- Size and limits.

Size2i Window::_get_size_limit() const {
	if (!wrap_controls) {
		return min_size;
	}
	// The contents are measured in 2D units and the limit is in window pixels, hence the factor:
	// 100 units at factor 2 need 200 pixels. min_size is already in pixels and is not scaled.
	const Size2 contents = get_contents_minimum_size() * content_scale_factor;
	return Size2i(MAX(int(contents.x), min_size.x), MAX(int(contents.y), min_size.y));
}

void Window::_refresh_window_size() {
	Size2i limit = _get_size_limit();
	DisplayServer *ds = DisplayServer::get_singleton();
	const bool native = window_id != DisplayServerEnums::INVALID_WINDOW_ID;
	// Only a native window has a title drawn by the system, which can be asked how much room it
	// needs.
	if (!embedder && native && keep_title_visible && ds) {
		const Size2i title_size = ds->window_get_title_size(displayed_title, window_id);
		limit = Size2i(MAX(limit.x, title_size.x), MAX(limit.y, title_size.y));
	}
	// The lower limit is applied before the upper one, so the maximum wins where they clash:
	// contents that need 500 under a maximum of 400 give a size and a limit of 400.
	size = Size2i(MAX(size.x, limit.x), MAX(size.y, limit.y));

	bool reset_min = false;
	// A zero effective_max_size stands for no upper limit.
	if (effective_max_size != Size2i()) {
		size = Size2i(MIN(size.x, effective_max_size.x), MIN(size.y, effective_max_size.y));
		if (limit.x > effective_max_size.x) {
			limit.x = effective_max_size.x;
			reset_min = true;
		}
		if (limit.y > effective_max_size.y) {
			limit.y = effective_max_size.y;
			reset_min = true;
		}
	}

	if (embedder) {
		// At least one pixel on each axis is kept for an embedded window, even if no minimum is
		// set.
		size = Size2i(MAX(size.x, 1), MAX(size.y, 1));
		embedder->_sub_window_redraw(this);
		_refresh_viewport_size();
		return;
	}
	if (!native || !ds) {
		_refresh_viewport_size();
		return;
	}
	// Inside the editor the main window's size is decided from outside, so it is read back instead
	// of being requested.
	if (window_id == DisplayServerEnums::MAIN_WINDOW_ID && Engine::get_singleton() && Engine::get_singleton()->is_embedded_in_editor()) {
		size = ds->window_get_size(window_id);
		_refresh_viewport_size();
		return;
	}
	// The minimum the server holds may exceed the maximum about to be set. It is cleared first, so
	// that the two never contradict each other on the way; the lowered minimum follows after the
	// maximum.
	if (reset_min && wrap_controls) {
		ds->window_set_min_size(Size2i(), window_id);
	}
	ds->window_set_max_size(effective_max_size, window_id);
	ds->window_set_min_size(limit, window_id);
	ds->window_set_size(size, window_id);
	// Comes last, so the viewport is computed from the size after all limits.
	_refresh_viewport_size();
}

void Window::_refresh_effective_max_size() {
	// A maximum below the minimum on either axis is dropped as a whole: a minimum of 200x200 with
	// a maximum of 100x500 leaves no upper limit. min_size takes part in the test, so both setters
	// must refresh the result before _refresh_window_size() uses it.
	if ((max_size.x < 1 && max_size.y < 1) || max_size.x < min_size.x || max_size.y < min_size.y) {
		effective_max_size = Size2i(); // No renderer here reports a largest viewport size.
	} else {
		effective_max_size = max_size;
	}
}

void Window::set_min_size(const Size2i &p_size) {
	const Size2i clamped(MAX(p_size.x, 0), MAX(p_size.y, 0));
	if (clamped == min_size) {
		return;
	}
	min_size = clamped;
	_refresh_effective_max_size();
	_refresh_window_size();
}

void Window::set_max_size(const Size2i &p_size) {
	const Size2i clamped(MAX(p_size.x, 0), MAX(p_size.y, 0));
	if (clamped == max_size) {
		return;
	}
	max_size = clamped;
	_refresh_effective_max_size();
	_refresh_window_size();
}

// The position is stored as given, without clamping. For an embedded window a redraw by the
// embedder is enough; a native one has to be moved by the display server.
void Window::set_position(const Point2i &p_position) {
	position = p_position;
	if (embedder) {
		embedder->_sub_window_redraw(this);
	} else if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_set_position(position, window_id);
		}
	}
}

void Window::set_size(const Size2i &p_size) {
	size = p_size;
	_refresh_window_size();
}

void Window::reset_size() {
	// Zero is not the final size: _refresh_window_size() raises it to the smallest size the limits
	// allow.
	size = Size2i();
	_refresh_window_size();
}

void Window::set_current_screen(int p_screen) {
	current_screen = p_screen;
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			ds->window_set_current_screen(p_screen, window_id);
		}
	}
}

int Window::get_current_screen() const {
	if (window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		if (DisplayServer *ds = DisplayServer::get_singleton()) {
			// The user may have moved the window to another screen, so the stored value is
			// refreshed from the server at each read. Without a native window the last known value
			// is returned.
			const_cast<Window *>(this)->current_screen = ds->window_get_current_screen(window_id);
		}
	}
	return current_screen;
}

void Window::set_wrap_controls(bool p_enable) {
	wrap_controls = p_enable;
	if (is_inside_tree()) {
		_refresh_window_size();
		// Cancels a deferred update that is still queued, as the size has just been refreshed; the
		// late call finds the flag cleared and returns.
		child_controls_update_pending = false;
	}
}

void Window::child_controls_changed() {
	// The pending flag merges a burst of changes into one deferred refresh. Hidden windows and
	// those outside the tree are skipped.
	if (!is_inside_tree() || !visible || child_controls_update_pending) {
		return;
	}
	child_controls_update_pending = true;
	callable_mp(this, &Window::_deferred_child_controls_update).call_deferred();
}

void Window::_deferred_child_controls_update() {
	if (!child_controls_update_pending) {
		return;
	}
	_refresh_window_size();
	// Cleared only after the refresh, so changes that the refresh itself causes in the child
	// controls do not queue another one and start a loop.
	child_controls_update_pending = false;
}

Size2 Window::get_contents_minimum_size() const {
	return _get_contents_minimum_size();
}

Size2 Window::_get_contents_minimum_size() const {
	// The controls' extents come with the GUI layout; until then a child control adds nothing.
	return Size2();
}

// ---- The native window's own changes.

void Window::_handle_rect_changed(const Rect2i &p_rect) {
	// The native window has already moved or changed size, so the fields are written directly.
	// Going through set_position() or set_size() would send the same request back to the display
	// server. An unchanged rect stops here.
	if (p_rect.size == size && p_rect.position == position) {
		return;
	}
	if (p_rect.position != position) {
		position = p_rect.position;
		_notify_window_tree(this, NOTIFICATION_WM_POSITION_CHANGED);
	}
	if (p_rect.size != size) {
		size = p_rect.size;
		_refresh_viewport_size();
	}
	queue_accessibility_update();
}

Rect2i Window::_clamp_rect_to_embedder(const Rect2i &p_rect, const Rect2i &p_parent_rect) const {
	Rect2i rect = p_rect;
	// The far edges are handled first and the near ones last, so the top left corner wins for a
	// rect that does not fit: 500 wide at 50 in a parent of 400 goes to -100 and then to 0. Only
	// the parent's size counts, not its position.
	if (rect.position.x + rect.size.x > p_parent_rect.size.x) {
		rect.position.x = p_parent_rect.size.x - rect.size.x;
	}
	if (rect.position.y + rect.size.y > p_parent_rect.size.y) {
		rect.position.y = p_parent_rect.size.y - rect.size.y;
	}
	if (rect.position.x < 0) {
		rect.position.x = 0;
	}
	// The title bar's height comes with the window theme; a borderless window has none.
	if (rect.position.y < 0) {
		rect.position.y = 0;
	}
	return rect;
}

Point2i Window::get_position_with_decorations() const {
	DisplayServer *ds = DisplayServer::get_singleton();
	// The frame is known only to the display server. Without a native window the plain position is
	// returned.
	if (ds && window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		return ds->window_get_position_with_decorations(window_id);
	}
	return position;
}

Size2i Window::get_size_with_decorations() const {
	DisplayServer *ds = DisplayServer::get_singleton();
	if (ds && window_id != DisplayServerEnums::INVALID_WINDOW_ID) {
		return ds->window_get_size_with_decorations(window_id);
	}
	return size;
}

// ---- Transforms.

Transform2D Window::get_final_transform() const {
	// Reading right to left, the viewport's own transform applies first, then the content stretch
	// with its margin.
	return content_stretch_transform * Viewport::get_final_transform();
}

Transform2D Window::get_screen_transform_internal(bool p_absolute) const {
	Transform2D offset;
	offset.set_origin(Vector2(position));
	if (embedder) {
		// An embedded window's position is relative to its embedder, so it counts in both modes. A
		// window without one adds its position only when absolute screen coordinates are asked
		// for.
		return embedder->get_screen_transform_internal(p_absolute) * offset * get_final_transform();
	}
	return p_absolute ? offset * get_final_transform() : get_final_transform();
}

Transform2D Window::get_popup_base_transform() const {
	// Popups of an embedding window live in its own viewport, so no conversion is needed.
	// Otherwise the transforms are chained outwards through the embedders until one embeds its
	// subwindows or the chain ends.
	if (is_embedding_subwindows()) {
		return Transform2D();
	}
	Transform2D base;
	base.set_origin(Vector2(position));
	base = base * get_final_transform();
	return embedder ? embedder->get_popup_base_transform() * base : base;
}

Transform2D Window::get_native_popup_transform() const {
	DisplayServer *ds = DisplayServer::get_singleton();
	// Without native subwindows no popup can be placed on the screen, hence the identity. Unlike
	// get_popup_base_transform(), the chain does not stop at a window that embeds its subwindows
	// but runs to the outermost one.
	if (!ds || !ds->has_feature(DisplayServerEnums::FEATURE_SUBWINDOWS)) {
		return Transform2D();
	}
	Transform2D base;
	base.set_origin(Vector2(position));
	base = base * get_final_transform();
	return embedder ? embedder->get_native_popup_transform() * base : base;
}
