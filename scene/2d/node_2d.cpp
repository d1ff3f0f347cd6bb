// Node2D: composition and lazy decomposition of the local transform, the global getters and
// setters through the parent item, the convenience moves and the script interface.

#include "scene/2d/node_2d.h"

#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "scene/main/node_internal.h"
#include "scene/main/viewport.h"
#include "servers/display/accessibility_server.h"
#include "servers/rendering/rendering_server.h"

#include <cmath>

namespace {

// Single-precision degree conversions.
constexpr real_t DEG_TO_RAD = 3.1415927f / 180.0f;
constexpr real_t RAD_TO_DEG = 180.0f / 3.1415927f;

} // namespace

// The flag set here is what get_relative_transform_to_parent() tests before it casts a tree parent
// to Node2D.
Node2D::Node2D() {
	_set_ancestor_flag(ANCESTOR_NODE_2D);
}

// Builds the matrix columns from the cached components: the x axis uses rotation alone, while the
// y axis uses rotation plus skew, so skew tilts only the y axis. With rotation and skew 0 and
// scale (2, 3) the axes are (2, 0) and (0, 3); a quarter turn makes them (0, 2) and (-3, 0). The
// components must be fresh before this runs, which _edit_components() sees to, since stale ones
// would overwrite the matrix.
void Node2D::_compose_transform() {
	transform = Transform2D(Vector2(std::cos(rotation) * scale.x, std::sin(rotation) * scale.x),
			Vector2(-std::sin(rotation + skew) * scale.y, std::cos(rotation + skew) * scale.y), position);
	RenderingServer::get_singleton()->canvas_item_set_transform(get_canvas_item(), transform);
	_mark_transform_dirty();
}

// Fills the mutable cache from the matrix, which is why const getters may call it. The matrix
// itself is not touched, so a read never changes what is drawn.
void Node2D::_decompose_transform() const {
	rotation = transform.get_rotation();
	skew = transform.get_skew();
	position = transform.get_origin();
	scale = transform.get_scale();
	components_stale = false;
}

// ---- Components.

void Node2D::set_position(const Vector2 &p_position) {
	_edit_components([&] { position = p_position; });
}

// The angle is kept exactly as given, without wrapping: 7 radians reads back as 7. A matrix cannot
// hold full turns, so that excess is lost once set_transform() makes the cache stale.
void Node2D::set_rotation(real_t p_radians) {
	_edit_components([&] { rotation = p_radians; });
}

void Node2D::set_rotation_degrees(real_t p_degrees) {
	set_rotation(p_degrees * DEG_TO_RAD);
}

void Node2D::set_skew(real_t p_radians) {
	_edit_components([&] { skew = p_radians; });
}

void Node2D::set_scale(const Vector2 &p_scale) {
	_edit_components([&] {
		scale = p_scale;
		// A zero scale would make the transform singular for good; NaN stays as given.
		if (std::abs(scale.x) < MIN_SCALE) {
			// Each axis is clamped on its own, so (0, 2) becomes (0.00001, 2). The replacement is
			// positive, so a tiny negative value changes sign here.
			scale.x = MIN_SCALE;
		}
		if (std::abs(scale.y) < MIN_SCALE) {
			scale.y = MIN_SCALE;
		}
	});
}

Vector2 Node2D::get_position() const {
	return _fresh_components().position;
}

real_t Node2D::get_rotation() const {
	return _fresh_components().rotation;
}

real_t Node2D::get_rotation_degrees() const {
	return get_rotation() * RAD_TO_DEG;
}

real_t Node2D::get_skew() const {
	return _fresh_components().skew;
}

Vector2 Node2D::get_scale() const {
	return _fresh_components().scale;
}

// Stores the matrix whole and puts off the decomposition until a component is read or edited, so
// repeated calls cost no trigonometry. The matrix is taken as given, without the MIN_SCALE clamp
// of set_scale().
void Node2D::set_transform(const Transform2D &p_transform) {
	transform = p_transform;
	// Without this mark the getters would return the old components, and the next single-component
	// edit would compose them over the new matrix.
	components_stale = true;
	if (!_is_using_identity_transform()) {
		RenderingServer::get_singleton()->canvas_item_set_transform(get_canvas_item(), transform);
	}
	_mark_transform_dirty();
}

// ---- Convenience operations.

void Node2D::rotate(real_t p_radians) {
	set_rotation(get_rotation() + p_radians);
}

void Node2D::translate(const Vector2 &p_amount) {
	set_position(get_position() + p_amount);
}

// The amount is in global units and is converted back through the parent item. Under a parent
// scaled by 2, a global move of 10 changes the local position by 5.
void Node2D::global_translate(const Vector2 &p_amount) {
	set_global_position(get_global_position() + p_amount);
}

// Multiplies per axis and goes through set_scale(), so a factor of 0 leaves that axis at MIN_SCALE
// instead of zero.
void Node2D::apply_scale(const Vector2 &p_amount) {
	set_scale(get_scale() * p_amount);
}

// Moves along one of the node's own axes, where p_axis 0 is x, 1 is y and column 2 of the matrix
// is the origin. Unscaled moves normalize the axis, so the distance is p_delta in the parent's
// units. With scale (2, 1), a delta of 10 along x moves 10 units, or 20 when p_scaled is set.
void Node2D::_move_along_axis(int p_axis, real_t p_delta, bool p_scaled) {
	const Transform2D t = get_transform();
	const Vector2 axis = p_scaled ? t[p_axis] : t[p_axis].normalized();
	_edit_components([&] { position = t[2] + axis * p_delta; });
}

void Node2D::move_local_x(real_t p_delta, bool p_scaled) {
	_move_along_axis(0, p_delta, p_scaled);
}

void Node2D::move_local_y(real_t p_delta, bool p_scaled) {
	_move_along_axis(1, p_delta, p_scaled);
}

// Returns the signed angle in radians from the node's x axis to a global point.
real_t Node2D::get_angle_to(const Vector2 &p_pos) const {
	const Vector2 local = get_global_transform().affine_inverse().xform(p_pos);
	// The inverse transform has divided the scale out, which would distort the angle, so the
	// node's own scale is multiplied back in. For an unrotated, parentless node at the origin with
	// scale (2, 1), the point (2, 1) becomes local (1, 1) and then (2, 1) again, giving about 0.46
	// radians instead of 0.79.
	const Vector2 s = _fresh_components().scale;
	return std::atan2(local.y * s.y, local.x * s.x);
}

// The angle is relative to the current heading, so it is added to the rotation and does not
// replace it.
void Node2D::look_at(const Vector2 &p_pos) {
	set_rotation(get_rotation() + get_angle_to(p_pos));
}

// Inverts the global transform on each call; to_global() is the opposite mapping.
Vector2 Node2D::to_local(Vector2 p_global) const {
	return get_global_transform().affine_inverse().xform(p_global);
}

Vector2 Node2D::to_global(Vector2 p_local) const {
	return get_global_transform().xform(p_local);
}

// ---- Global values.

Vector2 Node2D::get_global_position() const {
	return get_global_transform().get_origin();
}

// Decomposed from the combined matrix of the node and its parents on each call, so unlike
// get_rotation() it does not return the angle as it was set.
real_t Node2D::get_global_rotation() const {
	return get_global_transform().get_rotation();
}

real_t Node2D::get_global_rotation_degrees() const {
	return get_global_rotation() * RAD_TO_DEG;
}

real_t Node2D::get_global_skew() const {
	return get_global_transform().get_skew();
}

Vector2 Node2D::get_global_scale() const {
	return get_global_transform().get_scale();
}

// The local position is the global point seen from the parent item. With a parent at (100, 0)
// scaled by 2, the global point (120, 0) becomes local (10, 0). Without a parent item, local and
// global space are the same.
void Node2D::set_global_position(const Vector2 &p_position) {
	if (const CanvasItem *parent = get_parent_item()) {
		set_position(parent->get_global_transform().affine_inverse().xform(p_position));
	} else {
		set_position(p_position);
	}
}

// Computes the local matrix that would result from editing the global one, but applies nothing;
// the callers pick a single component out of it. A parent item must exist, so each caller handles
// the parentless case first.
template <typename F>
Transform2D Node2D::_local_from_global_edit(F &&p_change) const {
	const Transform2D parent_global = get_parent_item()->get_global_transform();
	Transform2D t = parent_global * get_transform();
	p_change(t);
	// Multiplying by the parent's inverse on the left cancels the parent's part of the product and
	// leaves the local matrix.
	return parent_global.affine_inverse() * t;
}

// Only the local rotation is written; local position, scale and skew stay as they are. Under a
// parent turned by 30 degrees with no scale or skew, a global 90 degrees gives a local rotation of
// 60.
void Node2D::set_global_rotation(real_t p_radians) {
	if (!get_parent_item()) {
		set_rotation(p_radians);
		return;
	}
	set_rotation(_local_from_global_edit([p_radians](Transform2D &t) { t.set_rotation(p_radians); }).get_rotation());
}

void Node2D::set_global_rotation_degrees(real_t p_degrees) {
	set_global_rotation(p_degrees * DEG_TO_RAD);
}

// Only the scale of the edited matrix is kept. Under an unrotated parent scaled by 2, a global
// scale of 6 becomes a local 3. The result passes through set_scale(), so MIN_SCALE applies to the
// local value.
void Node2D::set_global_scale(const Vector2 &p_scale) {
	if (!get_parent_item()) {
		set_scale(p_scale);
		return;
	}
	set_scale(_local_from_global_edit([&p_scale](Transform2D &t) { t.set_scale(p_scale); }).get_scale());
}

void Node2D::set_global_skew(real_t p_radians) {
	if (!get_parent_item()) {
		set_skew(p_radians);
		return;
	}
	set_skew(_local_from_global_edit([p_radians](Transform2D &t) { t.set_skew(p_radians); }).get_skew());
}

// Replaces the whole local matrix, unlike the single-component global setters, so nothing is lost
// by picking out one component.
void Node2D::set_global_transform(const Transform2D &p_transform) {
	if (const CanvasItem *parent = get_parent_item()) {
		set_transform(parent->get_global_transform().affine_inverse() * p_transform);
	} else {
		set_transform(p_transform);
	}
}

// Gives the transform from this node's local space to that of p_parent, without p_parent's own
// transform. If p_parent is this node, the loop is skipped and the result is identity.
Transform2D Node2D::get_relative_transform_to_parent(const Node *p_parent) const {
	if (!p_parent) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_parent\" is null.");
		return Transform2D();
	}
	// The chain is walked iteratively from this node upwards; the products are those of the
	// recursive definition (the ancestor's side on the left).
	Transform2D result;
	const Node2D *node = this;
	while (node != p_parent) {
		const Node *tree_parent = node->get_parent();
		// The flag test is what makes the static_cast valid. A parent that is not a Node2D ends
		// the chain, even if p_parent lies further up.
		const Node2D *parent_2d = tree_parent && tree_parent->has_ancestor(ANCESTOR_NODE_2D) ? static_cast<const Node2D *>(tree_parent) : nullptr;
		if (!parent_2d) {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Parameter \"parent_2d\" is null.");
			// The partial product is returned, without the transform of the node where the walk
			// stopped.
			return result;
		}
		// Ancestors multiply on the left because they are applied last. A node at (1, 0) under a
		// parent at (10, 0) ends at (11, 0) in the grandparent's space.
		result = node->get_transform() * result;
		if (parent_2d == p_parent) {
			return result;
		}
		node = parent_2d;
	}
	return result;
}

// ---- Tree.

void Node2D::reparent(Node *p_parent, bool p_keep_global_transform) {
	if (!p_keep_global_transform) {
		CanvasItem::reparent(p_parent, false);
		return;
	}
	// The global transform must be read before the move, because afterwards it would be computed
	// through the new parent.
	const Transform2D global = get_global_transform();
	CanvasItem::reparent(p_parent, true);
	set_global_transform(global);
}

// Connecting and disconnecting both build the callable here, so the two match and the disconnect
// finds its connection.
Callable Node2D::_roots_order_callable(Viewport *p_viewport) {
	return callable_mp(p_viewport, &Viewport::_gui_mark_roots_dirty);
}

void Node2D::_notification(int p_notification) {
	switch (p_notification) {
		case NOTIFICATION_ENTER_TREE: {
			// Reordering the parent's children may reorder the viewport's GUI roots: one counted
			// connection per parent, shared by its 2D children.
			Viewport *viewport = get_viewport();
			if (Node *parent = get_parent(); viewport && parent) {
				parent->connect(SCENE_NAME("child_order_changed"), _roots_order_callable(viewport), CONNECT_REFERENCE_COUNTED);
			}
		} break;
		case NOTIFICATION_EXIT_TREE: {
			Viewport *viewport = get_viewport();
			if (Node *parent = get_parent(); viewport && parent) {
				// Undoes one count of the connection made on entering. When one of three 2D
				// children leaves, the other two keep the parent connected.
				parent->disconnect(SCENE_NAME("child_order_changed"), _roots_order_callable(viewport));
			}
		} break;
		case NOTIFICATION_ACCESSIBILITY_UPDATE: {
			const RID ae = get_accessibility_element();
			// Without an accessibility element there is nothing to give a role to, so this is
			// reported as an error; a missing server is simply skipped.
			CHECK_FAIL(ae.is_null());
			if (AccessibilityServer *as = AccessibilityServer::get_singleton()) {
				as->update_set_role(ae, AccessibilityServerEnums::ROLE_CONTAINER);
			}
		} break;
	}
}

void Node2D::_bind_methods() {
	ClassDB::bind_method("set_position", &Node2D::set_position);
	ClassDB::bind_method("set_rotation", &Node2D::set_rotation);
	ClassDB::bind_method("set_rotation_degrees", &Node2D::set_rotation_degrees);
	ClassDB::bind_method("set_skew", &Node2D::set_skew);
	ClassDB::bind_method("set_scale", &Node2D::set_scale);
	ClassDB::bind_method("get_position", &Node2D::get_position);
	ClassDB::bind_method("get_rotation", &Node2D::get_rotation);
	ClassDB::bind_method("get_rotation_degrees", &Node2D::get_rotation_degrees);
	ClassDB::bind_method("get_skew", &Node2D::get_skew);
	ClassDB::bind_method("get_scale", &Node2D::get_scale);
	ClassDB::bind_method("rotate", &Node2D::rotate);
	ClassDB::bind_method("move_local_x", &Node2D::move_local_x, false);
	ClassDB::bind_method("move_local_y", &Node2D::move_local_y, false);
	ClassDB::bind_method("translate", &Node2D::translate);
	ClassDB::bind_method("global_translate", &Node2D::global_translate);
	ClassDB::bind_method("apply_scale", &Node2D::apply_scale);
	ClassDB::bind_method("set_global_position", &Node2D::set_global_position);
	ClassDB::bind_method("get_global_position", &Node2D::get_global_position);
	ClassDB::bind_method("set_global_rotation", &Node2D::set_global_rotation);
	ClassDB::bind_method("set_global_rotation_degrees", &Node2D::set_global_rotation_degrees);
	ClassDB::bind_method("get_global_rotation", &Node2D::get_global_rotation);
	ClassDB::bind_method("get_global_rotation_degrees", &Node2D::get_global_rotation_degrees);
	ClassDB::bind_method("set_global_skew", &Node2D::set_global_skew);
	ClassDB::bind_method("get_global_skew", &Node2D::get_global_skew);
	ClassDB::bind_method("set_global_scale", &Node2D::set_global_scale);
	ClassDB::bind_method("get_global_scale", &Node2D::get_global_scale);
	ClassDB::bind_method("set_transform", &Node2D::set_transform);
	ClassDB::bind_method("set_global_transform", &Node2D::set_global_transform);
	ClassDB::bind_method("look_at", &Node2D::look_at);
	ClassDB::bind_method("get_angle_to", &Node2D::get_angle_to);
	ClassDB::bind_method("to_local", &Node2D::to_local);
	ClassDB::bind_method("to_global", &Node2D::to_global);
	// Scripts get the wrapper that takes a required parameter, while C++ callers use the
	// raw-pointer method directly.
	ClassDB::bind_method("get_relative_transform_to_parent", &Node2D::_get_relative_transform_to_parent_bind);

	const StringName cls = get_class_static();
	ClassDB::add_property_group(cls, "Transform", "");
	// Properties refer to their accessors by the names bound above, so renaming a binding means
	// changing it here too.
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "position", PROPERTY_HINT_RANGE, "-99999,99999,or_less,or_greater,hide_control,suffix:px"), "set_position", "get_position");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "rotation", PROPERTY_HINT_RANGE, "-360,360,0.1,or_less,or_greater,radians_as_degrees"), "set_rotation", "get_rotation");
	// Usage NONE keeps a property reachable from scripts but out of the inspector and saved
	// scenes. That suits the degree, matrix and global forms, which only restate position,
	// rotation, scale and skew.
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "rotation_degrees", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_rotation_degrees", "get_rotation_degrees");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "scale", PROPERTY_HINT_LINK), "set_scale", "get_scale");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "skew", PROPERTY_HINT_RANGE, "-89.9,89.9,0.1,radians_as_degrees"), "set_skew", "get_skew");
	ClassDB::add_property(cls, PropertyInfo(Variant::TRANSFORM2D, "transform", PROPERTY_HINT_NONE, "suffix:px", PROPERTY_USAGE_NONE), "set_transform", "get_transform");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "global_position", PROPERTY_HINT_NONE, "suffix:px", PROPERTY_USAGE_NONE), "set_global_position", "get_global_position");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "global_rotation", PROPERTY_HINT_NONE, "radians_as_degrees", PROPERTY_USAGE_NONE), "set_global_rotation", "get_global_rotation");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "global_rotation_degrees", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_global_rotation_degrees", "get_global_rotation_degrees");
	ClassDB::add_property(cls, PropertyInfo(Variant::VECTOR2, "global_scale", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_global_scale", "get_global_scale");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "global_skew", PROPERTY_HINT_NONE, "radians_as_degrees", PROPERTY_USAGE_NONE), "set_global_skew", "get_global_skew");
	ClassDB::add_property(cls, PropertyInfo(Variant::TRANSFORM2D, "global_transform", PROPERTY_HINT_NONE, "suffix:px", PROPERTY_USAGE_NONE), "set_global_transform", "get_global_transform");
}
