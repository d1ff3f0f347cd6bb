// RendererCanvasCull, the cull: walks a canvas's item trees, computes every drawn item's final
// transform, colour, clip and z layer, collects y-sorted subtrees into sorted flat lists, and links
// the drawn items into one draw list ordered by z layer for the canvas renderer.
#include "servers/rendering/renderer_canvas_cull.h"

#include "core/config/engine.h"
#include "core/math/math_funcs.h"
#include "core/templates/sort_array.h"
#include "servers/rendering/renderer_compositor.h"

namespace {

// Items nested deeper than this are not culled: the cull recurses once per level, and a chain
// built by a script must not exhaust the stack.
constexpr int CANVAS_CULL_MAX_DEPTH = 1024;


// A zero test where a NaN component counts as non-zero.
bool canvas_cull_is_zero(const Vector2 &p_v) {
	return p_v.x == 0.0f && p_v.y == 0.0f;
}

int canvas_cull_clamp_z(int64_t p_z) {
	// Takes 64 bits because the callers add two z values first; that sum could overflow an int
	// before it is clamped.
	return int(CLAMP(p_z, int64_t(RendererCanvasCull::CANVAS_ITEM_Z_MIN), int64_t(RendererCanvasCull::CANVAS_ITEM_Z_MAX)));
}

Vector2 canvas_cull_snap(const Vector2 &p_v) {
	// Rounds halves upwards in both signs: 2.5 becomes 3 and -2.5 becomes -2. Positions half a
	// pixel apart thus move the same way on either side of the origin.
	return Vector2(Math::floor(p_v.x + 0.5f), Math::floor(p_v.y + 0.5f));
}

float canvas_cull_inverse_component(float p_value) {
	// Zero maps to zero instead of infinity, so multiplying back gives zero and not NaN.
	return p_value == 0.0f ? 0.0f : 1.0f / p_value;
}

// Depth of the recursion in progress; reset per canvas.
thread_local int canvas_cull_depth = 0;

// Counts on construction even when the limit is exceeded, so the destructor balances every return
// path. Culling, counting and collecting share the counter: a count started at cull depth 10
// begins at 11.
struct CanvasCullDepthGuard {
	CanvasCullDepthGuard() { canvas_cull_depth++; }
	~CanvasCullDepthGuard() { canvas_cull_depth--; }
	bool too_deep() const { return canvas_cull_depth > CANVAS_CULL_MAX_DEPTH; }
};

} // namespace

// Orders by the y origin relative to the y-sort root. Nearly equal values fall back to the
// collection order, which keeps the draw order from flickering through rounding. At y = 1000 the
// tolerance is 0.01, so 1000 and 1000.005 count as a tie.
bool RendererCanvasCull::ItemYSort::operator()(const Item *p_left, const Item *p_right) const {
	const real_t ya = p_left->ysort_xform.columns[2].y;
	const real_t yb = p_right->ysort_xform.columns[2].y;
	const real_t tolerance = MAX(real_t(0.00001), Math::abs(ya) * real_t(0.00001));
	if (ya == yb || Math::abs(ya - yb) < tolerance) {
		return p_left->ysort_index < p_right->ysort_index;
	}
	return ya < yb;
}

Transform2D RendererCanvasCull::_item_local_transform(const Item *p_item) const {
	if (interpolation_enabled && p_item->interpolated && p_item->on_interpolate_transform_list) {
		const Engine *engine = Engine::get_singleton();
		// Without an engine the fraction is 1, which yields the current transform.
		const float fraction = engine ? float(engine->get_physics_interpolation_fraction()) : 1.0f;
		return p_item->xform_prev.interpolate_with(p_item->xform_curr, fraction);
	}
	return p_item->xform_curr;
}

// Counts the visible descendants that will share one y-sorted list, not the item itself. Three
// visible children, one of them y-sorting with two visible children, make 5. Children of a child
// that does not sort are left out, as they are culled together with that child.
int RendererCanvasCull::_count_ysort_children(Item *p_canvas_item) {
	CanvasCullDepthGuard guard;
	if (guard.too_deep()) {
		return 0;
	}
	int count = 0;
	const int child_count = p_canvas_item->child_items.size();
	Item *const *children = p_canvas_item->child_items.ptr();
	for (int i = 0; i < child_count; i++) {
		Item *child = children[i];
		if (!child->visible) {
			continue;
		}
		count++;
		if (child->sort_y) {
			// A count of -1 means unknown. It is worked out on demand and kept until
			// _mark_ysort_dirty resets it.
			if (child->ysort_children_count == -1) {
				child->ysort_children_count = _count_ysort_children(child);
			}
			count += child->ysort_children_count;
		}
	}
	return count;
}

// Resets the cached counts from the item up through the unbroken run of y-sorting parents. Their
// counts include this item's subtree; a parent that does not sort ends the run because its
// ancestors do not count through it.
void RendererCanvasCull::_mark_ysort_dirty(Item *p_item) {
	Item *item = p_item;
	// Bounded by the number of items: a parent chain closed into a loop is refused when it is
	// made, but the walk must end even if one slipped through.
	uint32_t steps = canvas_item_owner.get_rid_count() + 1;
	while (item && steps--) {
		item->ysort_children_count = -1;
		// The parent may be something other than an item, so ownership is tested before the
		// lookup.
		if (!canvas_item_owner.owns(item->parent)) {
			break;
		}
		Item *parent = canvas_item_owner.get_or_null(item->parent);
		if (!parent || !parent->sort_y) {
			break;
		}
		item = parent;
	}
}

// Writes the descendants into the list depth first, storing in each what _cull_canvas_item will
// need once sorting has separated it from its parent: transform, colour, z, material owner and
// repeat settings.
void RendererCanvasCull::_collect_ysort_children(Item *p_canvas_item, Item *p_material_owner, const Color &p_modulate, Item **r_items, int &r_index, int &r_ysort_children_count, int p_z, uint32_t p_canvas_cull_mask) {
	CanvasCullDepthGuard guard;
	if (guard.too_deep()) {
		return;
	}
	const int child_count = p_canvas_item->child_items.size();
	Item *const *children = p_canvas_item->child_items.ptr();
	for (int i = 0; i < child_count; i++) {
		Item *child = children[i];
		if (!child->visible) {
			continue;
		}
		if (!(child->visibility_layer & p_canvas_cull_mask)) {
			// The cached count ignores the cull mask, so a masked-out child and the entries
			// counted beneath it are subtracted here. That keeps the limit tested below equal to
			// what can still be written.
			r_ysort_children_count--;
			if (child->sort_y) {
				if (child->ysort_children_count == -1) {
					child->ysort_children_count = _count_ysort_children(child);
				}
				r_ysort_children_count -= child->ysort_children_count;
			}
			continue;
		}
		if (r_index >= r_ysort_children_count) {
			// The cached count disagrees with the tree: never write past the list.
			return;
		}
		Transform2D local = _item_local_transform(child);
		if (snapping_2d_transforms_to_pixel) {
			local.columns[2] = canvas_cull_snap(local.columns[2]);
		}
		r_items[r_index] = child;
		// Relative to the y-sort root, whose own value is the identity. The parent's entry is
		// filled before its children are visited, so the product is complete.
		child->ysort_xform = p_canvas_item->ysort_xform * local;
		child->material_owner = child->use_parent_material ? p_material_owner : nullptr;
		// Leaves out the child's own modulate, which _cull_canvas_item multiplies in later. The
		// recursive call below does include it, for the grandchildren.
		child->ysort_modulate = p_modulate;
		// The position in tree order, used by ItemYSort to break ties.
		child->ysort_index = r_index;
		// The parent's z, because the child's own z index is added when the entry is culled.
		child->ysort_parent_abs_z_index = p_z;
		if (!child->repeat_source) {
			child->repeat_size = p_canvas_item->repeat_size;
			child->repeat_times = p_canvas_item->repeat_times;
			child->repeat_source_item = p_canvas_item->repeat_source_item;
		}
		const int child_z = child->z_relative ? canvas_cull_clamp_z(int64_t(p_z) + child->z_index) : child->z_index;
		r_index++;
		// Descends into y-sorting children alone. The subtree of any other child is reached when
		// its entry is culled.
		if (child->sort_y) {
			_collect_ysort_children(child, child->use_parent_material ? p_material_owner : child, p_modulate * child->modulate, r_items, r_index, r_ysort_children_count, child_z, p_canvas_cull_mask);
		}
	}
}

// Last step for an item once its rectangle is known: sizes a canvas group around its contents,
// tests visibility, appends the item to its z slot and updates its notifier.
void RendererCanvasCull::_finish_culled_item(Item *ci, const Transform2D &p_final_xform, const Rect2 &p_clip_rect, Rect2 &r_global_rect, const Color &p_modulate, int p_z, bool p_use_canvas_group, Item *p_group_last) {
	// Back-buffer copy: the area the renderer copies before drawing the item.
	if (ci->copy_back_buffer) {
		ci->copy_back_buffer->screen_rect = RendererCanvasRender::transform_rect(p_final_xform, ci->copy_back_buffer->rect).intersection(p_clip_rect);
	}

	// Shifts z so that the lowest layer is slot 0.
	const int slot = p_z - CANVAS_ITEM_Z_MIN;
	if (p_use_canvas_group) {
		// Whatever was linked into this slot after p_group_last belongs to the group. With no
		// earlier tail, the contents start at the head of the slot.
		RendererCanvasRender::Item *first = p_group_last ? p_group_last->next : z_list[slot];
		if (first) {
			Rect2 contents = first->global_rect_cache;
			for (RendererCanvasRender::Item *it = first->next; it; it = it->next) {
				contents = contents.merge(it->global_rect_cache);
			}
			// True when the item has no commands, or just the fit rectangle generated by an
			// earlier pass. This keeps commands recorded by a caller from being cleared below.
			const bool only_fit_rect = ci->commands == nullptr ||
					(ci->commands == ci->last_command && ci->commands->type == RendererCanvasRender::Item::Command::TYPE_RECT &&
							(static_cast<RendererCanvasRender::Item::CommandRect *>(ci->commands)->flags & RendererCanvasRender::Item::RECT_FLAG_CANVAS_GROUP_FIT));
			if (ci->canvas_group->fit_empty && only_fit_rect) {
				ci->clear();
				if (contents.position.x == 0 && contents.position.y == 0 && contents.size.x == 0 && contents.size.y == 0) {
					// An entirely zero rectangle is given one unit of size so that the fit is not
					// empty.
					contents.size = Vector2(1, 1);
				}
				contents = contents.grow(ci->canvas_group->fit_margin);
				RendererCanvasRender::Item::CommandRect *fit = ci->alloc_command<RendererCanvasRender::Item::CommandRect>();
				if (fit) {
					fit->flags = RendererCanvasRender::Item::RECT_FLAG_CANVAS_GROUP_FIT;
					fit->modulate = Color(1, 1, 1, 1);
					// The contents are measured in canvas space while commands are local to the
					// item, hence the inverse transform.
					fit->rect = RendererCanvasRender::transform_rect(p_final_xform.affine_inverse(), contents);
				}
				r_global_rect = contents.grow(ci->canvas_group->clear_margin);
				// Cached rectangles have the clip position removed and r_global_rect has it added,
				// so the offset is restored here. The other branch removes it before merging for
				// the same reason.
				r_global_rect.position += p_clip_rect.position;
			} else {
				Rect2 local_global = r_global_rect;
				local_global.position -= p_clip_rect.position;
				local_global = contents.merge(local_global).grow(ci->canvas_group->clear_margin);
				local_global.position += p_clip_rect.position;
				r_global_rect = local_global;
			}
			// Marks the first item of the contents with the group it belongs to.
			first->canvas_group_owner = ci;
		}
	}

	// Drawing and visibility. Touching edges count as meeting the clip rectangle.
	const Rect2 &g = r_global_rect;
	const bool meets = p_clip_rect.position.x <= g.position.x + g.size.x && g.position.x <= p_clip_rect.position.x + p_clip_rect.size.x &&
			p_clip_rect.position.y <= g.position.y + g.size.y && g.position.y <= p_clip_rect.position.y + p_clip_rect.size.y;
	// A notifier makes an item count as seen even if it draws nothing.
	const bool seen = (ci->commands != nullptr || ci->visibility_notifier != nullptr) && meets;
	if (!seen && !ci->copy_back_buffer) {
		// Descendants of a repeat source read its final transform to place their repeats, so it is
		// stored even when the source itself is not drawn.
		if (ci->repeat_source) {
			ci->final_transform = p_final_xform;
		}
		return;
	}
	if (ci->update_when_visible && change_count) {
		(*change_count)++;
	}
	if (ci->commands != nullptr || ci->copy_back_buffer) {
		ci->final_transform = ci->use_identity_transform ? canvas_transform : p_final_xform;
		// self_modulate affects this item alone; children receive the modulate without it.
		ci->final_modulate = p_modulate * ci->self_modulate;
		ci->global_rect_cache = g;
		ci->global_rect_cache.position -= p_clip_rect.position;
		// Appending at the tail makes the visiting order the draw order within a layer.
		if (z_last_list[slot]) {
			z_last_list[slot]->next = ci;
		} else {
			z_list[slot] = ci;
		}
		z_last_list[slot] = ci;
		ci->z_final = p_z;
		// Clears the link left from a previous pass. Without this the list could run on into old
		// items.
		ci->next = nullptr;
	}
	if (ci->visibility_notifier) {
		Item::VisibilityNotifierData *notifier = ci->visibility_notifier;
		// just_visible is set when the notifier enters the list, while the frame number below is
		// refreshed on each sighting.
		if (!notifier->visible_element.in_list()) {
			visibility_notifier_list.add(&notifier->visible_element);
			notifier->just_visible = true;
		}
		RendererCompositor *compositor = RendererCompositor::get_singleton();
		notifier->visible_in_frame = compositor ? compositor->get_frame_number() : 0;
	}
}

// Computes the item's inherited state, then visits children and item in draw order. A y-sort root
// instead collects its descendants, sorts them and calls this method again for each entry, with
// p_is_already_y_sorted set.
void RendererCanvasCull::_cull_canvas_item(Item *ci, const Transform2D &p_parent_xform, const Rect2 &p_clip_rect, const Color &p_modulate, int p_z, Item **r_z_list, Item **r_z_last_list, Item *p_canvas_clip, Item *p_material_owner, bool p_is_already_y_sorted, uint32_t p_canvas_cull_mask, const Point2 &p_repeat_size, int p_repeat_times, Item *p_repeat_source_item) {
	CanvasCullDepthGuard guard;
	if (guard.too_deep()) {
		WARN_ONCE_MSG("Canvas items nested too deeply are not drawn.");
		return;
	}
	if (!ci->visible || !(ci->visibility_layer & p_canvas_cull_mask)) {
		return;
	}
	// Children are sorted lazily, once after a change, and before anything below walks them.
	if (ci->children_order_dirty) {
		SortArray<Item *, ItemIndexSort> sorter;
		sorter.sort(ci->child_items.ptrw(), ci->child_items.size());
		ci->children_order_dirty = false;
	}

	Item *children_material_owner;
	// An item using its parent's material hands the same owner on, so a chain of such items
	// resolves to one ancestor. Any other item becomes the owner for its children.
	if (ci->use_parent_material && p_material_owner) {
		ci->material_owner = p_material_owner;
		children_material_owner = p_material_owner;
	} else {
		ci->material_owner = nullptr;
		children_material_owner = ci;
	}

	const Color modulate = p_modulate * ci->modulate;
	// Drops the whole subtree when the accumulated alpha is practically invisible: 0.5 * 0.01 =
	// 0.005 is skipped.
	if (double(modulate.a) < 0.007) {
		return;
	}

	Rect2 rect = ci->get_rect();
	if (ci->visibility_notifier && !canvas_cull_is_zero(ci->visibility_notifier->area.size)) {
		rect = rect.merge(ci->visibility_notifier->area);
	}

	Transform2D final_xform;
	// For an entry of a sorted list the caller has already multiplied in the local transform;
	// applying it again would move the item twice.
	if (p_is_already_y_sorted) {
		final_xform = p_parent_xform;
	} else {
		Transform2D local = _item_local_transform(ci);
		Transform2D parent = p_parent_xform;
		// Both origins are snapped before multiplying, so parent and child offsets land on whole
		// units separately.
		if (snapping_2d_transforms_to_pixel) {
			local.columns[2] = canvas_cull_snap(local.columns[2]);
			parent.columns[2] = canvas_cull_snap(parent.columns[2]);
		}
		final_xform = parent * local;
	}

	Point2 repeat_size = p_repeat_size;
	int repeat_times = p_repeat_times;
	Item *repeat_source_item = p_repeat_source_item;
	// A repeat source starts its own repeat settings for the subtree; other items take over and
	// store the inherited ones.
	if (ci->repeat_source) {
		repeat_size = ci->repeat_size;
		repeat_times = ci->repeat_times;
		repeat_source_item = ci;
	} else {
		ci->repeat_size = repeat_size;
		ci->repeat_times = repeat_times;
		ci->repeat_source_item = repeat_source_item;
	}

	Rect2 global_rect = RendererCanvasRender::transform_rect(ci->use_identity_transform ? canvas_transform : final_xform, rect);
	if (repeat_source_item && !canvas_cull_is_zero(repeat_size)) {
		const Transform2D &basis = repeat_source_item->final_transform;
		// Grows the rectangle to take in the repeats, so an item is not culled while one of them
		// is in view. With 3 repeats of 100 and no scaling, an x range of 0 to 20 is moved back by
		// 100 and merged with a copy 300 further on, giving -100 to 220.
		const int half = repeat_times / 2;
		global_rect.position -= basis.basis_xform(repeat_size * real_t(half));
		const Vector2 step_a = basis.basis_xform(Vector2(repeat_size.x * repeat_times, 0));
		const Vector2 step_b = basis.basis_xform(Vector2(0, repeat_size.y * repeat_times));
		Rect2 moved = global_rect;
		moved.position += step_a;
		Rect2 merged = global_rect.merge(moved);
		moved.position += step_b;
		merged = merged.merge(moved);
		moved.position -= step_a;
		global_rect = merged.merge(moved);
	}
	global_rect.position += p_clip_rect.position;

	Item *canvas_clip = p_canvas_clip;
	if (ci->clip) {
		const Rect2 parent_clip = p_canvas_clip ? p_canvas_clip->final_clip_rect : p_clip_rect;
		ci->final_clip_rect = parent_clip.intersection(global_rect);
		// A side below half a unit would round to zero, so the item and its subtree are skipped.
		// The test must precede the rounding.
		if (double(ci->final_clip_rect.size.x) < 0.5 || double(ci->final_clip_rect.size.y) < 0.5) {
			return;
		}
		ci->final_clip_rect.position = ci->final_clip_rect.position.round();
		ci->final_clip_rect.size = ci->final_clip_rect.size.round();
		canvas_clip = ci;
	}
	// The nearest clipping item, which is the item itself when it clips.
	ci->final_clip_owner = canvas_clip;

	int z = ci->z_index;
	if (ci->z_relative) {
		z = canvas_cull_clamp_z(int64_t(p_z) + ci->z_index);
	}
	const int slot = z - CANVAS_ITEM_Z_MIN;

	if (ci->sort_y && !p_is_already_y_sorted) {
		// A y-sort root: its descendants (and itself) are culled from one list sorted by y.
		if (ci->ysort_children_count == -1) {
			ci->ysort_children_count = _count_ysort_children(ci);
		}
		// The shared storage is used like a stack: a nested root takes the space after its
		// parent's list, and ysort_storage_used is put back when it is done.
		const uint32_t base = ysort_storage_used;
		const uint32_t capacity = uint32_t(ci->ysort_children_count) + 1;
		if (ysort_storage.size() < base + capacity) {
			ysort_storage.resize(base + capacity);
		}
		ysort_storage_used = base + capacity;

		ci->ysort_xform = Transform2D();
		// The root is itself an entry and its modulate is multiplied in again on the second visit,
		// so the inverse cancels one factor. With an alpha of 0.5 under an opaque parent, 0.5 * 2
		// is passed on and multiplied by 0.5 again, giving 0.5.
		ci->ysort_modulate = Color(canvas_cull_inverse_component(ci->modulate.r), canvas_cull_inverse_component(ci->modulate.g), canvas_cull_inverse_component(ci->modulate.b), canvas_cull_inverse_component(ci->modulate.a));
		ci->ysort_parent_abs_z_index = p_z;
		ci->ysort_index = 0;
		Item **list = ysort_storage.ptr() + base;
		list[0] = ci;
		int next_index = 1;
		int list_count = int(capacity);
		// next_index grows and list_count shrinks while collecting; entries past the smaller of
		// the two are not used.
		_collect_ysort_children(ci, children_material_owner, Color(1, 1, 1, 1), list, next_index, list_count, z, p_canvas_cull_mask);
		const int count = MIN(next_index, list_count);

		SortArray<Item *, ItemYSort, true> sorter;
		sorter.sort(list, count);

		// Every record the culler links is one of its own items.
		Item *const clip_owner = static_cast<Item *>(ci->final_clip_owner);
		for (int i = 0; i < count; i++) {
			// The storage may move when a nested root grows it: index it afresh each time.
			Item *entry = ysort_storage[base + i];
			_cull_canvas_item(entry, final_xform * entry->ysort_xform, p_clip_rect, modulate * entry->ysort_modulate, entry->ysort_parent_abs_z_index, r_z_list, r_z_last_list, clip_owner, static_cast<Item *>(entry->material_owner), true, p_canvas_cull_mask, entry->repeat_size, entry->repeat_times, static_cast<Item *>(entry->repeat_source_item));
		}
		ysort_storage_used = base;
		return;
	}

	const bool use_canvas_group = ci->canvas_group != nullptr && (ci->canvas_group->fit_empty || ci->commands != nullptr);
	// Remembers the tail of the slot before the children are linked, so _finish_culled_item can
	// tell the group's contents from earlier items.
	Item *group_last = use_canvas_group ? r_z_last_list[slot] : nullptr;

	if (ci->sort_y) {
		// An entry of a y-sort list: its descendants are entries of the same list.
		_finish_culled_item(ci, final_xform, p_clip_rect, global_rect, modulate, z, use_canvas_group, group_last);
		return;
	}

	const int child_count = ci->child_items.size();
	if (use_canvas_group || child_count) {
		for (int i = 0; i < child_count; i++) {
			Item *child = ci->child_items[i];
			// Children marked behind are drawn before the item. A canvas group draws all its
			// children first, since it is sized from their rectangles.
			if (use_canvas_group || child->behind) {
				_cull_canvas_item(child, final_xform, p_clip_rect, modulate, z, r_z_list, r_z_last_list, canvas_clip, children_material_owner, false, p_canvas_cull_mask, repeat_size, repeat_times, repeat_source_item);
			}
		}
	}
	_finish_culled_item(ci, final_xform, p_clip_rect, global_rect, modulate, z, use_canvas_group, group_last);
	if (!use_canvas_group) {
		for (int i = 0; i < child_count; i++) {
			Item *child = ci->child_items[i];
			if (!child->behind) {
				_cull_canvas_item(child, final_xform, p_clip_rect, modulate, z, r_z_list, r_z_last_list, canvas_clip, children_material_owner, false, p_canvas_cull_mask, repeat_size, repeat_times, repeat_source_item);
			}
		}
	}
}

void RendererCanvasCull::_render_canvas_item_tree(RID p_to_render_target, Canvas::ChildItem *p_child_items, int p_child_item_count, const Transform2D &p_transform, const Rect2 &p_clip_rect, const Color &p_modulate, RendererCanvasRender::Light *p_lights, RendererCanvasRender::Light *p_directional_lights, RenderingServerEnums::CanvasItemTextureFilter p_default_filter, RenderingServerEnums::CanvasItemTextureRepeat p_default_repeat, bool p_snap_2d_vertices_to_pixel, uint32_t p_canvas_cull_mask, RendererCanvasRender::RenderInfo *r_render_info) {
	// Kept for items that ignore their parents' transforms and use the canvas transform alone.
	canvas_transform = p_transform;
	for (int i = 0; i < Z_RANGE; i++) {
		z_list[i] = nullptr;
		z_last_list[i] = nullptr;
	}
	ysort_storage_used = 0;
	canvas_cull_depth = 0;

	for (int i = 0; i < p_child_item_count; i++) {
		// Starts from white: the canvas's own modulate goes to the renderer and is not multiplied
		// into the items.
		_cull_canvas_item(p_child_items[i].item, p_transform, p_clip_rect, Color(1, 1, 1, 1), 0, z_list, z_last_list, nullptr, nullptr, false, p_canvas_cull_mask, Point2(), 1, nullptr);
	}

	RendererCanvasRender::Item *list = nullptr;
	RendererCanvasRender::Item *list_end = nullptr;
	// Joins the slots from the lowest z upwards into one list. Each tail already ends in null, so
	// the last one terminates the list.
	for (int i = 0; i < Z_RANGE; i++) {
		if (!z_list[i]) {
			continue;
		}
		if (!list) {
			list = z_list[i];
		} else {
			list_end->next = z_list[i];
		}
		list_end = z_last_list[i];
	}

	bool sdf_flag = false;
	if (RendererCanvasRender::singleton) {
		RendererCanvasRender::singleton->canvas_render_items(p_to_render_target, list, p_modulate, p_lights, p_directional_lights, p_transform, p_default_filter, p_default_repeat, p_snap_2d_vertices_to_pixel, sdf_flag, r_render_info);
	}
	// Accumulates into sdf_used, which draw_canvas resets, instead of overwriting it.
	if (sdf_flag) {
		sdf_used = true;
	}
}

void RendererCanvasCull::draw_canvas(RID p_render_target, Canvas *p_canvas, const Transform2D &p_transform, RendererCanvasRender::Light *p_lights, RendererCanvasRender::Light *p_directional_lights, const Rect2 &p_clip_rect, RenderingServerEnums::CanvasItemTextureFilter p_default_filter, RenderingServerEnums::CanvasItemTextureRepeat p_default_repeat, bool p_snap_2d_transforms_to_pixel, bool p_snap_2d_vertices_to_pixel, uint32_t p_canvas_cull_mask, RendererCanvasRender::RenderInfo *r_render_info) {
	CHECK_NULL(p_canvas);
	// Set before the tree is walked, because the cull reads it for each transform it computes.
	snapping_2d_transforms_to_pixel = p_snap_2d_transforms_to_pixel;
	sdf_used = false;
	if (p_canvas->children_order_dirty) {
		SortArray<Canvas::ChildItem, ChildItemIndexSort> sorter;
		sorter.sort(p_canvas->child_items.ptrw(), p_canvas->child_items.size());
		p_canvas->children_order_dirty = false;
	}
	const int count = p_canvas->child_items.size();
	Canvas::ChildItem *children = p_canvas->child_items.ptrw();
	_render_canvas_item_tree(p_render_target, children, count, p_transform, p_clip_rect, p_canvas->modulate, p_lights, p_directional_lights, p_default_filter, p_default_repeat, p_snap_2d_vertices_to_pixel, p_canvas_cull_mask, r_render_info);
}
