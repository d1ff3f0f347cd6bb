// SubViewport: the off-screen viewport: its size (unless a stretching container owns it), its 2D
// size override, update and clear modes, and its place among the viewports that show it.

#include "scene/main/viewport.h"

#include "core/input/input_event.h"

#include "core/object/class_db.h"
#include "servers/rendering/rendering_server.h"

namespace {

// The parent when it is a container that shows its sub-viewports, else null.
Node *sub_viewport_container(const Node *p_viewport) {
	// The test is by class name and also accepts derived classes. The container's methods are
	// likewise called by name, so this code needs no header of the container.
	Node *parent = p_viewport->get_parent();
	return parent && parent->is_class("SubViewportContainer") ? parent : nullptr;
}

} // namespace

// Brings the server's viewport in line with the initial field values, since the setters have not
// run yet. Without a server or a valid RID nothing is sent.
SubViewport::SubViewport() {
	if (RenderingServer *rs = RenderingServer::get_singleton(); rs && get_viewport_rid().is_valid()) {
		rs->viewport_set_update_mode(get_viewport_rid(), RSE::ViewportUpdateMode(update_mode));
		rs->viewport_set_clear_mode(get_viewport_rid(), RSE::ViewportClearMode(clear_mode));
		rs->viewport_set_size(get_viewport_rid(), 512, 512, 1);
	}
}

// The common path of the size and view count setters. Unless forced, a stretching container makes
// the call return with nothing changed. Otherwise the present 2D override is passed along
// unchanged, and a container, if there is one, is told to measure and draw itself again.
void SubViewport::_internal_set_size(const Size2i &p_size, int p_view_count, bool p_force) {
	Node *container = sub_viewport_container(this);
	if (!p_force && container && bool(viewport_call_by_name(container, "is_stretch_enabled"))) {
		return; // The container owns the size.
	}
	_set_size(p_size, p_view_count, _get_size_2d_override(), true);
	if (container) {
		viewport_call_by_name(container, "update_minimum_size");
		viewport_call_by_name(container, "queue_redraw");
	}
}

void SubViewport::set_size(const Size2i &p_size) {
	_internal_set_size(p_size, _get_view_count(), false);
}

// Skips the stretch check, so a size can still be applied while the container is stretching.
void SubViewport::set_size_force(const Size2i &p_size) {
	_internal_set_size(p_size, _get_view_count(), true);
}

void SubViewport::set_view_count(int p_count) {
	_internal_set_size(_get_size(), p_count, false);
}

void SubViewport::set_size_2d_override(const Size2i &p_size) {
	_set_size(_get_size(), _get_view_count(), Size2(p_size), true);
}

Size2i SubViewport::get_size_2d_override() const {
	const Size2 value = _get_size_2d_override();
	// Rounds to the nearest integer, halves upwards: 99.6 becomes 100, where a plain cast would
	// give 99.
	return Size2i(int(Math::floor(value.x + 0.5f)), int(Math::floor(value.y + 0.5f)));
}

void SubViewport::set_size_2d_override_stretch(bool p_enable) {
	if (size_2d_override_stretch == p_enable) {
		return;
	}
	size_2d_override_stretch = p_enable;
	// The size values are the same as before; they are applied again after the flag is stored, so
	// that _set_size() runs with the new setting.
	_set_size(_get_size(), _get_view_count(), _get_size_2d_override(), true);
}

void SubViewport::set_update_mode(UpdateMode p_mode) {
	update_mode = p_mode;
	if (RenderingServer *rs = RenderingServer::get_singleton(); rs && get_viewport_rid().is_valid()) {
		rs->viewport_set_update_mode(get_viewport_rid(), RSE::ViewportUpdateMode(update_mode));
	}
}

void SubViewport::set_clear_mode(ClearMode p_mode) {
	clear_mode = p_mode;
	if (RenderingServer *rs = RenderingServer::get_singleton(); rs && get_viewport_rid().is_valid()) {
		rs->viewport_set_clear_mode(get_viewport_rid(), RSE::ViewportClearMode(clear_mode));
	}
}

// Maps this viewport's content to the screen by climbing through the container to the viewport
// around it, which may itself be a SubViewport and climb further. Without a container the climb
// ends here with a warning, and only the viewport's own final transform is returned.
Transform2D SubViewport::get_screen_transform_internal(bool p_absolute) const {
	Node *container = sub_viewport_container(this);
	if (!container) {
		WARN_ONCE_MSG("SubViewport is not a child of a SubViewportContainer. get_screen_transform doesn't return the actual screen position.");
		return get_final_transform();
	}
	Transform2D shrink;
	if (bool(viewport_call_by_name(container, "is_stretch_enabled"))) {
		const real_t factor = real_t(int(viewport_call_by_name(container, "get_stretch_shrink")));
		// A container that stretches with a shrink of 2 shows each viewport pixel two units wide,
		// so the factor enlarges.
		shrink.scale(Vector2(factor, factor));
	}
	const Viewport *outer = container->get_viewport();
	const Transform2D outer_xform = outer ? outer->get_screen_transform_internal(p_absolute) : Transform2D();
	const Transform2D container_xform = viewport_call_by_name(container, "get_global_transform_with_canvas");
	// The rightmost transform applies first. A point at (10, 5) after the final transform becomes
	// (20, 10) with a shrink of 2, then (120, 60) in a container placed at (100, 50), and then
	// passes through the outer viewport. Another order would scale the container's offset too.
	return outer_xform * container_xform * shrink * get_final_transform();
}

Transform2D SubViewport::get_popup_base_transform() const {
	// Embedded windows live inside this viewport and share its coordinates, so no conversion is
	// needed.
	if (is_embedding_subwindows()) {
		return Transform2D();
	}
	Node *container = sub_viewport_container(this);
	if (!container) {
		return get_final_transform();
	}
	Transform2D shrink;
	if (bool(viewport_call_by_name(container, "is_stretch_enabled"))) {
		const real_t factor = real_t(int(viewport_call_by_name(container, "get_stretch_shrink")));
		shrink.scale(Vector2(factor, factor));
	}
	// The container supplies its whole screen transform here, so this method does not climb
	// through the outer viewports itself.
	const Transform2D container_xform = viewport_call_by_name(container, "get_screen_transform");
	return container_xform * shrink * get_final_transform();
}

// Follows containers outwards until a viewport has none, or its container has no viewport, and
// returns that one. The const_cast is needed because a const method hands out a mutable pointer to
// itself.
Viewport *SubViewport::get_section_root_viewport() const {
	Node *container = sub_viewport_container(this);
	if (container && container->get_viewport()) {
		return container->get_viewport()->get_section_root_viewport();
	}
	return const_cast<SubViewport *>(this);
}

bool SubViewport::is_attached_in_viewport() const {
	return sub_viewport_container(this) != nullptr;
}

void SubViewport::_notification(int p_what) {
	RenderingServer *rs = RenderingServer::get_singleton();
	switch (p_what) {
		case NOTIFICATION_ENTER_TREE: {
			if (rs && get_viewport_rid().is_valid()) {
				// The server's viewport is active only between entering and leaving the tree; the
				// exit branch is the counterpart of this call.
				rs->viewport_set_active(get_viewport_rid(), true);
			}
			if (Node *container = sub_viewport_container(this)) {
				viewport_call_by_name(container, "recalc_force_viewport_sizes");
			}
		} break;
		case NOTIFICATION_EXIT_TREE: {
			if (rs && get_viewport_rid().is_valid()) {
				rs->viewport_set_active(get_viewport_rid(), false);
			}
		} break;
		default:
			break;
	}
}
