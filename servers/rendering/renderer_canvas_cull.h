// RendererCanvasCull: the rendering server's canvas culler. It keeps every canvas, canvas item (with
// its recorded draw commands), 2D light, light occluder and occluder polygon, and once per viewport,
// canvas and frame turns a canvas's item tree into one z-ordered draw list for the canvas renderer.
#pragma once

#include "core/math/transform_2d.h"
#include "core/templates/hash_set.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/local_vector.h"
#include "core/templates/paged_allocator.h"
#include "core/templates/rid_owner.h"
#include "core/templates/self_list.h"
#include "core/variant/callable.h"
#include "servers/rendering/instance_uniforms.h"
#include "servers/rendering/renderer_canvas_render.h"
#include "servers/rendering/storage/utilities.h"

// Hashes RIDs by their id, for the sets and maps of canvases and viewports.
struct RendererRIDHasher {
	// The 64-bit id is folded into 32 bits, so two different RIDs can share a hash. Sets and maps
	// keyed this way still tell them apart, because they compare the full key after the hash.
	static uint32_t hash(const RID &p_rid) { return hash_uint64_to_32(p_rid.get_id()); }
};

class RendererCanvasCull {
public:
	static constexpr int CANVAS_ITEM_Z_MIN = -4096;
	static constexpr int CANVAS_ITEM_Z_MAX = 4096;
	// Counts both ends and zero: 4096 - (-4096) + 1 = 8193 layers. Subtracting CANVAS_ITEM_Z_MIN
	// from a z gives a zero-based slot: -4096 goes to 0, 0 to 4096 and 4096 to 8192. Without the +
	// 1 the top layer would have no slot.
	static constexpr int Z_RANGE = CANVAS_ITEM_Z_MAX - CANVAS_ITEM_Z_MIN + 1;

	// Derives from the renderer's own item type, so a culled item can be handed to the canvas
	// renderer by pointer, with no copy. The fields here add what the culler needs around it: tree
	// links, sort keys and inherited state.
	struct Item : public RendererCanvasRender::Item {
		RID parent; // A canvas or another item.
		RID self;
		int z_index = 0;
		// When true, z_index is added to the z handed down from the parent: 2 under a parent at 3
		// lands on layer 5. When false, z_index is used as it stands.
		bool z_relative = true;
		bool sort_y = false;
		// Carried down to the children, unlike self_modulate, which tints just this item's own
		// drawing.
		Color modulate = Color(1, 1, 1, 1);
		Color self_modulate = Color(1, 1, 1, 1);
		bool use_parent_material = false;
		// Sort key among siblings. ItemIndexSort and ChildItemIndexSort look at nothing else, so
		// siblings with equal indices get no order from the comparison.
		int index = 0;
		// Starts true so that a new child list is sorted before its first use. Whatever adds a
		// child or changes a child's index has to raise it again, or the siblings keep their old
		// order.
		bool children_order_dirty = true;
		// -1 means not counted yet. Zero cannot serve for that, since an item without children to
		// sort has a valid count of 0.
		int ysort_children_count = -1;
		// This and the next three fields hold what a y-sorted item would otherwise inherit while
		// the tree is walked. Sorting by y takes the item out of its place under its parent, so
		// colour, transform, collection order and parent z are stored on the item when it is
		// collected.
		Color ysort_modulate = Color(0, 0, 0, 1);
		Transform2D ysort_xform;
		int ysort_index = 0;
		int ysort_parent_abs_z_index = 0;
		// Bit mask tested against the cull mask of the viewport being drawn. With all 32 bits set,
		// the default item matches whatever non-zero mask the viewport has.
		uint32_t visibility_layer = 0xFFFFFFFF;

		// Non-owning pointers: the items live in canvas_item_owner. An item has to be taken out of
		// its parent's list before it is freed, or the next cull follows a dangling pointer.
		Vector<Item *> child_items;

		struct VisibilityNotifierData {
			Rect2 area;
			Callable enter_callable;
			Callable exit_callable;
			bool just_visible = false;
			// Frame stamp of the last sighting. It lets a notifier seen earlier be recognised as
			// gone when a later frame leaves the stamp behind, with no separate event for leaving
			// the view.
			uint64_t visible_in_frame = 0;
			SelfList<VisibilityNotifierData> visible_element;
			// The list node stores a pointer back to this object, so the object must stay at one
			// address while it is linked. Copying or moving it would leave the node pointing at
			// the old place.
			VisibilityNotifierData() :
					visible_element(this) {}
		};

		// Null while the item has no notifier. The memory comes from visibility_notifier_allocator
		// and must go back there, through _free_item_notifier, not through a plain delete.
		VisibilityNotifierData *visibility_notifier = nullptr;

		// Registers the item with the resources it draws from, so that a change or deletion of one
		// of them arrives at _item_dependency_changed or _item_dependency_deleted.
		DependencyTracker dependency_tracker;
		InstanceUniforms instance_uniforms;
		// Node that links the item into dirty_item_list. Being part of the item, it needs no
		// allocation, and it can sit in one list at a time, so an item cannot be queued twice.
		SelfList<Item> dirty_list_element;
		bool update_pending = false;

		Item();
		~Item() override;
	};

	struct Canvas {
		// Top-level entries are wrapped in this struct while nested children are bare Item
		// pointers, which is why there are two index comparators below.
		struct ChildItem {
			Item *item = nullptr;
		};

		// Stored as handles, not pointers: a viewport that has been freed fails its lookup instead
		// of leaving a dangling address.
		HashSet<RID, RendererRIDHasher> viewports;
		// Kept apart from directional_lights because draw_canvas takes the two kinds as separate
		// lists. Both sets hold non-owning pointers into canvas_light_owner, so a light must leave
		// its set before it is freed.
		HashSet<RendererCanvasRender::Light *> lights;
		HashSet<RendererCanvasRender::Light *> directional_lights;
		HashSet<RendererCanvasRender::LightOccluderInstance *> occluders;
		bool children_order_dirty = true;
		Vector<ChildItem> child_items;
		Color modulate = Color(1, 1, 1, 1);
		RID parent;
		float parent_scale = 1.0f;

		// The position of p_item among the top-level items, -1 when absent.
		int find_item(Item *p_item) const;
		void erase_item(Item *p_item);
	};

	// One polygon can be shared by many occluder instances, which is why shape, bounds and cull
	// mode are stored here.
	struct LightOccluderPolygon {
		bool active = false;
		Rect2 bounds;
		RenderingServerEnums::CanvasOccluderPolygonCullMode cull_mode = RenderingServerEnums::CANVAS_OCCLUDER_POLYGON_CULL_DISABLED;
		// The renderer's own handle for the geometry, distinct from the RID under which
		// canvas_light_occluder_polygon_owner knows this polygon. It has to be released along with
		// the polygon.
		RID renderer_occluder;
		// The instances using this polygon. They let a change of shape or the polygon's deletion
		// reach those instances without a search through all occluders.
		HashSet<RendererCanvasRender::LightOccluderInstance *> owners;
	};

	// Siblings by ascending draw index.
	struct ItemIndexSort {
		bool operator()(const Item *p_left, const Item *p_right) const { return p_left->index < p_right->index; }
	};
	struct ChildItemIndexSort {
		// Dereferences both entries unchecked, so a ChildItem left at its default null item must
		// not be in a list being sorted.
		bool operator()(const Canvas::ChildItem &p_left, const Canvas::ChildItem &p_right) const { return p_left.item->index < p_right.item->index; }
	};
	// Y-sorted entries by the y of their origin; near-equal y keeps collection order. The tolerance
	// is not transitive, so it is sorted with the validating sort.
	struct ItemYSort {
		// Why the tolerance breaks transitivity: with a tolerance of t, origins at y = 0, 0.6t and
		// 1.2t give first equal to second and second equal to third, yet first less than third. A
		// sort that trusts the comparator could run past the ends of the array on such input.
		bool operator()(const Item *p_left, const Item *p_right) const;
	};

	// ---- Culler state shared by the canvas operations.
	SelfList<Item>::List dirty_item_list;

	// The second template argument of these owners turns on locking, so handles can be allocated
	// on one thread while another looks them up. Owners store objects in chunks that do not move,
	// which is what makes the raw pointers kept in the sets and child lists workable.
	RID_Owner<LightOccluderPolygon, true> canvas_light_occluder_polygon_owner;
	RID_Owner<RendererCanvasRender::LightOccluderInstance, true> canvas_light_occluder_owner;
	RID_Owner<Canvas, true> canvas_owner;
	RID_Owner<Item, true> canvas_item_owner;
	RID_Owner<RendererCanvasRender::Light, true> canvas_light_owner;

	bool disable_scale = false;
	bool sdf_used = false;
	bool snapping_2d_transforms_to_pixel = false;
	bool debug_redraw = false;
	double debug_redraw_time = 0.0;
	Color debug_redraw_color = Color(0, 0, 0, 1);

	PagedAllocator<Item::VisibilityNotifierData> visibility_notifier_allocator;
	// Links the notifiers currently counted as visible, so dispatching walks this list and not the
	// whole set of items.
	SelfList<Item::VisibilityNotifierData>::List visibility_notifier_list;

	// One slot per z layer, Z_RANGE in all, holding the first item of that layer's linked chain.
	// Null means the layer is empty. Reading the slots in ascending order yields the draw order.
	Item **z_list = nullptr;
	// The last item of each chain, so appending takes constant time and items on the same z stay
	// in the order the tree walk reached them. Both arrays must be updated together.
	Item **z_last_list = nullptr;
	Transform2D canvas_transform;

	// Physics-interpolation bookkeeping: per kind, the handles whose transform was set in the
	// current tick and those of the previous tick (two lists swapped every tick).
	struct InterpolationData {
		// Handles, not pointers, because an item may be freed between two ticks; its handle then
		// fails the lookup and can be skipped.
		LocalVector<RID> item_transform_lists[2];
		// Swapping these two pointers changes the roles of the lists without copying their
		// contents. They point into this same struct, so a copied InterpolationData would still
		// refer to the original's lists.
		LocalVector<RID> *item_transform_list_current = &item_transform_lists[0];
		LocalVector<RID> *item_transform_list_previous = &item_transform_lists[1];
		LocalVector<RID> light_transform_lists[2];
		LocalVector<RID> *light_transform_list_current = &light_transform_lists[0];
		LocalVector<RID> *light_transform_list_previous = &light_transform_lists[1];
		LocalVector<RID> occluder_transform_lists[2];
		LocalVector<RID> *occluder_transform_list_current = &occluder_transform_lists[0];
		LocalVector<RID> *occluder_transform_list_previous = &occluder_transform_lists[1];
	} interpolation_data;

	bool interpolation_enabled = false;

	// Set by the rendering server: the counter an item drawn with update_when_visible raises so
	// that another frame is drawn (null: nothing is raised), and whether notifier callables are
	// called deferred (the server runs on a thread of its own).
	int32_t *change_count = nullptr;
	bool call_notifiers_deferred = false;

	// ---- Lifetime.
	static RendererCanvasCull *singleton;
	static RendererCanvasCull *get_singleton() { return singleton; }

	// ---- Canvases.
	RID canvas_allocate();
	// Second half of a two-step creation shared by the other kinds here: allocate reserves the
	// handle, initialize builds the object behind it. A caller can thus hold the RID at once while
	// the construction waits in the server's queue.
	void canvas_initialize(RID p_rid);
	void canvas_set_item_mirroring(RID p_canvas, RID p_item, const Point2 &p_mirroring);
	void canvas_set_item_repeat(RID p_item, const Point2 &p_repeat_size, int p_repeat_times);
	void canvas_set_modulate(RID p_canvas, const Color &p_color);
	void canvas_set_parent(RID p_canvas, RID p_parent, float p_scale);
	void canvas_set_disable_scale(bool p_disable);

	// ---- Canvas items: creation and properties.
	RID canvas_item_allocate();
	void canvas_item_initialize(RID p_rid);
	// p_parent may name a canvas or an item, and that decides whether the link goes into
	// Canvas::child_items or Item::child_items. The old parent's list must drop the item first, or
	// it would be drawn from both places.
	void canvas_item_set_parent(RID p_item, RID p_parent);
	void canvas_item_set_visible(RID p_item, bool p_visible);
	void canvas_item_set_light_mask(RID p_item, int p_mask);
	void canvas_item_set_visibility_layer(RID p_item, uint32_t p_layer);
	void canvas_item_set_transform(RID p_item, const Transform2D &p_transform);
	void canvas_item_set_clip(RID p_item, bool p_clip);
	void canvas_item_set_distance_field_mode(RID p_item, bool p_enable);
	void canvas_item_set_custom_rect(RID p_item, bool p_custom_rect, const Rect2 &p_rect = Rect2());
	void canvas_item_set_modulate(RID p_item, const Color &p_color);
	void canvas_item_set_self_modulate(RID p_item, const Color &p_color);
	void canvas_item_set_draw_behind_parent(RID p_item, bool p_enable);
	void canvas_item_set_update_when_visible(RID p_item, bool p_update);
	void canvas_item_set_default_texture_filter(RID p_item, RenderingServerEnums::CanvasItemTextureFilter p_filter);
	void canvas_item_set_default_texture_repeat(RID p_item, RenderingServerEnums::CanvasItemTextureRepeat p_repeat);
	void canvas_item_set_use_identity_transform(RID p_item, bool p_enable);
	void canvas_item_set_interpolated(RID p_item, bool p_interpolated);
	// Makes the previous transform equal to the current one, so an item that was teleported
	// appears at its new place instead of sliding there. Call it after setting the new transform.
	void canvas_item_reset_physics_interpolation(RID p_item);
	// Applies p_transform to the previous and the current transform alike, so shifting the whole
	// scene keeps motion smooth. With x going from 10 to 14, a shift by 100 gives 110 and 114, and
	// the halfway frame shows 112.
	void canvas_item_transform_physics_interpolation(RID p_item, const Transform2D &p_transform);
	void canvas_item_set_sort_children_by_y(RID p_item, bool p_enable);
	// p_z has to stay within CANVAS_ITEM_Z_MIN and CANVAS_ITEM_Z_MAX, since layers outside that
	// range have no slot in z_list.
	void canvas_item_set_z_index(RID p_item, int p_z);
	void canvas_item_set_z_as_relative_to_parent(RID p_item, bool p_enable);
	void canvas_item_set_copy_to_backbuffer(RID p_item, bool p_enable, const Rect2 &p_rect);
	void canvas_item_set_draw_index(RID p_item, int p_index);
	void canvas_item_set_material(RID p_item, RID p_material);
	void canvas_item_set_use_parent_material(RID p_item, bool p_enable);
	void canvas_item_set_visibility_notifier(RID p_item, bool p_enable, const Rect2 &p_area, const Callable &p_enter_callable, const Callable &p_exit_callable);
	void canvas_item_set_canvas_group_mode(RID p_item, RenderingServerEnums::CanvasGroupMode p_mode, float p_clear_margin = 5.0, bool p_fit_empty = false, float p_fit_margin = 0.0, bool p_blur_mipmaps = false);
	void canvas_item_set_debug_redraw(bool p_enabled);
	bool canvas_item_get_debug_redraw() const;
	// The canvas_item_add_ calls append to what is already recorded, so a redraw starts with this
	// call; otherwise the old shapes would be drawn along with the new ones.
	void canvas_item_clear(RID p_item);

	void canvas_item_set_instance_shader_parameter(RID p_item, const StringName &p_parameter, const Variant &p_value);
	Variant canvas_item_get_instance_shader_parameter(RID p_item, const StringName &p_parameter) const;
	Variant canvas_item_get_instance_shader_parameter_default_value(RID p_item, const StringName &p_parameter) const;
	void canvas_item_get_instance_shader_parameter_list(RID p_item, List<PropertyInfo> *p_parameters);

	// ---- Canvas items: draw commands.
	void canvas_item_add_line(RID p_item, const Point2 &p_from, const Point2 &p_to, const Color &p_color, float p_width = -1.0, bool p_antialiased = false);
	void canvas_item_add_polyline(RID p_item, const Vector<Point2> &p_points, const Vector<Color> &p_colors, float p_width = -1.0, bool p_antialiased = false);
	// Takes the points in pairs as separate segments: four points make two lines here, but three
	// joined ones in canvas_item_add_polyline.
	void canvas_item_add_multiline(RID p_item, const Vector<Point2> &p_points, const Vector<Color> &p_colors, float p_width = -1.0, bool p_antialiased = false);
	void canvas_item_add_rect(RID p_item, const Rect2 &p_rect, const Color &p_color, bool p_antialiased = false);
	void canvas_item_add_ellipse(RID p_item, const Point2 &p_pos, float p_major, float p_minor, const Color &p_color, bool p_antialiased = false);
	void canvas_item_add_circle(RID p_item, const Point2 &p_pos, float p_radius, const Color &p_color, bool p_antialiased = false);
	void canvas_item_add_texture_rect(RID p_item, const Rect2 &p_rect, RID p_texture, bool p_tile = false, const Color &p_modulate = Color(1, 1, 1, 1), bool p_transpose = false);
	void canvas_item_add_texture_rect_region(RID p_item, const Rect2 &p_rect, RID p_texture, const Rect2 &p_src_rect, const Color &p_modulate = Color(1, 1, 1, 1), bool p_transpose = false, bool p_clip_uv = true);
	void canvas_item_add_msdf_texture_rect_region(RID p_item, const Rect2 &p_rect, RID p_texture, const Rect2 &p_src_rect, const Color &p_modulate = Color(1, 1, 1, 1), int p_outline_size = 0, float p_px_range = 1.0, float p_scale = 1.0);
	void canvas_item_add_lcd_texture_rect_region(RID p_item, const Rect2 &p_rect, RID p_texture, const Rect2 &p_src_rect, const Color &p_modulate);
	void canvas_item_add_nine_patch(RID p_item, const Rect2 &p_rect, const Rect2 &p_source, RID p_texture, const Vector2 &p_topleft, const Vector2 &p_bottomright, RenderingServerEnums::NinePatchAxisMode p_x_axis_mode = RenderingServerEnums::NINE_PATCH_STRETCH, RenderingServerEnums::NinePatchAxisMode p_y_axis_mode = RenderingServerEnums::NINE_PATCH_STRETCH, bool p_draw_center = true, const Color &p_modulate = Color(1, 1, 1, 1));
	void canvas_item_add_primitive(RID p_item, const Vector<Point2> &p_points, const Vector<Color> &p_colors, const Vector<Point2> &p_uvs, RID p_texture);
	void canvas_item_add_polygon(RID p_item, const Vector<Point2> &p_points, const Vector<Color> &p_colors, const Vector<Point2> &p_uvs = Vector<Point2>(), RID p_texture = RID());
	// With p_bones and p_weights left empty the triangles are not skinned. A p_count of -1 means
	// no explicit limit on how much of the array is drawn.
	void canvas_item_add_triangle_array(RID p_item, const Vector<int> &p_indices, const Vector<Point2> &p_points, const Vector<Color> &p_colors, const Vector<Point2> &p_uvs = Vector<Point2>(), const Vector<int> &p_bones = Vector<int>(), const Vector<float> &p_weights = Vector<float>(), RID p_texture = RID(), int p_count = -1);
	void canvas_item_add_mesh(RID p_item, RID p_mesh, const Transform2D &p_transform, const Color &p_modulate, RID p_texture);
	void canvas_item_add_multimesh(RID p_item, RID p_mesh, RID p_texture = RID());
	void canvas_item_add_particles(RID p_item, RID p_particles, RID p_texture);
	// Recorded in sequence with the draw commands, so it affects those added after it and leaves
	// earlier ones as they were.
	void canvas_item_add_set_transform(RID p_item, const Transform2D &p_transform);
	void canvas_item_add_clip_ignore(RID p_item, bool p_ignore);
	// Limits the commands that follow to part of a repeating animation. With length 1.0, slice
	// 0.25 to 0.5 and offset 0, time 3.3 wraps to 0.3 and draws, while 3.6 wraps to 0.6 and does
	// not.
	void canvas_item_add_animation_slice(RID p_item, double p_animation_length, double p_slice_begin, double p_slice_end, double p_offset = 0);
	void canvas_item_attach_skeleton(RID p_item, RID p_skeleton);

	Rect2 _debug_canvas_item_get_rect(RID p_item);

	// ---- Lights.
	RID canvas_light_allocate();
	void canvas_light_initialize(RID p_rid);
	// The mode decides which of the canvas's two light sets holds the light, so an attached light
	// has to change sets when its mode changes.
	void canvas_light_set_mode(RID p_light, RenderingServerEnums::CanvasLightMode p_mode);
	void canvas_light_attach_to_canvas(RID p_light, RID p_canvas);
	void canvas_light_set_enabled(RID p_light, bool p_enabled);
	void canvas_light_set_texture_scale(RID p_light, float p_scale);
	void canvas_light_set_transform(RID p_light, const Transform2D &p_transform);
	void canvas_light_set_texture(RID p_light, RID p_texture);
	void canvas_light_set_texture_offset(RID p_light, const Vector2 &p_offset);
	void canvas_light_set_color(RID p_light, const Color &p_color);
	void canvas_light_set_height(RID p_light, float p_height);
	void canvas_light_set_energy(RID p_light, float p_energy);
	void canvas_light_set_z_range(RID p_light, int p_min_z, int p_max_z);
	void canvas_light_set_layer_range(RID p_light, int p_min_layer, int p_max_layer);
	void canvas_light_set_item_cull_mask(RID p_light, int p_mask);
	void canvas_light_set_item_shadow_cull_mask(RID p_light, int p_mask);
	void canvas_light_set_directional_distance(RID p_light, float p_distance);
	void canvas_light_set_blend_mode(RID p_light, RenderingServerEnums::CanvasLightBlendMode p_mode);
	void canvas_light_set_shadow_enabled(RID p_light, bool p_enabled);
	void canvas_light_set_shadow_filter(RID p_light, RenderingServerEnums::CanvasLightShadowFilter p_filter);
	void canvas_light_set_shadow_color(RID p_light, const Color &p_color);
	void canvas_light_set_shadow_smooth(RID p_light, float p_smooth);
	void canvas_light_set_interpolated(RID p_light, bool p_interpolated);
	void canvas_light_reset_physics_interpolation(RID p_light);
	void canvas_light_transform_physics_interpolation(RID p_light, const Transform2D &p_transform);

	// ---- Occluders and occluder polygons.
	RID canvas_light_occluder_allocate();
	void canvas_light_occluder_initialize(RID p_rid);
	void canvas_light_occluder_attach_to_canvas(RID p_occluder, RID p_canvas);
	void canvas_light_occluder_set_enabled(RID p_occluder, bool p_enabled);
	// The instance has to leave the old polygon's owners and join the new one's, or later shape
	// changes would reach the wrong instances.
	void canvas_light_occluder_set_polygon(RID p_occluder, RID p_polygon);
	void canvas_light_occluder_set_as_sdf_collision(RID p_occluder, bool p_enable);
	void canvas_light_occluder_set_transform(RID p_occluder, const Transform2D &p_xform);
	void canvas_light_occluder_set_light_mask(RID p_occluder, int p_mask);
	void canvas_light_occluder_set_interpolated(RID p_occluder, bool p_interpolated);
	void canvas_light_occluder_reset_physics_interpolation(RID p_occluder);
	void canvas_light_occluder_transform_physics_interpolation(RID p_occluder, const Transform2D &p_transform);

	RID canvas_occluder_polygon_allocate();
	void canvas_occluder_polygon_initialize(RID p_rid);
	// p_closed adds the edge from the last point back to the first: four points give four edges
	// when closed and three when open.
	void canvas_occluder_polygon_set_shape(RID p_occluder_polygon, const Vector<Vector2> &p_shape, bool p_closed);
	void canvas_occluder_polygon_set_cull_mode(RID p_occluder_polygon, RenderingServerEnums::CanvasOccluderPolygonCullMode p_mode);
	// Takes no canvas: despite the prefix, the size applies to the renderer as a whole.
	void canvas_set_shadow_texture_size(int p_size);

	// ---- Canvas textures, forwarded to the texture storage.
	RID canvas_texture_allocate();
	void canvas_texture_initialize(RID p_rid);
	void canvas_texture_set_channel(RID p_canvas_texture, RenderingServerEnums::CanvasTextureChannel p_channel, RID p_texture);
	void canvas_texture_set_shading_parameters(RID p_canvas_texture, const Color &p_base_color, float p_shininess);
	void canvas_texture_set_texture_filter(RID p_canvas_texture, RenderingServerEnums::CanvasItemTextureFilter p_filter);
	void canvas_texture_set_texture_repeat(RID p_canvas_texture, RenderingServerEnums::CanvasItemTextureRepeat p_repeat);

	// ---- Drawing and upkeep.
	// Culls one canvas into its draw list and hands it to the canvas renderer.
	void draw_canvas(RID p_render_target, Canvas *p_canvas, const Transform2D &p_transform, RendererCanvasRender::Light *p_lights, RendererCanvasRender::Light *p_directional_lights, const Rect2 &p_clip_rect, RenderingServerEnums::CanvasItemTextureFilter p_default_filter, RenderingServerEnums::CanvasItemTextureRepeat p_default_repeat, bool p_snap_2d_transforms_to_pixel, bool p_snap_2d_vertices_to_pixel, uint32_t p_canvas_cull_mask, RendererCanvasRender::RenderInfo *r_render_info = nullptr);
	bool is_sdf_used() const { return sdf_used; }

	// Works off dirty_item_list before drawing, so the cull sees items whose dependencies are up
	// to date.
	void flush_dirty_items();
	void interpolation_tick();
	void advance_interpolation(bool p_process);
	// Belongs after the frame's canvases have been drawn: an item outside one viewport may still
	// show in another, so its exit cannot be decided earlier.
	void dispatch_visibility_notifiers();

	// The result tells whether p_rid belonged to one of the owners here; on false the caller can
	// offer the handle to another part of the server.
	bool free(RID p_rid);
	void finalize();

	// Marks the y-sort counts of p_item and its y-sorting ancestors stale.
	void _mark_ysort_dirty(Item *p_item);

	RendererCanvasCull();
	~RendererCanvasCull();

private:
	// Storage of the y-sort lists, reused between culls (a list may hold millions of entries, far
	// beyond what the stack can take).
	LocalVector<Item *> ysort_storage;
	// Marks how much of ysort_storage is taken, so nested y-sorts can share it like a stack: a
	// list of 300 takes entries 0 to 299, and one of 20 started inside it takes 300 to 319.
	// Growing the vector can move its memory, so hold offsets, not pointers, across a nested cull.
	uint32_t ysort_storage_used = 0;

	// Static because the tracker stores plain function pointers; the item is reached through the
	// tracker passed in.
	static void _item_dependency_changed(Dependency::DependencyChangedNotification p_notification, DependencyTracker *p_tracker);
	static void _item_dependency_deleted(const RID &p_dependency, DependencyTracker *p_tracker);
	// Gathers several changes to one item into a single queued update, worked off by
	// flush_dirty_items.
	void _queue_item_update(Item *p_item);

	void _render_canvas_item_tree(RID p_to_render_target, Canvas::ChildItem *p_child_items, int p_child_item_count, const Transform2D &p_transform, const Rect2 &p_clip_rect, const Color &p_modulate, RendererCanvasRender::Light *p_lights, RendererCanvasRender::Light *p_directional_lights, RenderingServerEnums::CanvasItemTextureFilter p_default_filter, RenderingServerEnums::CanvasItemTextureRepeat p_default_repeat, bool p_snap_2d_vertices_to_pixel, uint32_t p_canvas_cull_mask, RendererCanvasRender::RenderInfo *r_render_info);
	// Walks the tree recursively, passing transform, colour, z, clip item and material owner down
	// as arguments. p_is_already_y_sorted marks an item that an ancestor has already collected; it
	// must not gather its y-sorted children again, or they would be drawn twice.
	void _cull_canvas_item(Item *p_canvas_item, const Transform2D &p_parent_xform, const Rect2 &p_clip_rect, const Color &p_modulate, int p_z, Item **r_z_list, Item **r_z_last_list, Item *p_canvas_clip, Item *p_material_owner, bool p_is_already_y_sorted, uint32_t p_canvas_cull_mask, const Point2 &p_repeat_size, int p_repeat_times, Item *p_repeat_source_item);
	// r_index is the shared write position: it is passed by reference so that nested calls
	// continue where the caller stopped. r_items must already have room for the number that
	// _count_ysort_children found.
	void _collect_ysort_children(Item *p_canvas_item, Item *p_material_owner, const Color &p_modulate, Item **r_items, int &r_index, int &r_ysort_children_count, int p_z, uint32_t p_canvas_cull_mask);
	// Has to follow the same descent rule as the collecting pass, since its result sizes the list.
	// An item with two children, one of which y-sorts three of its own, has 2 + 3 = 5 entries
	// below it.
	int _count_ysort_children(Item *p_canvas_item);
	// The back-buffer copy, canvas-group rectangle, drawing and notifier steps of one culled item.
	void _finish_culled_item(Item *p_item, const Transform2D &p_final_xform, const Rect2 &p_clip_rect, Rect2 &r_global_rect, const Color &p_modulate, int p_z, bool p_use_canvas_group, Item *p_group_last);
	Transform2D _item_local_transform(const Item *p_item) const;
	// The notifier must be unlinked from visibility_notifier_list before its memory is returned,
	// or the list would run through a freed node.
	void _free_item_notifier(Item *p_item);

	void _free_rids(const LocalVector<RID> &p_rids, const char *p_type);
};
