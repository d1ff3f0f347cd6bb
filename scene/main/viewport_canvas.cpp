// Viewport: the 2D side that the canvas nodes call: the current 2D camera and its successor, the
// current 2D audio listener, the deferred refresh of canvas draw order, and the default texture
// filter and repeat resolved through a parent canvas item.

#include "scene/main/viewport.h"

#include "core/input/input_event.h"

#include "scene/main/scene_tree.h"
#include "servers/rendering/rendering_server.h"

#include "scene/2d/audio_listener_2d.h"
#include "scene/2d/camera_2d.h"
#include "scene/main/canvas_item.h"
#include "scene/main/canvas_layer.h"

// Stores the pointer and nothing else: the canvas transform stays as it was, and null is accepted
// as having no current camera.
void Viewport::_camera_2d_set(Camera2D *p_camera) {
	camera_2d = p_camera;
}

void Viewport::_audio_listener_2d_remove(AudioListener2D *p_listener) {
	// A listener that has already been replaced may still ask to be removed; without this
	// comparison its request would clear its successor.
	if (audio_listener_2d == p_listener) {
		audio_listener_2d = nullptr;
	}
}

// Chooses the first enabled Camera2D in the order the tree returns the group. On success the
// canvas transform is left untouched; the reset below belongs to the case where no successor
// exists.
void Viewport::_camera_2d_pick_from_group(const StringName &p_group) {
	SceneTree *tree = get_tree();
	if (tree) {
		const TypedArray<Node> nodes = tree->get_nodes_in_group(p_group);
		for (int i = 0; i < nodes.size(); i++) {
			Camera2D *camera = Object::down_cast<Camera2D>(nodes[i].operator Object *());
			if (camera && camera->is_enabled()) {
				camera_2d = camera;
				return;
			}
		}
	}
	// Reached without a tree, with an empty group, or when no camera in it is enabled. The
	// identity transform keeps the canvas from staying at the last view set for the former camera.
	camera_2d = nullptr;
	set_canvas_transform(Transform2D());
}

void Viewport::_audio_listener_2d_set(AudioListener2D *p_listener) {
	if (audio_listener_2d == p_listener) {
		return;
	}
	// The field still names the old listener while clear_current() runs, and the new one is stored
	// afterwards, so a change to the field during that call cannot overwrite the new value. A null
	// argument ends with no current listener.
	if (audio_listener_2d) {
		audio_listener_2d->clear_current();
	}
	audio_listener_2d = p_listener;
}

void Viewport::_process_dirty_canvas_parent_orders() {
	for (const uint64_t id : gui.dirty_canvas_parents) {
		// The set holds instance ids rather than pointers, so a parent freed since it was marked
		// dirty looks up as null and is skipped.
		Node *node = ObjectDB::get_instance<Node>(ObjectID(id));
		if (!node) {
			continue;
		}
		// Passing true counts internal children too; they share the parent's draw order, so
		// leaving them out would give them stale positions.
		for (int i = 0; i < node->get_child_count(true); i++) {
			Node *child = node->get_child(i, true);
			if (CanvasItem *item = Object::down_cast<CanvasItem>(child)) {
				item->update_draw_order();
			} else if (CanvasLayer *layer = Object::down_cast<CanvasLayer>(child)) {
				layer->update_layer_orders();
			}
		}
	}
	gui.dirty_canvas_parents.clear();
}

namespace {

// The server numbering (0 inherit, 1 nearest, 2 linear, 3 nearest with mipmaps, 4 linear with
// mipmaps) of a viewport's own filter setting; -1 for PARENT_NODE.
int viewport_filter_to_server(Viewport::DefaultCanvasItemTextureFilter p_filter) {
	// The two mipmap modes are matched by name because linear with mipmaps is 4 and nearest with
	// mipmaps is 3; an own setting must never come out as 0, which the server reads as inherit.
	switch (p_filter) {
		case Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_NEAREST:
			return 1;
		case Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_LINEAR:
			return 2;
		case Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_LINEAR_WITH_MIPMAPS:
			return 4;
		case Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_NEAREST_WITH_MIPMAPS:
			return 3;
		default:
			return -1;
	}
}

} // namespace

void Viewport::_update_default_texture_filter() {
	if (!is_inside_tree()) {
		return;
	}
	const int own = viewport_filter_to_server(default_canvas_item_texture_filter);
	if (own >= 0) {
		resolved_texture_filter = own;
		return;
	}
	// Only the direct parent is consulted. A parent viewport resolves itself first, so a chain of
	// inheriting viewports is settled from the top down: under a parent set to nearest, the parent
	// resolves to 1 and this viewport copies 1.
	int inherited = 0;
	Node *parent_node = get_parent();
	if (Viewport *parent_viewport = Object::down_cast<Viewport>(parent_node)) {
		parent_viewport->_update_default_texture_filter();
		inherited = parent_viewport->resolved_texture_filter;
	} else if (CanvasItem *item = Object::down_cast<CanvasItem>(parent_node)) {
		inherited = int(item->get_texture_filter_in_tree());
	}
	// Zero means the parent gave nothing concrete, or is neither a viewport nor a canvas item;
	// linear (2) is then used, so the resolved value is never inherit.
	resolved_texture_filter = inherited != 0 ? inherited : 2;
}

void Viewport::_update_default_texture_repeat() {
	if (!is_inside_tree()) {
		return;
	}
	// Server numbering: 0 inherit, 1 disabled, 2 enabled, 3 mirror.
	if (default_canvas_item_texture_repeat != DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_PARENT_NODE) {
		// The shift by one skips the server's 0 for inherit, so a setting with value 0 is sent as
		// 1, disabled.
		resolved_texture_repeat = int(default_canvas_item_texture_repeat) + 1;
		return;
	}
	int inherited = 0;
	Node *parent_node = get_parent();
	if (Viewport *parent_viewport = Object::down_cast<Viewport>(parent_node)) {
		parent_viewport->_update_default_texture_repeat();
		inherited = parent_viewport->resolved_texture_repeat;
	} else if (CanvasItem *item = Object::down_cast<CanvasItem>(parent_node)) {
		inherited = int(item->get_texture_repeat_in_tree());
	}
	// With nothing to inherit, repeat falls back to disabled.
	resolved_texture_repeat = inherited != 0 ? inherited : 1;
}

void Viewport::_propagate_default_texture_filter(bool p_propagate) {
	if (is_inside_tree()) {
		_update_default_texture_filter();
		if (RenderingServer *rs = RenderingServer::get_singleton(); rs && viewport.is_valid()) {
			rs->viewport_set_default_canvas_item_texture_filter(viewport, RSE::CanvasItemTextureFilter(resolved_texture_filter));
		}
	}
	// Passing false refreshes this viewport alone and leaves the children with what they had.
	if (!p_propagate) {
		return;
	}
	for (int i = 0; i < get_child_count(); i++) {
		Node *child = get_child(i);
		if (Viewport *nested = Object::down_cast<Viewport>(child)) {
			// A nested viewport with its own filter does not depend on this one, so its whole
			// branch is skipped.
			if (nested->default_canvas_item_texture_filter == DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_PARENT_NODE) {
				nested->_propagate_default_texture_filter(true);
			}
		} else if (CanvasItem *item = Object::down_cast<CanvasItem>(child)) {
			if (item->get_texture_filter() == CanvasItem::TEXTURE_FILTER_PARENT_NODE) {
				item->_refresh_texture_filter_cache_and_propagate();
			}
		}
	}
}

// Follows the same path as the filter version: resolve, send to the server, then visit the
// children that inherit their repeat mode.
void Viewport::_propagate_default_texture_repeat(bool p_propagate) {
	if (is_inside_tree()) {
		_update_default_texture_repeat();
		if (RenderingServer *rs = RenderingServer::get_singleton(); rs && viewport.is_valid()) {
			rs->viewport_set_default_canvas_item_texture_repeat(viewport, RSE::CanvasItemTextureRepeat(resolved_texture_repeat));
		}
	}
	if (!p_propagate) {
		return;
	}
	for (int i = 0; i < get_child_count(); i++) {
		Node *child = get_child(i);
		if (Viewport *nested = Object::down_cast<Viewport>(child)) {
			if (nested->default_canvas_item_texture_repeat == DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_PARENT_NODE) {
				nested->_propagate_default_texture_repeat(true);
			}
		} else if (CanvasItem *item = Object::down_cast<CanvasItem>(child)) {
			if (item->get_texture_repeat() == CanvasItem::TEXTURE_REPEAT_PARENT_NODE) {
				item->_refresh_texture_repeat_cache_and_propagate();
			}
		}
	}
}
