// RendererCanvasCull: lifetime, canvases, item properties and tree structure, lights, occluders,
// physics-interpolation bookkeeping, visibility notifiers, material upkeep and freeing.
#include "servers/rendering/renderer_canvas_cull.h"

#include <utility>

#include "core/config/project_settings.h"
#include "core/object/property_info.h"
#include "core/templates/sort_array.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/renderer_viewport.h"
#include "servers/rendering/storage/material_storage.h"
#include "servers/rendering/storage/texture_storage.h"

// Keeps the server-side records of the 2D scene and the links between them: handles (RIDs) resolve
// to records, records point at each other through lists and sets, and freeing either end unlinks
// the other. Setters mostly store a value; work that depends on materials is queued and done later
// by flush_dirty_items. Moved items, lights and occluders are listed once per tick so that
// advance_interpolation can roll their transforms. The singleton lets the static dependency
// callbacks reach this queue, and they return early while it is null.
RendererCanvasCull *RendererCanvasCull::singleton = nullptr;

namespace {

constexpr uint32_t CANVAS_CULL_CHUNK_BYTES = 65536;
// These limits go to the record owners in the constructor. Items get 4194304, sixteen times the
// 262144 given to canvases, lights, occluders and occluder polygons.
constexpr uint32_t CANVAS_CULL_ELEMENT_LIMIT = 262144;
constexpr uint32_t CANVAS_CULL_ITEM_LIMIT = 4194304;

// The storage is looked up through the compositor on each call and not cached, and the result is
// null while no compositor exists. Callers must therefore test it; the canvas texture methods then
// do nothing or return an empty RID.
RendererTextureStorage *canvas_cull_texture_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_texture_storage() : nullptr;
}

RendererMaterialStorage *canvas_cull_material_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_material_storage() : nullptr;
}

// Without project settings the default itself is returned, so the constructor gets usable values
// either way and can convert the Variant without a check.
Variant canvas_cull_define_setting(const PropertyInfo &p_info, const Variant &p_default) {
	if (!ProjectSettings::get_singleton()) {
		return p_default;
	}
	return ProjectSettings::define_global_with_info(p_info, p_default, false, false, false, false);
}

} // namespace

// ---- Records.

RendererCanvasCull::Item::Item() :
		dirty_list_element(this) {
	// The tracker carries only an untyped pointer, so userdata is how the two static callbacks get
	// back to this item. The list element was given the same pointer, which is what
	// element->self() returns in flush_dirty_items.
	dependency_tracker.userdata = this;
	dependency_tracker.changed_callback = &RendererCanvasCull::_item_dependency_changed;
	dependency_tracker.deleted_callback = &RendererCanvasCull::_item_dependency_deleted;
}

// An item may go while it is still queued or still tracked by a material. Both links are cut here,
// otherwise the dirty list or a later material notification would reach a destroyed record.
RendererCanvasCull::Item::~Item() {
	dirty_list_element.remove_from_list();
	dependency_tracker.clear();
}

// Linear search by pointer. The index holds only until the child list changes, so it has to be
// used at once; -1 means that the item is not a direct child of this canvas.
int RendererCanvasCull::Canvas::find_item(Item *p_item) const {
	for (int i = 0; i < child_items.size(); i++) {
		if (child_items[i].item == p_item) {
			return i;
		}
	}
	return -1;
}

// An item that is not in the list is ignored, so callers that unlink need not check first.
void RendererCanvasCull::Canvas::erase_item(Item *p_item) {
	const int idx = find_item(p_item);
	if (idx != -1) {
		child_items.remove_at(idx);
	}
}

// ---- Lifetime.

RendererCanvasCull::RendererCanvasCull() :
		canvas_light_occluder_polygon_owner(CANVAS_CULL_CHUNK_BYTES, CANVAS_CULL_ELEMENT_LIMIT),
		canvas_light_occluder_owner(CANVAS_CULL_CHUNK_BYTES, CANVAS_CULL_ELEMENT_LIMIT),
		canvas_owner(CANVAS_CULL_CHUNK_BYTES, CANVAS_CULL_ELEMENT_LIMIT),
		canvas_item_owner(CANVAS_CULL_CHUNK_BYTES, CANVAS_CULL_ITEM_LIMIT),
		canvas_light_owner(CANVAS_CULL_CHUNK_BYTES, CANVAS_CULL_ELEMENT_LIMIT) {
	// The descriptions name the kind of record each owner holds. The same words are passed as type
	// names by finalize when it reports leaks.
	canvas_light_occluder_polygon_owner.set_description("CanvasLightOccluderPolygon");
	canvas_light_occluder_owner.set_description("CanvasLightOccluder");
	canvas_owner.set_description("Canvas");
	canvas_item_owner.set_description("CanvasItem");
	canvas_light_owner.set_description("CanvasLight");

	singleton = this;
	// Two arrays of Z_RANGE item pointers. The memory comes raw from the allocator, so each slot
	// has to be set to null below before it can be read; the destructor gives both arrays back.
	z_list = static_cast<Item **>(Memory::alloc_static(sizeof(Item *) * Z_RANGE));
	z_last_list = static_cast<Item **>(Memory::alloc_static(sizeof(Item *) * Z_RANGE));
	FATAL_IF(!z_list || !z_last_list);
	for (int i = 0; i < Z_RANGE; i++) {
		z_list[i] = nullptr;
		z_last_list[i] = nullptr;
	}

	// Both debug values are read once, here, and kept. canvas_item_set_debug_redraw hands these
	// stored values to the renderer each time the switch is set.
	debug_redraw_time = double(canvas_cull_define_setting(PropertyInfo(Variant::FLOAT, "debug/canvas_items/debug_redraw_time", PROPERTY_HINT_RANGE, "0.1,2,0.001,or_greater"), 1.0));
	debug_redraw_color = Color(canvas_cull_define_setting(PropertyInfo(Variant::COLOR, "debug/canvas_items/debug_redraw_color"), Color(1.0, 0.2, 0.2, 0.5)));
}

RendererCanvasCull::~RendererCanvasCull() {
	Memory::free_static(z_list);
	Memory::free_static(z_last_list);
	z_list = nullptr;
	z_last_list = nullptr;
	// The pointer is cleared only if it still names this object, so destroying one instance does
	// not unhook another that has taken its place. Dependency callbacks that come after this see
	// null and return.
	if (singleton == this) {
		singleton = nullptr;
	}
	// Notifiers still listed must leave the list before their records go.
	visibility_notifier_list.clear();
}

// Reports the handles that were never freed and then releases them. An empty list gives no
// message, and one or several handles get their own wording.
void RendererCanvasCull::_free_rids(const LocalVector<RID> &p_rids, const char *p_type) {
	if (p_rids.is_empty()) {
		return;
	}
	if (p_rids.size() == 1) {
		WARN_MSG(vformat("1 RID of type \"%s\" was leaked.", p_type));
	} else {
		WARN_MSG(vformat("%d RIDs of type \"%s\" were leaked.", int(p_rids.size()), p_type));
	}
	for (const RID &rid : p_rids) {
		// This is the class's own free(RID), not the C function: it unlinks the record from its
		// canvas, parent or polygon before releasing it.
		free(rid);
	}
}

// Releases what callers left behind, kind by kind. Since free clears the links on the surviving
// side, later kinds meet no stale ones: once the canvases are gone, for example, their items have
// an empty parent and their lights an empty canvas. This relies on the owners and the renderer, so
// it has to run before destruction.
void RendererCanvasCull::finalize() {
	_free_rids(canvas_owner.get_owned_list(), "Canvas");
	_free_rids(canvas_item_owner.get_owned_list(), "CanvasItem");
	_free_rids(canvas_light_owner.get_owned_list(), "CanvasLight");
	_free_rids(canvas_light_occluder_owner.get_owned_list(), "CanvasLightOccluder");
	_free_rids(canvas_light_occluder_polygon_owner.get_owned_list(), "CanvasLightOccluderPolygon");
}

// ---- Canvases.

RID RendererCanvasCull::canvas_allocate() {
	// Creation has two steps: this reserves the handle, and canvas_initialize must then build the
	// record behind it before the other canvas calls can use it. Items, lights, occluders and
	// polygons follow the same pattern.
	return canvas_owner.allocate_rid();
}

void RendererCanvasCull::canvas_initialize(RID p_rid) {
	canvas_owner.initialize_rid(p_rid);
}

// Mirroring is the one-repeat form of canvas_set_item_repeat, restricted to direct children of the
// given canvas. A size of (1024, 0) makes the item its own repeat source, while (0, 0) turns
// repeating off and clears the source pointer.
void RendererCanvasCull::canvas_set_item_mirroring(RID p_canvas, RID p_item, const Point2 &p_mirroring) {
	Canvas *canvas = canvas_owner.get_or_null(p_canvas);
	CHECK_NULL(canvas);
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	const int idx = canvas->find_item(canvas_item);
	// An item nested under another item is not in the canvas's own child list, so it is refused
	// here before any field changes.
	CHECK_FAIL(idx == -1);
	canvas_item->repeat_source = !(p_mirroring.x == 0 && p_mirroring.y == 0);
	canvas_item->repeat_source_item = canvas_item->repeat_source ? canvas_item : nullptr;
	canvas_item->repeat_size = p_mirroring;
	canvas_item->repeat_times = 1;
}

// Works on an item at any depth, since no canvas is asked for. Repeating needs both a non-zero
// size on at least one axis and a non-zero count: size (64, 0) with 3 times is on, the same size
// with 0 times is off. A negative count is refused and the old state stays.
void RendererCanvasCull::canvas_set_item_repeat(RID p_item, const Point2 &p_repeat_size, int p_repeat_times) {
	CHECK_FAIL(p_repeat_times < 0);
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->repeat_source = !(p_repeat_size.x == 0 && p_repeat_size.y == 0) && p_repeat_times != 0;
	canvas_item->repeat_source_item = canvas_item->repeat_source ? canvas_item : nullptr;
	canvas_item->repeat_size = p_repeat_size;
	canvas_item->repeat_times = p_repeat_times;
}

void RendererCanvasCull::canvas_set_modulate(RID p_canvas, const Color &p_color) {
	Canvas *canvas = canvas_owner.get_or_null(p_canvas);
	CHECK_NULL(canvas);
	canvas->modulate = p_color;
}

void RendererCanvasCull::canvas_set_parent(RID p_canvas, RID p_parent, float p_scale) {
	Canvas *canvas = canvas_owner.get_or_null(p_canvas);
	CHECK_NULL(canvas);
	// The handle is stored as given, without a lookup, so an empty RID simply means no parent.
	canvas->parent = p_parent;
	canvas->parent_scale = p_scale;
}

void RendererCanvasCull::canvas_set_disable_scale(bool p_disable) {
	disable_scale = p_disable;
}

void RendererCanvasCull::canvas_set_shadow_texture_size(int p_size) {
	if (RendererCanvasRender::singleton) {
		RendererCanvasRender::singleton->set_shadow_texture_size(p_size);
	}
}

// The flag is stored even when no renderer exists, so the getter reports what was asked for and
// not whether a renderer took it.
void RendererCanvasCull::canvas_item_set_debug_redraw(bool p_enabled) {
	debug_redraw = p_enabled;
	if (RendererCanvasRender::singleton) {
		RendererCanvasRender::singleton->set_debug_redraw(p_enabled, debug_redraw_time, debug_redraw_color);
	}
}

bool RendererCanvasCull::canvas_item_get_debug_redraw() const {
	return debug_redraw;
}

// ---- Canvas textures.

RID RendererCanvasCull::canvas_texture_allocate() {
	// Canvas textures have no record in this class: these methods pass the call on to texture
	// storage, which owns the handle. Without storage the result is an empty RID.
	RendererTextureStorage *storage = canvas_cull_texture_storage();
	return storage ? storage->canvas_texture_allocate() : RID();
}

void RendererCanvasCull::canvas_texture_initialize(RID p_rid) {
	if (RendererTextureStorage *storage = canvas_cull_texture_storage()) {
		storage->canvas_texture_initialize(p_rid);
	}
}

void RendererCanvasCull::canvas_texture_set_channel(RID p_canvas_texture, RenderingServerEnums::CanvasTextureChannel p_channel, RID p_texture) {
	if (RendererTextureStorage *storage = canvas_cull_texture_storage()) {
		storage->canvas_texture_set_channel(p_canvas_texture, p_channel, p_texture);
	}
}

void RendererCanvasCull::canvas_texture_set_shading_parameters(RID p_canvas_texture, const Color &p_base_color, float p_shininess) {
	if (RendererTextureStorage *storage = canvas_cull_texture_storage()) {
		storage->canvas_texture_set_shading_parameters(p_canvas_texture, p_base_color, p_shininess);
	}
}

void RendererCanvasCull::canvas_texture_set_texture_filter(RID p_canvas_texture, RenderingServerEnums::CanvasItemTextureFilter p_filter) {
	if (RendererTextureStorage *storage = canvas_cull_texture_storage()) {
		storage->canvas_texture_set_texture_filter(p_canvas_texture, p_filter);
	}
}

void RendererCanvasCull::canvas_texture_set_texture_repeat(RID p_canvas_texture, RenderingServerEnums::CanvasItemTextureRepeat p_repeat) {
	if (RendererTextureStorage *storage = canvas_cull_texture_storage()) {
		storage->canvas_texture_set_texture_repeat(p_canvas_texture, p_repeat);
	}
}

// ---- Canvas items: creation, tree and properties.

RID RendererCanvasCull::canvas_item_allocate() {
	return canvas_item_owner.allocate_rid();
}

void RendererCanvasCull::canvas_item_initialize(RID p_rid) {
	canvas_item_owner.initialize_rid(p_rid);
	Item *instance = canvas_item_owner.get_or_null(p_rid);
	CHECK_NULL(instance);
	// The record keeps its own handle because code that starts from the pointer, such as the
	// dependency callbacks and flush_dirty_items, has to pass a RID on.
	instance->self = p_rid;
}

// Moves an item under a canvas or another item, or detaches it when p_parent is empty. The old
// link is cut first and the new one is written last, so a refused parent leaves the item detached
// and not back under its former parent.
void RendererCanvasCull::canvas_item_set_parent(RID p_item, RID p_parent) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);

	// The parent handle may name a canvas or an item, and the two keep different child lists, so
	// the owner is asked which kind it is. If the parent is already gone, neither branch applies
	// and only the handle is cleared.
	if (canvas_item->parent.is_valid()) {
		if (canvas_owner.owns(canvas_item->parent)) {
			Canvas *canvas = canvas_owner.get_or_null(canvas_item->parent);
			if (canvas) {
				canvas->erase_item(canvas_item);
			}
		} else if (canvas_item_owner.owns(canvas_item->parent)) {
			Item *item_owner = canvas_item_owner.get_or_null(canvas_item->parent);
			if (item_owner) {
				item_owner->child_items.erase(canvas_item);
				if (item_owner->sort_y) {
					_mark_ysort_dirty(item_owner);
				}
			}
		}
		canvas_item->parent = RID();
	}

	if (p_parent.is_null()) {
		return;
	}
	if (canvas_owner.owns(p_parent)) {
		Canvas *canvas = canvas_owner.get_or_null(p_parent);
		CHECK_NULL(canvas);
		Canvas::ChildItem ci;
		ci.item = canvas_item;
		canvas->child_items.push_back(ci);
		// The child was appended at the end whatever its draw index is, so the order of the list
		// can no longer be relied on.
		canvas->children_order_dirty = true;
	} else if (canvas_item_owner.owns(p_parent)) {
		Item *item_owner = canvas_item_owner.get_or_null(p_parent);
		CHECK_NULL(item_owner);
		// The item itself or one of its descendants as parent would close the tree into a loop
		// that the cull would follow without end.
		// An item without children can only loop onto itself, so only then is the chain walked.
		uint32_t steps = canvas_item->child_items.is_empty() ? 1 : canvas_item_owner.get_rid_count() + 1;
		// Example: B is a child of A, and C a child of B. Putting A under C walks C, B, A and is
		// refused at A. The step count limits the walk to the number of items plus one, so it ends
		// even if the chain were already a loop. With a count of 1 only the direct parent is
		// compared.
		for (Item *ancestor = item_owner; ancestor && steps--;) {
			CHECK_FAIL_MSG(ancestor == canvas_item, "An item cannot be parented to itself or to one of its descendants.");
			ancestor = canvas_item_owner.owns(ancestor->parent) ? canvas_item_owner.get_or_null(ancestor->parent) : nullptr;
		}
		item_owner->child_items.push_back(canvas_item);
		item_owner->children_order_dirty = true;
		if (item_owner->sort_y) {
			_mark_ysort_dirty(item_owner);
		}
	} else {
		FAIL_MSG("Invalid parent.");
	}
	// Reached only after the item has been put in a child list, so a valid parent handle and
	// membership in that parent's list go together.
	canvas_item->parent = p_parent;
}

void RendererCanvasCull::canvas_item_set_visible(RID p_item, bool p_visible) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->visible = p_visible;
	// Visibility also affects y-sorting, so the sorting state tied to this item is marked stale
	// along with the change.
	_mark_ysort_dirty(canvas_item);
}

void RendererCanvasCull::canvas_item_set_light_mask(RID p_item, int p_mask) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->light_mask = p_mask;
}

void RendererCanvasCull::canvas_item_set_visibility_layer(RID p_item, uint32_t p_layer) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->visibility_layer = p_layer;
}

// Stores the new transform and, under interpolation, lists the item for the next tick. The flag
// keeps the list free of duplicates: three moves within one tick give one entry, and only the last
// transform counts. The previous transform is left alone, as it is the starting point of the
// blend.
void RendererCanvasCull::canvas_item_set_transform(RID p_item, const Transform2D &p_transform) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	if (interpolation_enabled && canvas_item->interpolated && !canvas_item->on_interpolate_transform_list) {
		interpolation_data.item_transform_list_current->push_back(p_item);
		canvas_item->on_interpolate_transform_list = true;
	}
	canvas_item->xform_curr = p_transform;
}

void RendererCanvasCull::canvas_item_set_clip(RID p_item, bool p_clip) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->clip = p_clip;
}

void RendererCanvasCull::canvas_item_set_distance_field_mode(RID p_item, bool p_enable) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->distance_field = p_enable;
}

void RendererCanvasCull::canvas_item_set_custom_rect(RID p_item, bool p_custom_rect, const Rect2 &p_rect) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->custom_rect = p_custom_rect;
	canvas_item->rect = p_rect;
}

void RendererCanvasCull::canvas_item_set_modulate(RID p_item, const Color &p_color) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->modulate = p_color;
}

void RendererCanvasCull::canvas_item_set_self_modulate(RID p_item, const Color &p_color) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->self_modulate = p_color;
}

void RendererCanvasCull::canvas_item_set_draw_behind_parent(RID p_item, bool p_enable) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->behind = p_enable;
}

void RendererCanvasCull::canvas_item_set_update_when_visible(RID p_item, bool p_update) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->update_when_visible = p_update;
}

void RendererCanvasCull::canvas_item_set_default_texture_filter(RID p_item, RenderingServerEnums::CanvasItemTextureFilter p_filter) {
	Item *ci = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(ci);
	ci->texture_filter = p_filter;
}

void RendererCanvasCull::canvas_item_set_default_texture_repeat(RID p_item, RenderingServerEnums::CanvasItemTextureRepeat p_repeat) {
	Item *ci = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(ci);
	ci->texture_repeat = p_repeat;
}

void RendererCanvasCull::canvas_item_set_use_identity_transform(RID p_item, bool p_enable) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->use_identity_transform = p_enable;
}

void RendererCanvasCull::canvas_item_set_interpolated(RID p_item, bool p_interpolated) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->interpolated = p_interpolated;
}

// Makes both ends of the blend equal, so an item that was teleported appears at its new place at
// once and does not slide there. Call it after the new transform has been set, since it copies the
// current one.
void RendererCanvasCull::canvas_item_reset_physics_interpolation(RID p_item) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->xform_prev = canvas_item->xform_curr;
}

// Moves both ends of the blend by the same transform, so motion in progress goes on undisturbed
// when the coordinate space shifts. With x going from 10 to 14 and a shift of -1000, the ends
// become -990 and -986, still 4 apart.
void RendererCanvasCull::canvas_item_transform_physics_interpolation(RID p_item, const Transform2D &p_transform) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->xform_prev = p_transform * canvas_item->xform_prev;
	canvas_item->xform_curr = p_transform * canvas_item->xform_curr;
}

void RendererCanvasCull::canvas_item_set_sort_children_by_y(RID p_item, bool p_enable) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->sort_y = p_enable;
	_mark_ysort_dirty(canvas_item);
}

void RendererCanvasCull::canvas_item_set_z_index(RID p_item, int p_z) {
	// An index outside the limits is refused and not clamped, so the item keeps its former value.
	// Both limits themselves are allowed.
	CHECK_FAIL_AS(p_z < CANVAS_ITEM_Z_MIN || p_z > CANVAS_ITEM_Z_MAX, "p_z < RenderingServerEnums::CANVAS_ITEM_Z_MIN || p_z > RenderingServerEnums::CANVAS_ITEM_Z_MAX");
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->z_index = p_z;
}

void RendererCanvasCull::canvas_item_set_z_as_relative_to_parent(RID p_item, bool p_enable) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->z_relative = p_enable;
}

// The optional record exists only while the copy is enabled: disabling deletes it, and enabling
// again while it exists reuses it and just replaces the rectangle.
void RendererCanvasCull::canvas_item_set_copy_to_backbuffer(RID p_item, bool p_enable, const Rect2 &p_rect) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	if (!p_enable) {
		if (canvas_item->copy_back_buffer) {
			memdelete(canvas_item->copy_back_buffer);
			canvas_item->copy_back_buffer = nullptr;
		}
		return;
	}
	if (!canvas_item->copy_back_buffer) {
		canvas_item->copy_back_buffer = memnew(RendererCanvasRender::Item::CopyBackBuffer);
	}
	canvas_item->copy_back_buffer->rect = p_rect;
	// A rectangle with position and size all zero stands for the whole buffer. One such as
	// position (0, 0) with size (64, 64) is taken literally.
	canvas_item->copy_back_buffer->full = p_rect.position.x == 0.0f && p_rect.position.y == 0.0f && p_rect.size.x == 0.0f && p_rect.size.y == 0.0f;
}

// The index takes effect through the parent's child order, so the parent is marked and nothing is
// sorted here. Renumbering many siblings therefore costs only flag writes. An item without a
// parent just stores the index.
void RendererCanvasCull::canvas_item_set_draw_index(RID p_item, int p_index) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->index = p_index;
	if (canvas_item_owner.owns(canvas_item->parent)) {
		Item *canvas_item_parent = canvas_item_owner.get_or_null(canvas_item->parent);
		if (canvas_item_parent) {
			canvas_item_parent->children_order_dirty = true;
		}
		return;
	}
	if (canvas_item->parent.is_valid() && canvas_owner.owns(canvas_item->parent)) {
		Canvas *canvas = canvas_owner.get_or_null(canvas_item->parent);
		if (canvas) {
			canvas->children_order_dirty = true;
		}
	}
}

// Safe to call repeatedly: an item already in the list is not added twice, so several changes
// before the next flush lead to one rebuild.
void RendererCanvasCull::_queue_item_update(Item *p_item) {
	p_item->update_pending = true;
	if (!p_item->dirty_list_element.in_list()) {
		dirty_item_list.add(&p_item->dirty_list_element);
	}
}

// Only the handle changes at once. The instance uniforms and the material dependency still reflect
// the former material until flush_dirty_items reaches this item.
void RendererCanvasCull::canvas_item_set_material(RID p_item, RID p_material) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->material = p_material;
	_queue_item_update(canvas_item);
}

void RendererCanvasCull::canvas_item_set_use_parent_material(RID p_item, bool p_enable) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	// The switch changes which material counts for the item even though its own handle stays the
	// same, so it needs the same rebuild as a new material.
	canvas_item->use_parent_material = p_enable;
	_queue_item_update(canvas_item);
}

void RendererCanvasCull::_free_item_notifier(Item *p_item) {
	Item::VisibilityNotifierData *notifier = p_item->visibility_notifier;
	if (!notifier) {
		return;
	}
	// The notifier has to leave the visibility list before its memory goes back to the allocator,
	// or dispatch_visibility_notifiers would walk into a released record.
	notifier->visible_element.remove_from_list();
	// Emptying the callables drops whatever they refer to right now, without relying on what the
	// allocator does with a returned record.
	notifier->exit_callable = Callable();
	notifier->enter_callable = Callable();
	visibility_notifier_allocator.free(notifier);
	p_item->visibility_notifier = nullptr;
}

// Enabling twice keeps the same record, and with it the state that says whether the item is
// visible now; only the area and callables are replaced. Disabling releases the record without
// calling the exit callable.
void RendererCanvasCull::canvas_item_set_visibility_notifier(RID p_item, bool p_enable, const Rect2 &p_area, const Callable &p_enter_callable, const Callable &p_exit_callable) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	if (!p_enable) {
		_free_item_notifier(canvas_item);
		return;
	}
	if (!canvas_item->visibility_notifier) {
		canvas_item->visibility_notifier = visibility_notifier_allocator.alloc();
		CHECK_NULL(canvas_item->visibility_notifier);
	}
	canvas_item->visibility_notifier->area = p_area;
	canvas_item->visibility_notifier->enter_callable = p_enter_callable;
	canvas_item->visibility_notifier->exit_callable = p_exit_callable;
}

// Follows the same scheme as the back-buffer copy: the disabled mode deletes the group record and
// ignores the other arguments, and any other mode creates it on first use and then overwrites each
// setting.
void RendererCanvasCull::canvas_item_set_canvas_group_mode(RID p_item, RenderingServerEnums::CanvasGroupMode p_mode, float p_clear_margin, bool p_fit_empty, float p_fit_margin, bool p_blur_mipmaps) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	if (p_mode == RenderingServerEnums::CANVAS_GROUP_MODE_DISABLED) {
		if (canvas_item->canvas_group) {
			memdelete(canvas_item->canvas_group);
			canvas_item->canvas_group = nullptr;
		}
		return;
	}
	if (!canvas_item->canvas_group) {
		canvas_item->canvas_group = memnew(RendererCanvasRender::Item::CanvasGroup);
	}
	canvas_item->canvas_group->mode = p_mode;
	canvas_item->canvas_group->fit_empty = p_fit_empty;
	canvas_item->canvas_group->fit_margin = p_fit_margin;
	canvas_item->canvas_group->blur_mipmaps = p_blur_mipmaps;
	canvas_item->canvas_group->clear_margin = p_clear_margin;
}

void RendererCanvasCull::canvas_item_clear(RID p_item) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	canvas_item->clear();
}

void RendererCanvasCull::canvas_item_set_instance_shader_parameter(RID p_item, const StringName &p_parameter, const Variant &p_value) {
	Item *item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(item);
	item->instance_uniforms.set(item->self, p_parameter, p_value);
}

Variant RendererCanvasCull::canvas_item_get_instance_shader_parameter(RID p_item, const StringName &p_parameter) const {
	const Item *item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL_V(item, Variant());
	return item->instance_uniforms.get_value(p_parameter);
}

Variant RendererCanvasCull::canvas_item_get_instance_shader_parameter_default_value(RID p_item, const StringName &p_parameter) const {
	const Item *item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL_V(item, Variant());
	return item->instance_uniforms.get_default_value(p_parameter);
}

// Lists the per-instance parameters offered by the item's material, so the caller's list is
// required and is checked before anything else.
void RendererCanvasCull::canvas_item_get_instance_shader_parameter_list(RID p_item, List<PropertyInfo> *p_parameters) {
	CHECK_NULL(p_parameters);
	Item *item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(item);
	// The uniform set learns of a new material only during a flush. Without this call, a list
	// asked for right after canvas_item_set_material would still describe the former material.
	flush_dirty_items();
	item->instance_uniforms.list_properties(p_parameters);
}

Rect2 RendererCanvasCull::_debug_canvas_item_get_rect(RID p_item) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL_V(canvas_item, Rect2());
	return canvas_item->get_rect();
}

// ---- Material upkeep.

void RendererCanvasCull::_item_dependency_changed(Dependency::DependencyChangedNotification p_notification, DependencyTracker *p_tracker) {
	// Only material changes matter to the uniforms, so other notifications are dropped. The
	// rebuild is queued rather than done here, which merges repeated notifications into one and
	// keeps the tracker from being changed from within its own callback.
	if (p_notification != Dependency::DEPENDENCY_CHANGED_MATERIAL || !singleton) {
		return;
	}
	singleton->_queue_item_update(static_cast<Item *>(p_tracker->userdata));
}

// The deleted material may be the item's own or one it takes from an ancestor. Its own handle is
// cleared so that it does not dangle; in the inherited case the item is only queued, and the flush
// works out again what applies.
void RendererCanvasCull::_item_dependency_deleted(const RID &p_dependency, DependencyTracker *p_tracker) {
	if (!singleton) {
		return;
	}
	Item *item = static_cast<Item *>(p_tracker->userdata);
	if (p_dependency == item->material) {
		singleton->canvas_item_set_material(item->self, RID());
	}
	singleton->_queue_item_update(item);
}

// Rebuilds, for each queued item, the instance uniforms and the dependency on the material in
// effect. It empties the queue even when there is no material storage, and then lets the
// compositor's utilities update their own dirty resources.
void RendererCanvasCull::flush_dirty_items() {
	RendererMaterialStorage *material_storage = canvas_cull_material_storage();
	while (SelfList<Item> *element = dirty_item_list.first()) {
		Item *item = element->self();
		if (item->update_pending) {
			RID material = item->material;
			Item *current = item;
			// The climb is limited to the number of items plus one, more than a chain without
			// loops can need, so it cannot run forever.
			uint32_t steps = canvas_item_owner.get_rid_count() + 1;
			// Climbs while the item reached defers to its parent. If C and B both use the parent
			// material and A does not, C ends up with A's material. If the next parent is a canvas
			// or is missing, the climb stops and the material of the item reached so far is used.
			while (current->use_parent_material && steps--) {
				Item *parent = canvas_item_owner.owns(current->parent) ? canvas_item_owner.get_or_null(current->parent) : nullptr;
				if (!parent) {
					break;
				}
				current = parent;
			}
			material = current->material;

			// The tracker and the uniform set are both refilled between their begin and end calls,
			// with one material at most. An item with no material still goes through the calls, so
			// that what the former material left behind is dropped.
			item->dependency_tracker.update_begin();
			item->instance_uniforms.materials_begin();
			if (material.is_valid()) {
				item->instance_uniforms.materials_append(material);
				if (material_storage) {
					material_storage->material_update_dependency(material, &item->dependency_tracker);
				}
			}
			// The stored location is refreshed only when finishing reports a change, otherwise the
			// one from the last rebuild stays valid.
			if (item->instance_uniforms.materials_finish(item->self)) {
				item->instance_uniforms_location = item->instance_uniforms.location();
			}
			item->dependency_tracker.update_end();
		}
		// The element leaves the list only after its item is done. The loop takes the first
		// element each time, so it depends on this removal to come to an end.
		dirty_item_list.remove(element);
		item->update_pending = false;
	}
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	if (compositor && compositor->get_utilities()) {
		compositor->get_utilities()->update_dirty_resources();
	}
}

// ---- Physics interpolation.

void RendererCanvasCull::interpolation_tick() {
	// With interpolation off nothing is rolled forward, and the setters add nothing to the lists
	// either.
	if (interpolation_enabled) {
		advance_interpolation(true);
	}
}

namespace {

// Closes one tick for one kind of record. An item that moved from 0 to 10 blends between those
// values during the tick; here its previous transform becomes 10, so a move to 20 then blends from
// 10 to 20. The list pointers are taken by reference because the swap has to reach the caller's
// members.
template <typename T, typename Owner>
void canvas_cull_advance_list(Owner &p_owner, LocalVector<RID> *&r_current, LocalVector<RID> *&r_previous, bool p_process) {
	// Records that moved last tick but not in this one are settled on their current transform, so
	// they come to rest. This has to run before the flags are cleared below: a set flag says that
	// the record moved again and belongs to the second loop. Freed handles resolve to null and are
	// skipped.
	for (const RID &rid : *r_previous) {
		T *record = p_owner.get_or_null(rid);
		if (record && !record->on_interpolate_transform_list) {
			record->xform_prev = record->xform_curr;
		}
	}
	if (p_process) {
		for (const RID &rid : *r_current) {
			T *record = p_owner.get_or_null(rid);
			if (record) {
				record->xform_prev = record->xform_curr;
				// Clearing the flag lets the next set_transform list the record again.
				record->on_interpolate_transform_list = false;
			}
		}
	}
	// Swapping the pointers turns this tick's list into the previous one without copying. The
	// older list is then cleared and takes the entries of the coming tick.
	std::swap(r_current, r_previous);
	r_current->clear();
}

} // namespace

// Items, lights and occluders each have their own pair of lists but go through the same steps,
// since their records share the names of the transform fields and of the flag.
void RendererCanvasCull::advance_interpolation(bool p_process) {
	InterpolationData &data = interpolation_data;
	canvas_cull_advance_list<Item>(canvas_item_owner, data.item_transform_list_current, data.item_transform_list_previous, p_process);
	canvas_cull_advance_list<RendererCanvasRender::Light>(canvas_light_owner, data.light_transform_list_current, data.light_transform_list_previous, p_process);
	canvas_cull_advance_list<RendererCanvasRender::LightOccluderInstance>(canvas_light_occluder_owner, data.occluder_transform_list_current, data.occluder_transform_list_previous, p_process);
}

// ---- Visibility notifiers.

void RendererCanvasCull::dispatch_visibility_notifiers() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	const uint64_t frame = compositor ? compositor->get_frame_number() : 0;
	// The callables run only after the walk: one of them may free another item's notifier (or
	// its own), which must not happen while the walk holds a link to it.
	LocalVector<Callable> calls;
	SelfList<Item::VisibilityNotifierData> *element = visibility_notifier_list.first();
	while (element) {
		// The next element is fetched first because removing the current one below cuts its link.
		SelfList<Item::VisibilityNotifierData> *next = element->next();
		Item::VisibilityNotifierData *notifier = element->self();
		// Entering is handled before leaving, so a notifier that has just become visible gets its
		// enter call even if it is already out of view again. Its exit call can come at the next
		// dispatch at the earliest, so the two stay in order.
		if (notifier->just_visible) {
			notifier->just_visible = false;
			if (notifier->enter_callable.is_valid()) {
				calls.push_back(notifier->enter_callable);
			}
		} else if (notifier->visible_in_frame != frame) {
			// Not seen in the current frame, so it leaves the list. That also means the exit call
			// is made once and not at each later dispatch.
			visibility_notifier_list.remove(element);
			if (notifier->exit_callable.is_valid()) {
				calls.push_back(notifier->exit_callable);
			}
		}
		element = next;
	}
	for (const Callable &call : calls) {
		// Deferred calls run later, outside this method, while direct ones run before it returns.
		// Either way the walk is over and the list may change freely.
		if (call_notifiers_deferred) {
			call.call_deferred();
		} else {
			call.call();
		}
	}
}

// ---- Lights.

RID RendererCanvasCull::canvas_light_allocate() {
	return canvas_light_owner.allocate_rid();
}

// A light has two halves: the record here and a counterpart in the renderer, whose handle is kept
// in renderer_light. Texture and shadow changes are passed on to that counterpart, and free
// releases it.
void RendererCanvasCull::canvas_light_initialize(RID p_rid) {
	canvas_light_owner.initialize_rid(p_rid);
	RendererCanvasRender::Light *clight = canvas_light_owner.get_or_null(p_rid);
	CHECK_NULL(clight);
	if (RendererCanvasRender::singleton) {
		clight->renderer_light = RendererCanvasRender::singleton->light_create();
	}
}

// The mode decides which of the canvas's two sets holds the light. It is therefore taken off the
// canvas under the old mode and put back under the new one; changing the mode in place would make
// a later detach search the wrong set and leave a pointer behind.
void RendererCanvasCull::canvas_light_set_mode(RID p_light, RenderingServerEnums::CanvasLightMode p_mode) {
	RendererCanvasRender::Light *clight = canvas_light_owner.get_or_null(p_light);
	CHECK_NULL(clight);
	if (clight->mode == p_mode) {
		return;
	}
	const RID canvas = clight->canvas;
	if (canvas.is_valid()) {
		canvas_light_attach_to_canvas(p_light, RID());
	}
	clight->mode = p_mode;
	if (canvas.is_valid()) {
		canvas_light_attach_to_canvas(p_light, canvas);
	}
}

// Moves a light to another canvas, or off any canvas. Lights in point mode live in one set and all
// others in the directional set, and the same test on the mode is used for removal and insertion.
void RendererCanvasCull::canvas_light_attach_to_canvas(RID p_light, RID p_canvas) {
	RendererCanvasRender::Light *clight = canvas_light_owner.get_or_null(p_light);
	CHECK_NULL(clight);
	if (clight->canvas.is_valid()) {
		Canvas *canvas = canvas_owner.get_or_null(clight->canvas);
		if (canvas) {
			if (clight->mode != RenderingServerEnums::CANVAS_LIGHT_MODE_POINT) {
				canvas->directional_lights.erase(clight);
			} else {
				canvas->lights.erase(clight);
			}
		}
	}
	// A handle that is not a canvas, be it empty or already freed, is treated as a request to
	// detach, so the light never stores a canvas that does not hold it.
	if (!canvas_owner.owns(p_canvas)) {
		p_canvas = RID();
	}
	clight->canvas = p_canvas;
	if (clight->canvas.is_valid()) {
		Canvas *canvas = canvas_owner.get_or_null(clight->canvas);
		CHECK_NULL(canvas);
		if (clight->mode != RenderingServerEnums::CANVAS_LIGHT_MODE_POINT) {
			canvas->directional_lights.insert(clight);
		} else {
			canvas->lights.insert(clight);
		}
	}
}

// Setters that store one field of a light and do nothing else.
#define ZN_CANVAS_LIGHT_SETTER(m_name, m_type, m_field)                          \
	void RendererCanvasCull::m_name(RID p_light, m_type p_value) {              \
		RendererCanvasRender::Light *clight = canvas_light_owner.get_or_null(p_light); \
		CHECK_NULL(clight);                                                       \
		clight->m_field = p_value;                                                \
	}
// The texture, the shadow switch and the transform have methods of their own further down, since
// they must also raise the version, inform the renderer or join the interpolation list.
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_enabled, bool, enabled)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_interpolated, bool, interpolated)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_color, const Color &, color)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_height, float, height)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_energy, float, energy)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_texture_scale, float, texture_scale)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_texture_offset, const Vector2 &, texture_offset)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_item_cull_mask, int, item_cull_mask)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_item_shadow_cull_mask, int, item_shadow_cull_mask)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_directional_distance, float, directional_distance)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_blend_mode, RenderingServerEnums::CanvasLightBlendMode, blend_mode)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_shadow_filter, RenderingServerEnums::CanvasLightShadowFilter, shadow_filter)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_shadow_color, const Color &, shadow_color)
ZN_CANVAS_LIGHT_SETTER(canvas_light_set_shadow_smooth, float, shadow_smooth)
#undef ZN_CANVAS_LIGHT_SETTER

void RendererCanvasCull::canvas_light_set_z_range(RID p_light, int p_min_z, int p_max_z) {
	RendererCanvasRender::Light *clight = canvas_light_owner.get_or_null(p_light);
	CHECK_NULL(clight);
	clight->z_min = p_min_z;
	clight->z_max = p_max_z;
}

void RendererCanvasCull::canvas_light_set_layer_range(RID p_light, int p_min_layer, int p_max_layer) {
	RendererCanvasRender::Light *clight = canvas_light_owner.get_or_null(p_light);
	CHECK_NULL(clight);
	clight->layer_min = p_min_layer;
	clight->layer_max = p_max_layer;
}

void RendererCanvasCull::canvas_light_set_texture(RID p_light, RID p_texture) {
	RendererCanvasRender::Light *clight = canvas_light_owner.get_or_null(p_light);
	CHECK_NULL(clight);
	// Setting the same texture again leaves the version alone, so the counter moves only on a real
	// change and anything comparing versions sees no false one.
	if (clight->texture == p_texture) {
		return;
	}
	clight->version++;
	clight->texture = p_texture;
	if (RendererCanvasRender::singleton) {
		RendererCanvasRender::singleton->light_set_texture(clight->renderer_light, p_texture);
	}
}

void RendererCanvasCull::canvas_light_set_shadow_enabled(RID p_light, bool p_enabled) {
	RendererCanvasRender::Light *clight = canvas_light_owner.get_or_null(p_light);
	CHECK_NULL(clight);
	// Same rule as for the texture: no version step and no call to the renderer unless the switch
	// really changes.
	if (clight->shadow_enabled == p_enabled) {
		return;
	}
	clight->version++;
	clight->shadow_enabled = p_enabled;
	if (RendererCanvasRender::singleton) {
		RendererCanvasRender::singleton->light_set_use_shadow(clight->renderer_light, p_enabled);
	}
}

void RendererCanvasCull::canvas_light_set_transform(RID p_light, const Transform2D &p_transform) {
	RendererCanvasRender::Light *clight = canvas_light_owner.get_or_null(p_light);
	CHECK_NULL(clight);
	// Works as for items: one list entry per tick, with the previous transform left for the blend.
	if (interpolation_enabled && clight->interpolated && !clight->on_interpolate_transform_list) {
		interpolation_data.light_transform_list_current->push_back(p_light);
		clight->on_interpolate_transform_list = true;
	}
	clight->xform_curr = p_transform;
}

void RendererCanvasCull::canvas_light_reset_physics_interpolation(RID p_light) {
	RendererCanvasRender::Light *clight = canvas_light_owner.get_or_null(p_light);
	CHECK_NULL(clight);
	clight->xform_prev = clight->xform_curr;
}

// Shifts both ends of the blend together, which keeps the light's motion intact when its
// surroundings are moved.
void RendererCanvasCull::canvas_light_transform_physics_interpolation(RID p_light, const Transform2D &p_transform) {
	RendererCanvasRender::Light *clight = canvas_light_owner.get_or_null(p_light);
	CHECK_NULL(clight);
	clight->xform_prev = p_transform * clight->xform_prev;
	clight->xform_curr = p_transform * clight->xform_curr;
}

// ---- Occluders and occluder polygons.

RID RendererCanvasCull::canvas_light_occluder_allocate() {
	return canvas_light_occluder_owner.allocate_rid();
}

void RendererCanvasCull::canvas_light_occluder_initialize(RID p_rid) {
	canvas_light_occluder_owner.initialize_rid(p_rid);
}

// Occluders have a single set per canvas, so unlike lights no mode has to be considered. An
// unknown canvas handle detaches the occluder here too.
void RendererCanvasCull::canvas_light_occluder_attach_to_canvas(RID p_occluder, RID p_canvas) {
	RendererCanvasRender::LightOccluderInstance *occluder = canvas_light_occluder_owner.get_or_null(p_occluder);
	CHECK_NULL(occluder);
	if (occluder->canvas.is_valid()) {
		Canvas *canvas = canvas_owner.get_or_null(occluder->canvas);
		if (canvas) {
			canvas->occluders.erase(occluder);
		}
	}
	if (!canvas_owner.owns(p_canvas)) {
		p_canvas = RID();
	}
	occluder->canvas = p_canvas;
	if (occluder->canvas.is_valid()) {
		Canvas *canvas = canvas_owner.get_or_null(occluder->canvas);
		CHECK_NULL(canvas);
		canvas->occluders.insert(occluder);
	}
}

void RendererCanvasCull::canvas_light_occluder_set_enabled(RID p_occluder, bool p_enabled) {
	RendererCanvasRender::LightOccluderInstance *occluder = canvas_light_occluder_owner.get_or_null(p_occluder);
	CHECK_NULL(occluder);
	occluder->enabled = p_enabled;
}

// Several occluders can share one polygon. Each copies the polygon's bounds, cull mode and
// renderer handle, so reading them needs no lookup, and registers itself as an owner so that later
// changes to the polygon are copied to it.
void RendererCanvasCull::canvas_light_occluder_set_polygon(RID p_occluder, RID p_polygon) {
	RendererCanvasRender::LightOccluderInstance *occluder = canvas_light_occluder_owner.get_or_null(p_occluder);
	CHECK_NULL(occluder);
	if (occluder->polygon.is_valid()) {
		LightOccluderPolygon *occluder_poly = canvas_light_occluder_polygon_owner.get_or_null(occluder->polygon);
		if (occluder_poly) {
			occluder_poly->owners.erase(occluder);
		}
	}
	// The renderer handle is dropped along with the old polygon, so an occluder given an empty
	// polygon does not go on using the former shape.
	occluder->polygon = p_polygon;
	occluder->renderer_occluder = RID();
	if (occluder->polygon.is_null()) {
		return;
	}
	LightOccluderPolygon *occluder_poly = canvas_light_occluder_polygon_owner.get_or_null(p_polygon);
	if (!occluder_poly) {
		// The handle is emptied before the check reports the error and returns. Otherwise the
		// occluder would name a polygon that has no record and does not list it as an owner.
		occluder->polygon = RID();
		CHECK_NULL(occluder_poly);
	}
	occluder_poly->owners.insert(occluder);
	occluder->renderer_occluder = occluder_poly->renderer_occluder;
	occluder->bounds = occluder_poly->bounds;
	occluder->cull_mode = occluder_poly->cull_mode;
}

void RendererCanvasCull::canvas_light_occluder_set_as_sdf_collision(RID p_occluder, bool p_enable) {
	RendererCanvasRender::LightOccluderInstance *occluder = canvas_light_occluder_owner.get_or_null(p_occluder);
	CHECK_NULL(occluder);
	occluder->sdf_collision = p_enable;
}

void RendererCanvasCull::canvas_light_occluder_set_transform(RID p_occluder, const Transform2D &p_xform) {
	RendererCanvasRender::LightOccluderInstance *occluder = canvas_light_occluder_owner.get_or_null(p_occluder);
	CHECK_NULL(occluder);
	// Occluders join their own list by the same once-per-tick rule as items and lights.
	if (interpolation_enabled && occluder->interpolated && !occluder->on_interpolate_transform_list) {
		interpolation_data.occluder_transform_list_current->push_back(p_occluder);
		occluder->on_interpolate_transform_list = true;
	}
	occluder->xform_curr = p_xform;
}

void RendererCanvasCull::canvas_light_occluder_set_light_mask(RID p_occluder, int p_mask) {
	RendererCanvasRender::LightOccluderInstance *occluder = canvas_light_occluder_owner.get_or_null(p_occluder);
	CHECK_NULL(occluder);
	occluder->light_mask = p_mask;
}

void RendererCanvasCull::canvas_light_occluder_set_interpolated(RID p_occluder, bool p_interpolated) {
	RendererCanvasRender::LightOccluderInstance *occluder = canvas_light_occluder_owner.get_or_null(p_occluder);
	CHECK_NULL(occluder);
	occluder->interpolated = p_interpolated;
}

void RendererCanvasCull::canvas_light_occluder_reset_physics_interpolation(RID p_occluder) {
	RendererCanvasRender::LightOccluderInstance *occluder = canvas_light_occluder_owner.get_or_null(p_occluder);
	CHECK_NULL(occluder);
	occluder->xform_prev = occluder->xform_curr;
}

void RendererCanvasCull::canvas_light_occluder_transform_physics_interpolation(RID p_occluder, const Transform2D &p_transform) {
	RendererCanvasRender::LightOccluderInstance *occluder = canvas_light_occluder_owner.get_or_null(p_occluder);
	CHECK_NULL(occluder);
	occluder->xform_prev = p_transform * occluder->xform_prev;
	occluder->xform_curr = p_transform * occluder->xform_curr;
}

RID RendererCanvasCull::canvas_occluder_polygon_allocate() {
	return canvas_light_occluder_polygon_owner.allocate_rid();
}

// As with lights, the renderer's counterpart is created together with the record. Occluders
// attached later copy this handle, so it has to exist before they do.
void RendererCanvasCull::canvas_occluder_polygon_initialize(RID p_rid) {
	canvas_light_occluder_polygon_owner.initialize_rid(p_rid);
	LightOccluderPolygon *occluder_poly = canvas_light_occluder_polygon_owner.get_or_null(p_rid);
	CHECK_NULL(occluder_poly);
	if (RendererCanvasRender::singleton) {
		occluder_poly->renderer_occluder = RendererCanvasRender::singleton->occluder_polygon_create();
	}
}

// Updates the bounds, the renderer's shape and the copies held by the occluders, in one call.
// Fewer than two points make no edge and are refused before anything is changed.
void RendererCanvasCull::canvas_occluder_polygon_set_shape(RID p_occluder_polygon, const Vector<Vector2> &p_shape, bool p_closed) {
	LightOccluderPolygon *occluder_poly = canvas_light_occluder_polygon_owner.get_or_null(p_occluder_polygon);
	CHECK_NULL(occluder_poly);
	const int64_t pc = p_shape.size();
	CHECK_FAIL(pc < 2);
	const Vector2 *r = p_shape.ptr();
	// The rectangle starts at the first point and not at the origin, which would otherwise always
	// be included. Points (10, 10), (14, 12) and (9, 13) give position (9, 10) and size (5, 3).
	Rect2 bounds(r[0], Vector2());
	for (int64_t i = 1; i < pc; i++) {
		bounds.expand_to(r[i]);
	}
	occluder_poly->bounds = bounds;
	if (RendererCanvasRender::singleton) {
		RendererCanvasRender::singleton->occluder_polygon_set_shape(occluder_poly->renderer_occluder, p_shape, p_closed);
	}
	// Owners hold copies of the bounds, so each has to be updated or it would go on being tested
	// against the old shape. The renderer handle did not change and needs no copy.
	for (RendererCanvasRender::LightOccluderInstance *owner : occluder_poly->owners) {
		owner->bounds = occluder_poly->bounds;
	}
}

void RendererCanvasCull::canvas_occluder_polygon_set_cull_mode(RID p_occluder_polygon, RenderingServerEnums::CanvasOccluderPolygonCullMode p_mode) {
	LightOccluderPolygon *occluder_poly = canvas_light_occluder_polygon_owner.get_or_null(p_occluder_polygon);
	CHECK_NULL(occluder_poly);
	occluder_poly->cull_mode = p_mode;
	if (RendererCanvasRender::singleton) {
		RendererCanvasRender::singleton->occluder_polygon_set_cull_mode(occluder_poly->renderer_occluder, p_mode);
	}
	// The cull mode is copied into each occluder as well, for the same reason as the bounds.
	for (RendererCanvasRender::LightOccluderInstance *owner : occluder_poly->owners) {
		owner->cull_mode = p_mode;
	}
}

// ---- Freeing.

bool RendererCanvasCull::free(RID p_rid) {
	// Each branch first clears what other records hold about this one, and only then releases it.
	// Freeing a canvas does not free its contents: items, lights and occluders live on without a
	// canvas and can be attached to another.
	if (canvas_owner.owns(p_rid)) {
		Canvas *canvas = canvas_owner.get_or_null(p_rid);
		CHECK_NULL_V(canvas, false);
		RendererViewport *viewports = RendererViewport::get_singleton();
		while (!canvas->viewports.is_empty()) {
			// The handle is copied out before the erase, since the entry it is read from
			// disappears with it. Erasing before the lookup also makes sure that each pass
			// shortens the set, even when the viewport is gone.
			const RID vp_rid = *canvas->viewports.begin();
			canvas->viewports.erase(vp_rid);
			RendererViewport::Viewport *vp = viewports ? viewports->viewport_owner.get_or_null(vp_rid) : nullptr;
			// A viewport that is gone no longer shows the canvas: drop the entry and go on, so
			// that the canvas is released as reported.
			CHECK_CONTINUE(!vp);
			vp->canvas_map.erase(p_rid);
		}
		// Items stay allocated, so their parent handle is cleared; they would otherwise name a
		// canvas that no longer exists.
		for (int i = 0; i < canvas->child_items.size(); i++) {
			canvas->child_items[i].item->parent = RID();
		}
		for (RendererCanvasRender::Light *E : canvas->lights) {
			E->canvas = RID();
		}
		for (RendererCanvasRender::Light *E : canvas->directional_lights) {
			E->canvas = RID();
		}
		for (RendererCanvasRender::LightOccluderInstance *E : canvas->occluders) {
			E->canvas = RID();
		}
		canvas_owner.free(p_rid);
		return true;
	}

	if (canvas_item_owner.owns(p_rid)) {
		Item *canvas_item = canvas_item_owner.get_or_null(p_rid);
		CHECK_NULL_V(canvas_item, true);
		// Pending interpolation entries are taken out of both lists, because the item may have
		// moved in this tick, in the last one or in both.
		if (interpolation_enabled) {
			interpolation_data.item_transform_list_current->erase(p_rid);
			interpolation_data.item_transform_list_previous->erase(p_rid);
		}
		canvas_item->on_interpolate_transform_list = false;

		// The parent holds a raw pointer to this item, so it must be removed from the child list
		// before the record goes. A y-sorted parent is marked as well, as its set of children has
		// changed.
		if (canvas_item->parent.is_valid()) {
			if (canvas_owner.owns(canvas_item->parent)) {
				Canvas *canvas = canvas_owner.get_or_null(canvas_item->parent);
				if (canvas) {
					canvas->erase_item(canvas_item);
				}
			} else if (canvas_item_owner.owns(canvas_item->parent)) {
				Item *item_owner = canvas_item_owner.get_or_null(canvas_item->parent);
				if (item_owner) {
					item_owner->child_items.erase(canvas_item);
					if (item_owner->sort_y) {
						_mark_ysort_dirty(item_owner);
					}
				}
			}
		}
		// Children are not freed with their parent. They become items without a parent, to be
		// attached again or freed by whoever holds their handles.
		for (int i = 0; i < canvas_item->child_items.size(); i++) {
			canvas_item->child_items[i]->parent = RID();
		}
		_free_item_notifier(canvas_item);

		// Clearing the material queues the item, and the flush deals with it while the record is
		// still whole, along with everything else in the queue. The uniforms are given back only
		// afterwards, so the flush cannot rebuild them once they have been released.
		canvas_item_set_material(canvas_item->self, RID());
		flush_dirty_items();
		canvas_item->instance_uniforms.free(canvas_item->self);

		if (canvas_item->canvas_group) {
			memdelete(canvas_item->canvas_group);
			canvas_item->canvas_group = nullptr;
		}
		canvas_item_owner.free(p_rid);
		return true;
	}

	if (canvas_light_owner.owns(p_rid)) {
		RendererCanvasRender::Light *canvas_light = canvas_light_owner.get_or_null(p_rid);
		CHECK_NULL_V(canvas_light, true);
		canvas_light->on_interpolate_transform_list = false;
		if (interpolation_enabled) {
			interpolation_data.light_transform_list_current->erase(p_rid);
			interpolation_data.light_transform_list_previous->erase(p_rid);
		}
		if (canvas_light->canvas.is_valid()) {
			Canvas *canvas = canvas_owner.get_or_null(canvas_light->canvas);
			if (canvas) {
				// Must pick the set by the same test as canvas_light_attach_to_canvas, or the
				// canvas would keep a pointer to the released light.
				if (canvas_light->mode == RenderingServerEnums::CANVAS_LIGHT_MODE_POINT) {
					canvas->lights.erase(canvas_light);
				} else {
					canvas->directional_lights.erase(canvas_light);
				}
			}
		}
		// The renderer's half goes first, while the record that holds its handle can still be
		// read.
		if (RendererCanvasRender::singleton) {
			RendererCanvasRender::singleton->free(canvas_light->renderer_light);
		}
		canvas_light_owner.free(p_rid);
		return true;
	}

	if (canvas_light_occluder_owner.owns(p_rid)) {
		RendererCanvasRender::LightOccluderInstance *occluder = canvas_light_occluder_owner.get_or_null(p_rid);
		CHECK_NULL_V(occluder, true);
		occluder->on_interpolate_transform_list = false;
		if (interpolation_enabled) {
			interpolation_data.occluder_transform_list_current->erase(p_rid);
			interpolation_data.occluder_transform_list_previous->erase(p_rid);
		}
		// The polygon may be shared and outlives this occluder; only the entry in its owner set is
		// removed, so that later shape changes do not write to a released record.
		if (occluder->polygon.is_valid()) {
			LightOccluderPolygon *occluder_poly = canvas_light_occluder_polygon_owner.get_or_null(occluder->polygon);
			if (occluder_poly) {
				occluder_poly->owners.erase(occluder);
			}
		}
		if (occluder->canvas.is_valid() && canvas_owner.owns(occluder->canvas)) {
			Canvas *canvas = canvas_owner.get_or_null(occluder->canvas);
			if (canvas) {
				canvas->occluders.erase(occluder);
			}
		}
		canvas_light_occluder_owner.free(p_rid);
		return true;
	}

	if (canvas_light_occluder_polygon_owner.owns(p_rid)) {
		LightOccluderPolygon *occluder_poly = canvas_light_occluder_polygon_owner.get_or_null(p_rid);
		CHECK_NULL_V(occluder_poly, true);
		if (RendererCanvasRender::singleton) {
			RendererCanvasRender::singleton->free(occluder_poly->renderer_occluder);
		}
		while (!occluder_poly->owners.is_empty()) {
			RendererCanvasRender::LightOccluderInstance *owner = *occluder_poly->owners.begin();
			owner->polygon = RID();
			occluder_poly->owners.erase(owner);
		}
		canvas_light_occluder_polygon_owner.free(p_rid);
		return true;
	}

	// None of the five owners knows the handle, so nothing was released. Canvas textures end up
	// here too, since their records belong to texture storage.
	return false;
}
