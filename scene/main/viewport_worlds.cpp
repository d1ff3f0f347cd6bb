// Viewport: which 2D and 3D worlds it draws (its own, a private copy, or the nearest one above),
// keeping the server and the nodes below in step when a world changes, and the bookkeeping through
// which cameras, audio listeners and canvas layers attach themselves to their viewport.

#include "scene/main/viewport.h"
#include "core/object/callable_method_pointer.h"

#include "core/input/input_event.h"
#include "scene/main/scene_tree.h"
#include "servers/audio/audio_server.h"
#include "servers/rendering/rendering_server.h"

// ---- Worlds.

Ref<World2D> Viewport::find_world_2d() const {
	if (world_2d.is_valid()) {
		return world_2d;
	}
	return parent ? parent->find_world_2d() : Ref<World2D>();
}

Ref<World3D> Viewport::find_world_3d() const {
	// The private copy wins over the assigned world, and that over an inherited one, so a viewport
	// with both draws its copy.
	if (own_world_3d.is_valid()) {
		return own_world_3d;
	}
	if (world_3d.is_valid()) {
		return world_3d;
	}
	return parent ? parent->find_world_3d() : Ref<World3D>();
}

void Viewport::_listeners_changed() {
	if (AudioServer *audio = AudioServer::get_singleton()) {
		audio->call_listener_changed_callbacks();
	}
}

void Viewport::_refresh_world_3d_scenario() {
	RenderingServer *rs = RenderingServer::get_singleton();
	if (!rs || !viewport.is_valid()) {
		return;
	}
	const Ref<World3D> world = find_world_3d();
	rs->viewport_set_scenario(viewport, world.is_valid() ? world->get_scenario() : RID());
}

void Viewport::set_world_2d(const Ref<World2D> &p_world) {
	if (world_2d == p_world) {
		return;
	}
	RenderingServer *rs = RenderingServer::get_singleton();
	// current_canvas still names the canvas attached for the old world, so it has to be detached
	// before it is overwritten below.
	if (is_inside_tree() && rs && viewport.is_valid()) {
		rs->viewport_remove_canvas(viewport, current_canvas);
	}
	if (world_2d.is_valid()) {
		world_2d->remove_viewport(this);
	}
	if (p_world.is_null()) {
		WARN_MSG("Invalid world_2d");
		// Null is never stored: a fresh world takes its place, so the register call below has
		// something to work on.
		world_2d.instantiate();
	} else {
		world_2d = p_world;
		if (is_inside_tree()) {
			// The walk starts at the children, because this viewport now has a world and
			// _propagate_world_2d_changed would stop at it at once.
			for (int i = 0; i < get_child_count(true); i++) {
				_propagate_world_2d_changed(get_child(i, true));
			}
		}
	}
	world_2d->register_viewport(this);
	_listeners_changed();
	if (is_inside_tree()) {
		const Ref<World2D> world = find_world_2d();
		current_canvas = world.is_valid() ? world->get_canvas() : RID();
		if (rs && viewport.is_valid()) {
			rs->viewport_attach_canvas(viewport, current_canvas);
		}
	}
}

void Viewport::_propagate_world_2d_changed(Node *p_node) {
	// Every nested viewport has a 2D world of its own, so the walk stops there.
	if (Viewport *nested = Object::down_cast<Viewport>(p_node)) {
		// A nested viewport without a 2D world inherits the one from above, so its children are
		// told as well.
		if (nested->world_2d.is_valid()) {
			return;
		}
	} else if (p_node->is_class("CanvasItem")) {
		p_node->notification(NOTIFICATION_CANVAS_WORLD_2D_CHANGED);
	}
	for (int i = 0; i < p_node->get_child_count(true); i++) {
		_propagate_world_2d_changed(p_node->get_child(i, true));
	}
}

namespace {

// The enter-world and exit-world walk: from the viewport itself through every child, skipping
// subtrees outside the tree and nested viewports that have a 3D world of their own.
void viewport_propagate_world_3d(Viewport *p_start, Node *p_node, int p_what) {
	// The start viewport is exempt from the checks, since it may have a world of its own and its
	// children must still be reached.
	if (p_node != p_start) {
		if (!p_node->is_inside_tree()) {
			return;
		}
		if (Viewport *nested = Object::down_cast<Viewport>(p_node)) {
			if (nested->get_world_3d().is_valid() || nested->is_using_own_world_3d()) {
				return;
			}
		}
		// A node is told before its children, on entering as well as on leaving. Classes are
		// tested by name, so no 3D header is needed.
		if (p_node->is_class("Node3D") || p_node->is_class("WorldEnvironment")) {
			p_node->notification(p_what);
		}
	}
	for (int i = 0; i < p_node->get_child_count(true); i++) {
		viewport_propagate_world_3d(p_start, p_node->get_child(i, true), p_what);
	}
}

} // namespace

void Viewport::_propagate_exit_world_3d(Node *p_node) {
	viewport_propagate_world_3d(this, p_node, NOTIFICATION_WORLD_EXITED);
}

void Viewport::_propagate_enter_world_3d(Node *p_node) {
	viewport_propagate_world_3d(this, p_node, NOTIFICATION_WORLD_ENTERED);
}

// The exit walk runs while find_world_3d still answers the old world, then the world is swapped,
// then the enter walk and the scenario follow. Nodes that look up their world in either
// notification therefore find the matching one.
void Viewport::set_world_3d(const Ref<World3D> &p_world) {
	if (world_3d == p_world) {
		return;
	}
	if (is_inside_tree()) {
		_propagate_exit_world_3d(this);
	}
	const Callable on_changed = callable_mp(this, &Viewport::_own_world_3d_changed);
	// The changed signal is connected only while there are both an assigned world and a private
	// copy, so it is disconnected under the same condition.
	if (own_world_3d.is_valid() && world_3d.is_valid()) {
		world_3d->disconnect_changed(on_changed);
	}
	world_3d = p_world;
	if (own_world_3d.is_valid()) {
		if (world_3d.is_valid()) {
			// The viewport draws a duplicate, so the assigned world is watched and
			// _own_world_3d_changed makes a new copy when it changes.
			own_world_3d = world_3d->duplicate();
			world_3d->connect_changed(on_changed);
		} else {
			own_world_3d.instantiate();
		}
	}
	if (is_inside_tree()) {
		_propagate_enter_world_3d(this);
		_refresh_world_3d_scenario();
	}
	_listeners_changed();
}

void Viewport::set_use_own_world_3d(bool p_enable) {
	// A valid own_world_3d is itself the switch; there is no separate flag that could disagree.
	if (p_enable == own_world_3d.is_valid()) {
		return;
	}
	if (is_inside_tree()) {
		_propagate_exit_world_3d(this);
	}
	const Callable on_changed = callable_mp(this, &Viewport::_own_world_3d_changed);
	if (p_enable) {
		if (world_3d.is_valid()) {
			own_world_3d = world_3d->duplicate();
			world_3d->connect_changed(on_changed);
		} else {
			own_world_3d.instantiate();
		}
	} else {
		own_world_3d.unref();
		if (world_3d.is_valid()) {
			world_3d->disconnect_changed(on_changed);
		}
	}
	if (is_inside_tree()) {
		_propagate_enter_world_3d(this);
		_refresh_world_3d_scenario();
	}
	_listeners_changed();
}

// Replaces the private copy with a new duplicate of the assigned world. The copy is a different
// object afterwards, so the nodes below have to leave the old one and enter the new one.
void Viewport::_own_world_3d_changed() {
	CHECK_FAIL(world_3d.is_null());
	CHECK_FAIL(own_world_3d.is_null());
	if (is_inside_tree()) {
		_propagate_exit_world_3d(this);
	}
	own_world_3d = world_3d->duplicate();
	if (is_inside_tree()) {
		_propagate_enter_world_3d(this);
		_refresh_world_3d_scenario();
	}
	_listeners_changed();
}

// ---- Canvas transforms.

void Viewport::set_canvas_transform(const Transform2D &p_xform) {
	canvas_transform = p_xform;
	RenderingServer *rs = RenderingServer::get_singleton();
	if (rs && viewport.is_valid()) {
		const Ref<World2D> world = find_world_2d();
		rs->viewport_set_canvas_transform(viewport, world.is_valid() ? world->get_canvas() : RID(), canvas_transform);
	}
}

void Viewport::set_global_canvas_transform(const Transform2D &p_xform) {
	global_canvas_transform = p_xform;
	_update_global_transform();
}

// The global canvas transform is applied first, then the stretch. With a global shift of (10, 0)
// and a stretch of 2, the point (5, 5) becomes (15, 5) and then (30, 10).
Vector2 Viewport::to_camera_coords(const Vector2 &p_point) const {
	return (stretch_transform * global_canvas_transform).xform(p_point);
}

// ---- 3D cameras. The cameras are reached through the notifications and bound methods they
// register, so that this file needs no 3D node.

bool Viewport::_camera_3d_add(Node *p_camera) {
	camera_3d_set.insert(p_camera);
	// True when the set holds just this camera, so also when the only camera is added again.
	return camera_3d_set.size() == 1;
}

void Viewport::_camera_3d_set(Node *p_camera) {
	if (camera_3d == p_camera) {
		return;
	}
	// The old camera is told while camera_3d still points to it; the new one only after the
	// pointer and the server have been switched.
	if (camera_3d) {
		camera_3d->notification(NOTIFICATION_CAMERA_LOST_CURRENT);
	}
	camera_3d = p_camera;
	RenderingServer *rs = RenderingServer::get_singleton();
	if (rs && viewport.is_valid()) {
		rs->viewport_attach_camera(viewport, camera_3d ? RID(viewport_call_by_name(camera_3d, "get_camera_rid")) : RID());
	}
	if (camera_3d) {
		camera_3d->notification(NOTIFICATION_CAMERA_BECAME_CURRENT);
	}
	_listeners_changed();
}

// Leaves the viewport without a current camera if p_camera was it; choosing a successor is left to
// _camera_3d_make_next_current.
void Viewport::_camera_3d_remove(Node *p_camera) {
	camera_3d_set.erase(p_camera);
	if (camera_3d == p_camera) {
		camera_3d->notification(NOTIFICATION_CAMERA_LOST_CURRENT);
		camera_3d = nullptr;
		RenderingServer *rs = RenderingServer::get_singleton();
		if (rs && viewport.is_valid()) {
			rs->viewport_attach_camera(viewport, RID());
		}
		_listeners_changed();
	}
}

void Viewport::_camera_3d_make_next_current(Node *p_exclude) {
	for (Node *camera : camera_3d_set) {
		if (camera == p_exclude || !camera->is_inside_tree()) {
			continue;
		}
		// Tested before each candidate: as soon as a make_current has set camera_3d the search
		// ends, and a candidate that did not take lets the next one try. A viewport that already
		// has a camera is left as it is.
		if (camera_3d) {
			return;
		}
		viewport_call_by_name(camera, "make_current");
	}
}

// ---- 3D audio listeners.

bool Viewport::_audio_listener_3d_add(Node *p_listener) {
	audio_listener_3d_set.insert(p_listener);
	return audio_listener_3d_set.size() == 1;
}

void Viewport::_audio_listener_3d_set(Node *p_listener) {
	if (audio_listener_3d == p_listener) {
		return;
	}
	audio_listener_3d = p_listener;
	_listeners_changed();
}

void Viewport::_audio_listener_3d_remove(Node *p_listener) {
	audio_listener_3d_set.erase(p_listener);
	if (audio_listener_3d == p_listener) {
		audio_listener_3d = nullptr;
	}
}

void Viewport::_audio_listener_3d_make_next_current(Node *p_exclude) {
	if (audio_listener_3d_set.is_empty()) {
		if (camera_3d) {
			_listeners_changed();
		}
		return;
	}
	for (Node *listener : audio_listener_3d_set) {
		if (listener == p_exclude || !listener->is_inside_tree()) {
			continue;
		}
		if (audio_listener_3d) {
			return;
		}
		viewport_call_by_name(listener, "make_current");
	}
}

// ---- Listener switches.

void Viewport::set_as_audio_listener_2d(bool p_enable) {
	if (p_enable == audio_listener_enable_2d) {
		return;
	}
	audio_listener_enable_2d = p_enable;
	_listeners_changed();
}

void Viewport::set_as_audio_listener_3d(bool p_enable) {
	if (p_enable == audio_listener_enable_3d) {
		return;
	}
	audio_listener_enable_3d = p_enable;
	_listeners_changed();
}

// ---- Canvas layers and draw order.

void Viewport::_canvas_layer_add(CanvasLayer *p_layer) {
	canvas_layers.insert(p_layer);
}

void Viewport::_canvas_layer_remove(CanvasLayer *p_layer) {
	canvas_layers.erase(p_layer);
}

void Viewport::canvas_parent_mark_dirty(Node *p_node) {
	CHECK_NULL(p_node);
	const bool was_empty = gui.dirty_canvas_parents.is_empty();
	// Ids are kept instead of pointers, so a node freed before the deferred call runs leaves no
	// dangling pointer.
	gui.dirty_canvas_parents.insert(uint64_t(p_node->get_instance_id()));
	// Only the first mark queues the deferred call: three nodes marked in a row give one call that
	// finds three ids. This relies on _process_dirty_canvas_parent_orders emptying the set, or
	// later marks would queue nothing.
	if (was_empty) {
		callable_mp(this, &Viewport::_process_dirty_canvas_parent_orders).call_deferred();
	}
}
