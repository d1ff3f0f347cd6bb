// ViewportTexture: a texture that shows a viewport's render target through one proxy texture RID,
// bound to its viewport by a path from the scene it is local to once that scene is ready; before
// that, and whenever the binding is lost, the proxy shows a placeholder.

#include "scene/main/viewport.h"

#include "core/input/input_event.h"
#include "core/object/callable_method_pointer.h"

#include "core/object/class_db.h"
#include "servers/rendering/rendering_server.h"

// Keeps one proxy texture RID steady while the texture behind it switches between a placeholder
// and the render target of a viewport found by path. reset_local_to_scene drops the viewport and
// puts a placeholder back; setup_local_to_scene looks the viewport up again, at once or after the
// scene's ready signal. vp_changed marks a binding still to be made, vp_pending one that waits for
// that signal. While a viewport is bound, its viewport_textures holds this texture, so the two are
// set and cleared together.
ViewportTexture::ViewportTexture() {
	set_local_to_scene(true);
}

ViewportTexture::~ViewportTexture() {
	if (vp) {
		vp->viewport_textures.erase(this);
		vp = nullptr;
	}
	// A texture that was never bound nor asked for its RID owns nothing on the server, so it can
	// be destroyed after the server is gone.
	if (!proxy_ph.is_valid() && !proxy.is_valid()) {
		return;
	}
	RenderingServer *rs = RenderingServer::get_singleton();
	CHECK_NULL(rs);
	if (proxy_ph.is_valid()) {
		rs->free_rid(proxy_ph);
	}
	if (proxy.is_valid()) {
		rs->free_rid(proxy);
	}
}

void ViewportTexture::_err_print_viewport_not_set() const {
	if (!vp_pending && !vp_changed) {
		WARN_MSG("Viewport Texture must be set to use it.");
	}
}

void ViewportTexture::set_viewport_path_in_scene(const NodePath &p_path) {
	if (path == p_path) {
		return;
	}
	path = p_path;
	reset_local_to_scene();
	if (get_local_scene() && !path.is_empty()) {
		setup_local_to_scene();
		return;
	}
	// With no path there is no binding to wait for, so the flag is cleared and the getters warn
	// again. A path set before there is a local scene leaves it true, and a later
	// setup_local_to_scene does the binding.
	if (path.is_empty()) {
		vp_changed = false;
	}
	emit_changed();
}

void ViewportTexture::reset_local_to_scene() {
	vp_changed = true;
	if (vp) {
		vp->viewport_textures.erase(this);
		vp = nullptr;
	}
	RenderingServer *rs = RenderingServer::get_singleton();
	// One placeholder is enough: if the proxy already shows one, it is kept. Without a proxy there
	// is nothing to repoint, and get_rid makes both on demand.
	if (rs && proxy.is_valid() && !proxy_ph.is_valid()) {
		proxy_ph = rs->texture_2d_placeholder_create();
		rs->texture_proxy_update(proxy, proxy_ph);
	}
}

void ViewportTexture::setup_local_to_scene() {
	if (!vp_changed || vp_pending) {
		return;
	}
	Node *scene = get_local_scene();
	if (!scene) {
		return;
	}
	if (vp) {
		vp->viewport_textures.erase(this);
		vp = nullptr;
	}
	if (scene->is_node_ready()) {
		_setup_local_to_scene(scene);
	} else {
		Array bound;
		bound.push_back(scene);
		scene->connect(StringName("ready"), callable_mp(this, &ViewportTexture::_setup_local_to_scene).bindv(bound), CONNECT_ONE_SHOT);
		vp_pending = true;
	}
}

void ViewportTexture::_setup_local_to_scene(Node *p_scene_root) {
	vp_pending = false;
	// The path is read when this runs, so a path changed while waiting for the ready signal is the
	// one used.
	Node *vpn = p_scene_root->get_node_or_null(path);
	CHECK_NULL_MSG(vpn, "Path to node is invalid: '" + String(path) + "'.");
	vp = Object::down_cast<Viewport>(vpn);
	CHECK_NULL_MSG(vp, "Path to node does not point to a viewport: '" + String(path) + "'.");
	vp->viewport_textures.insert(this);

	RenderingServer *rs = RenderingServer::get_singleton();
	CHECK_NULL(rs);
	// Repointing the proxy before freeing the placeholder keeps the RID handed out by get_rid
	// valid and never leaves it on a freed texture.
	if (proxy_ph.is_valid()) {
		rs->texture_proxy_update(proxy, vp->texture_rid);
		rs->free_rid(proxy_ph);
		proxy_ph = RID();
	} else {
		CHECK_FAIL(proxy.is_valid());
		proxy = rs->texture_proxy_create(vp->texture_rid);
	}
	vp_changed = false;
	emit_changed();
}

RID ViewportTexture::get_rid() const {
	if (proxy.is_valid()) {
		return proxy;
	}
	RenderingServer *rs = RenderingServer::get_singleton();
	CHECK_NULL_V(rs, RID());
	ViewportTexture *self = const_cast<ViewportTexture *>(this);
	self->proxy_ph = rs->texture_2d_placeholder_create();
	proxy = rs->texture_proxy_create(proxy_ph);
	return proxy;
}

int ViewportTexture::get_width() const {
	if (!vp) {
		_err_print_viewport_not_set();
		return 0;
	}
	if (vp->is_sub_viewport()) {
		return vp->size.x;
	}
	return int(vp->size.x * vp->stretch_transform.get_scale().x);
}

int ViewportTexture::get_height() const {
	if (!vp) {
		_err_print_viewport_not_set();
		return 0;
	}
	if (vp->is_sub_viewport()) {
		return vp->size.y;
	}
	return int(vp->size.y * vp->stretch_transform.get_scale().y);
}

Size2 ViewportTexture::get_size() const {
	if (!vp) {
		_err_print_viewport_not_set();
		return Size2();
	}
	if (vp->is_sub_viewport()) {
		return Size2(vp->size);
	}
	const Vector2 scale = vp->stretch_transform.get_scale();
	// Rounds up where get_width rounds down: a width of 101 at scale 1.5 is 151.5, which gives 152
	// here and 151 there.
	return Size2(Math::ceil(vp->size.x * scale.x), Math::ceil(vp->size.y * scale.y));
}

Ref<Image> ViewportTexture::get_image() const {
	if (!vp) {
		_err_print_viewport_not_set();
		return Ref<Image>();
	}
	RenderingServer *rs = RenderingServer::get_singleton();
	CHECK_NULL_V(rs, Ref<Image>());
	return rs->texture_2d_get(vp->texture_rid);
}

void ViewportTexture::_bind_methods() {
	ClassDB::bind_method("set_viewport_path_in_scene", &ViewportTexture::set_viewport_path_in_scene);
	ClassDB::bind_method("get_viewport_path_in_scene", &ViewportTexture::get_viewport_path_in_scene);
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::NODE_PATH, "viewport_path", PROPERTY_HINT_NODE_PATH_VALID_TYPES, "SubViewport", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NODE_PATH_FROM_SCENE_ROOT), "set_viewport_path_in_scene", "get_viewport_path_in_scene");
}
