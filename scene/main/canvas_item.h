// CanvasItem: the base of every node that draws in 2D. It owns one canvas item on the rendering
// server, keeps it parented under its parent item or on a canvas, mirrors visibility down the tree,
// caches its global transform, and records drawing commands only inside its deferred redraw.
#pragma once

#include "core/math/color.h"
#include "core/math/rect2.h"
#include "core/math/transform_2d.h"
#include "core/object/required_object.h"
#include "core/templates/hash_map.h"
#include "core/templates/self_list.h"
#include "scene/main/node.h"
#include "scene/resources/texture.h"
#include "servers/text/text_server.h"

// Pairs a 2D node's own settings with values resolved from its ancestors, so questions about its
// place in the tree can be answered from stored state. A local value such as visible,
// texture_filter or the local transform has a resolved partner in parent_chain_visible,
// effective_texture_filter or global_transform, and a change higher up has to reach the partners
// below it or they go stale. The child_items list and each child's index_in_parent form the links
// used on the way down. Drawing follows its own order: queue_redraw asks for a redraw, and the
// draw commands belong inside that later step, while shared static fields tell which item is
// drawing.
class CanvasLayer;
class Font;
class InputEvent;
class Material;
class Mesh;
class MultiMesh;
class StyleBox;
class Window;
class World2D;

// Abstract, because get_transform is pure virtual: a concrete subclass supplies the local
// transform. The constructor and destructor must therefore not depend on that call, since the
// subclass part does not exist while they run.
class CanvasItem : public Node {
	ZCLASS(CanvasItem, Node);

public:
	// The values are written out, so moving an entry does not change its number. _notification
	// receives a bare int, so a new value must also stay clear of the numbers the base Node uses.
	enum {
		NOTIFICATION_TRANSFORM_CHANGED = 2000,
		NOTIFICATION_DRAW = 30,
		NOTIFICATION_VISIBILITY_CHANGED = 31,
		NOTIFICATION_ENTER_CANVAS = 32,
		NOTIFICATION_EXIT_CANVAS = 33,
		NOTIFICATION_LOCAL_TRANSFORM_CHANGED = 35,
		NOTIFICATION_WORLD_2D_CHANGED = 36,
	};

	// PARENT_NODE is 0 and means the value comes from above instead of being fixed here.
	// TEXTURE_FILTER_MAX is a bound, not a setting: it equals 7, so usable values run from 0 to 6,
	// and a new filter has to go before it.
	enum TextureFilter : int {
		TEXTURE_FILTER_PARENT_NODE,
		TEXTURE_FILTER_NEAREST,
		TEXTURE_FILTER_LINEAR,
		TEXTURE_FILTER_NEAREST_WITH_MIPMAPS,
		TEXTURE_FILTER_LINEAR_WITH_MIPMAPS,
		TEXTURE_FILTER_NEAREST_WITH_MIPMAPS_ANISOTROPIC,
		TEXTURE_FILTER_LINEAR_WITH_MIPMAPS_ANISOTROPIC,
		TEXTURE_FILTER_MAX,
	};
	// Same layout as TextureFilter, with inheritance at 0 and the bound last. TEXTURE_REPEAT_MAX
	// is 4, so usable values are 0 to 3.
	enum TextureRepeat : int {
		TEXTURE_REPEAT_PARENT_NODE,
		TEXTURE_REPEAT_DISABLED,
		TEXTURE_REPEAT_ENABLED,
		TEXTURE_REPEAT_MIRROR,
		TEXTURE_REPEAT_MAX,
	};
	// Unlike the neighbouring enums, this one has no entry for inheriting from the parent: 0 means
	// disabled.
	enum ClipChildrenMode : int {
		CLIP_CHILDREN_DISABLED,
		CLIP_CHILDREN_ONLY,
		CLIP_CHILDREN_AND_DRAW,
		CLIP_CHILDREN_MAX,
	};
	// Three-state rather than a bool, so that an item can defer to its parent as well as force the
	// behaviour on or off.
	enum OversamplingWithScale : int {
		OVERSAMPLING_WITH_SCALE_PARENT_NODE,
		OVERSAMPLING_WITH_SCALE_DISABLED,
		OVERSAMPLING_WITH_SCALE_ENABLED,
		OVERSAMPLING_WITH_SCALE_MAX,
	};

	// Z index bounds of the rendering server.
	static constexpr int Z_MIN = -4096;
	static constexpr int Z_MAX = 4096;
	// Marks `index_in_parent` as unset.
	static constexpr uint32_t INDEX_UNSET = 0xFFFFFFFFu;

private:
	// An intrusive list link, so queueing this item for a transform notification needs no
	// allocation. One link can sit in only one list at a time, so check whether it is already
	// listed before adding it. Its element type is Node, which lets the list hold nodes that are
	// not canvas items.
	SelfList<Node> transform_change_link;
	RID canvas_item;
	StringName canvas_group;
	// A plain pointer that does not keep the layer alive, and null until a layer has been found.
	CanvasLayer *canvas_layer = nullptr;
	// Opaque white is the neutral tint: multiplying a colour by 1 in every channel leaves it
	// unchanged. The same holds for self_modulate.
	Color modulate = Color(1, 1, 1, 1);
	Color self_modulate = Color(1, 1, 1, 1);
	// Canvas-item children inside the tree, in entering order; removal moves the last one in.
	LocalVector<CanvasItem *> child_items;
	// This item's own slot in its parent's child_items, which spares a search on removal. Because
	// the last child fills the gap, that child's index must be updated too: removing B from A, B,
	// C, D leaves A, D, C, and D's index goes from 3 to 1.
	uint32_t index_in_parent = INDEX_UNSET;
	int32_t light_mask = 1;
	// One bit per layer in 32 bits. The initial 1 sets bit 0 only.
	uint32_t visibility_layer = 1;
	int32_t z_index = 0;
	bool z_as_relative = true;
	bool y_sort_enabled = false;
	Window *window = nullptr;
	bool visible = true;
	// Covers the ancestors only, not this item's own flag. It starts false while visible starts
	// true, so a newly built item is not visible in the tree until _set_parent_chain_visible or
	// the tree entry code raises it.
	bool parent_chain_visible = false;
	bool redraw_queued = false;
	bool clear_on_next_redraw = false;
	bool top_level = false;
	// Set per item, while current_item_drawn is one pointer shared by all items.
	bool drawing = false;
	// A plain flag, not a counter, so nested blocks do not add up: after two calls with true, a
	// single call with false unblocks.
	bool transform_notify_blocked = false;
	bool show_behind_parent = false;
	bool use_parent_material = false;
	bool notify_local_transform = false;
	bool notify_transform = false;
	OversamplingWithScale oversampling_with_scale = OVERSAMPLING_WITH_SCALE_PARENT_NODE;
	double oversampling_scale = -1.0;
	bool oversampling_scale_active = false;
	double oversampling_level = -1.0;
	ClipChildrenMode clip_children_mode = CLIP_CHILDREN_DISABLED;
	// Server values (the numbering of RenderingServerEnums).
	int effective_texture_filter = 2;
	// Resolved value kept apart from the texture_repeat setting below. The setting can stay at
	// TEXTURE_REPEAT_PARENT_NODE while this number changes with the ancestors, so overwriting one
	// with the other would lose the inheritance.
	int effective_texture_repeat = 1;
	TextureFilter texture_filter = TEXTURE_FILTER_PARENT_NODE;
	TextureRepeat texture_repeat = TEXTURE_REPEAT_PARENT_NODE;
	Ref<Material> material;
	HashMap<StringName, Variant> instance_shader_parameters;
	// Mutable so that const lookups can record a name mapping they have just worked out. It is a
	// cache beside instance_shader_parameters, which holds the actual values.
	mutable HashMap<StringName, StringName> instance_parameter_remap;
	// Cached result, mutable together with its dirty flag so that const getters can refresh it.
	// The two belong together: a new matrix without clearing the flag causes needless work, and a
	// cleared flag without a new matrix hands out an old position.
	mutable Transform2D global_transform;
	mutable bool global_transform_dirty = false;

	ZN_OVERRIDABLE(draw)

	static CanvasItem *current_item_drawn;
	// Static like current_item_drawn, so code called during a draw can read it without being
	// handed the item. Both describe one draw at a time, so a nested draw would have to restore
	// the earlier values when it ends.
	static double current_drawing_oversampling;

	void _perform_redraw();
	void _apply_visibility(bool p_visible_in_tree);
	void _on_window_visibility_changed();
	void _enter_tree();
	void _exit_tree();
	void _list_transform_change_deferred();
	// Only declared here; the header needs no more, since it uses the type through references and
	// static declarations. The two constants describe filter and repeat, so one pair of methods
	// can serve both settings without duplicate code.
	struct TextureSetting;
	static const TextureSetting texture_filter_setting;
	static const TextureSetting texture_repeat_setting;
	void _refresh_effective_texture(const TextureSetting &p_setting);
	// p_propagate chooses whether the change is also carried to the children. The two public
	// refresh methods below pass true.
	void _apply_texture_change(const TextureSetting &p_setting, bool p_propagate);
	static bool _oversampling_with_scale_enabled(const CanvasItem *p_item);
	void _refresh_oversampling_scale(bool p_propagate);
	void _release_oversampling_level();
	// Hands its result back through r_parameter and reports success by the return value, so use
	// r_parameter only after a true return.
	bool _remap_instance_parameter_name(const StringName &p_name, StringName &r_parameter) const;
	// The viewport's canvas_parent_mark_dirty bound to p_parent, connected once per child.
	static Callable _parent_order_callable(Viewport *p_viewport, Node *p_parent);

protected:
	// When set (by subclasses that must not clip), "clip_children" is neither shown nor stored.
	bool hide_clip_children = false;

	void _notification(int p_notification);
	static void _bind_methods();
	static void _bind_compatibility_methods();
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;
	void _validate_property(PropertyInfo &p_property) const;
	// Overrides a Node hook, so the base class can call it when physics interpolation changes
	// without knowing about canvas items.
	void _on_physics_interpolated_changed() override;

	// Script-facing forms: the required event, and the older argument lists of the drawing commands.
	Ref<InputEvent> _make_input_local_bind(RequiredParam<InputEvent> p_event) const;
	// Lacks the p_antialiased argument of draw_dashed_line, so callers of this form cannot choose
	// antialiasing. Keep the argument list as it is, because existing callers match it exactly.
	void _draw_dashed_line_compat(const Vector2 &p_from, const Vector2 &p_to, const Color &p_color, real_t p_width, real_t p_dash, bool p_aligned);
	void _draw_multiline_compat(const Vector<Vector2> &p_points, const Color &p_color, real_t p_width);
	void _draw_multiline_colors_compat(const Vector<Vector2> &p_points, const Vector<Color> &p_colors, real_t p_width);
	void _draw_rect_compat(const Rect2 &p_rect, const Color &p_color, bool p_filled, real_t p_width);
	// Takes only centre, radius and colour. The fill, width and antialiasing choices of
	// draw_circle cannot be expressed here.
	void _draw_circle_compat(const Vector2 &p_pos, real_t p_radius, const Color &p_color);
	// Differs from draw_string in two ways: the font comes as a Ref instead of a raw pointer, and
	// there is no oversampling argument. The other text forms below differ from their current
	// counterparts in the same way.
	void _draw_string_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, const Color &p_modulate, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation) const;
	void _draw_multiline_string_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_max_lines, const Color &p_modulate, BitField<TextServer::LineBreakFlag> p_brk_flags, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation) const;
	void _draw_string_outline_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_size, const Color &p_modulate, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation) const;
	void _draw_multiline_string_outline_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_max_lines, int p_size, const Color &p_modulate, BitField<TextServer::LineBreakFlag> p_brk_flags, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation) const;
	void _draw_char_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_char, int p_font_size, const Color &p_modulate) const;
	void _draw_char_outline_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_char, int p_font_size, int p_size, const Color &p_modulate) const;

	// Virtual hooks with separate roles: this one concerns a change to the item's own top_level
	// flag, the next a change in its parent's. A subclass whose layout depends on its parent can
	// react to either.
	virtual void _on_top_level_changed();
	virtual void _on_parent_top_level_changed();
	virtual void _send_texture_repeat(int p_repeat);
	virtual void _send_texture_filter(int p_filter);

	// A global transform is built from the ancestors' transforms, so once an item moves, the
	// cached matrices of descendants that follow it are stale as well, even though their local
	// transforms did not change.
	void _mark_transform_dirty();
	void _propagate_transform_dirty(CanvasItem *p_item);
	// Only writes the flag. Unblocking does not send a notification for anything that changed in
	// the meantime, so the caller has to deal with that itself.
	void set_transform_notification_blocked(bool p_blocked) { transform_notify_blocked = p_blocked; }
	void set_identity_server_transform(bool p_enable);
	void notify_item_rect_changed(bool p_size_changed = true);

public:
	// ---- Node state, visibility and the draw cycle.
	RID get_canvas_item() const { return canvas_item; }
	// The redraw is deferred, so the old drawing is still in place when this returns. Code that
	// needs the new result cannot read it straight after the call.
	void queue_redraw();
	void set_visible(bool p_visible);
	bool is_visible() const { return visible; }
	// Both parts must hold. With visible true and a hidden ancestor the result is false, and after
	// hide it is false whatever the ancestors do.
	bool is_visible_in_tree() const { return visible && parent_chain_visible; }
	// Sets the item's own flag only; under a hidden ancestor the item still reports false from
	// is_visible_in_tree.
	void show() { set_visible(true); }
	void hide() { set_visible(false); }
	void _set_parent_chain_visible(bool p_visible);
	CanvasItem *get_parent_item() const;
	CanvasLayer *get_canvas_layer_node() const { return canvas_layer; }
	int get_canvas_layer_number() const;
	// An ObjectID can be kept and looked up later to see whether the layer still exists, which the
	// raw pointer from get_canvas_layer_node cannot tell.
	ObjectID get_canvas_layer_object_id() const;
	static CanvasItem *get_current_item_drawn() { return current_item_drawn; }
	static double get_current_drawing_oversampling() { return current_drawing_oversampling; }
	void _attach_to_canvas();
	void _detach_from_canvas();
	bool is_drawing() const { return drawing; }
	// The canvas-item children inside the tree (entering order with unordered removal).
	const LocalVector<CanvasItem *> &_get_child_items() const { return child_items; }
	// Returns INDEX_UNSET, the largest 32-bit value, when no slot is assigned. Test for it before
	// using the result as an index into _get_child_items.
	uint32_t _get_index_in_parent() const { return index_in_parent; }

	// ---- Transforms and notifications.
	virtual Transform2D get_transform() const = 0;
	virtual Transform2D get_global_transform() const;
	virtual Transform2D peek_global_transform() const;
	virtual Transform2D get_global_transform_with_canvas() const;
	virtual Transform2D get_screen_transform() const;
	void set_notify_transform(bool p_enable);
	bool is_transform_notification_enabled() const { return notify_transform; }
	// Simply stores the choice, whereas set_notify_transform is defined out of line and can do
	// further work when switched on.
	void set_notify_local_transform(bool p_enable) { notify_local_transform = p_enable; }
	bool is_local_transform_notification_enabled() const { return notify_local_transform; }
	void force_update_transform();
	void set_as_top_level(bool p_top_level);
	bool is_set_as_top_level() const { return top_level; }
	// True means the cached matrix is out of date, not that the item has moved since the last
	// frame.
	bool is_global_transform_dirty() const { return global_transform_dirty; }

	// ---- Coordinates and canvas.
	RID get_canvas() const;
	Transform2D get_canvas_transform() const;
	Transform2D get_viewport_transform() const;
	Rect2 get_viewport_rect() const;
	RID get_viewport_rid() const;
	Ref<World2D> get_world_2d() const;
	Vector2 get_global_mouse_position() const;
	Vector2 get_local_mouse_position() const;
	Vector2 make_canvas_position_local(const Vector2 &p_point) const;
	Ref<InputEvent> make_input_local(const Ref<InputEvent> &p_event) const;

	// ---- Ordering.
	virtual void set_z_index(int p_z);
	// Returns the item's own stored number whether or not z_as_relative is set. Use
	// get_absolute_z_index for the value that takes relative ordering into account.
	int get_z_index() const { return z_index; }
	void set_z_as_relative(bool p_relative);
	bool is_z_relative() const { return z_as_relative; }
	int get_absolute_z_index() const;
	virtual void set_y_sort_enabled(bool p_enabled);
	virtual bool is_y_sort_enabled() const { return y_sort_enabled; }
	void move_to_front();
	void update_draw_order();
	void _top_level_raise_self();

	// ---- Render settings.
	void set_modulate(const Color &p_modulate);
	Color get_modulate() const { return modulate; }
	virtual void set_self_modulate(const Color &p_modulate);
	Color get_self_modulate() const { return self_modulate; }
	virtual void set_light_mask(int p_mask);
	int get_light_mask() const { return light_mask; }
	void set_visibility_layer(uint32_t p_layer);
	uint32_t get_visibility_layer() const { return visibility_layer; }
	// Valid bits are 0 to 31, since the mask has 32 bits. Bit 3, for example, stands for the mask
	// value 8, so enabling it on the initial mask of 1 gives 9.
	void set_visibility_layer_bit(uint32_t p_bit, bool p_enable);
	bool get_visibility_layer_bit(uint32_t p_bit) const;
	void set_draw_behind_parent(bool p_enable);
	bool is_draw_behind_parent_enabled() const { return show_behind_parent; }
	void set_clip_children_mode(ClipChildrenMode p_mode);
	ClipChildrenMode get_clip_children_mode() const { return clip_children_mode; }
	virtual void set_material(const Ref<Material> &p_material);
	Ref<Material> get_material() const;
	virtual void set_use_parent_material(bool p_use);
	bool get_use_parent_material() const { return use_parent_material; }
	void set_instance_shader_parameter(const StringName &p_name, const Variant &p_value);
	Variant get_instance_shader_parameter(const StringName &p_name) const;
	virtual void set_texture_filter(TextureFilter p_filter);
	TextureFilter get_texture_filter() const { return texture_filter; }
	// Not const, so it cannot be called through a const item. It returns the resolved number,
	// while get_texture_filter returns the setting and may answer TEXTURE_FILTER_PARENT_NODE.
	int get_effective_texture_filter();
	virtual void set_texture_repeat(TextureRepeat p_repeat);
	TextureRepeat get_texture_repeat() const { return texture_repeat; }
	int get_effective_texture_repeat();
	// Recomputes the inherited filter (repeat) and carries it down; a viewport calls these on its
	// inheriting children when its own default changes.
	void _refresh_texture_filter_cache_and_propagate() { _apply_texture_change(texture_filter_setting, true); }
	// Passes true, so inheriting descendants are refreshed along with this item; refreshing only
	// this one would leave them on the old default.
	void _refresh_texture_repeat_cache_and_propagate() { _apply_texture_change(texture_repeat_setting, true); }
	// The effective values under the names the viewport reads them by.
	int get_texture_filter_in_tree() { return get_effective_texture_filter(); }
	int get_texture_repeat_in_tree() { return get_effective_texture_repeat(); }
	void set_oversampling_with_scale(OversamplingWithScale p_mode);
	OversamplingWithScale get_oversampling_with_scale() const { return oversampling_with_scale; }
	// The base answer is an empty rectangle at the origin. A subclass with a real area overrides
	// it.
	virtual Rect2 get_anchor_rect() const { return Rect2(); }
	PackedStringArray collect_configuration_warnings() const override;

	// ---- Drawing: lines, arcs, shapes and polygons.
	void draw_line(const Vector2 &p_from, const Vector2 &p_to, const Color &p_color, real_t p_width = -1.0, bool p_antialiased = false);
	// The number of dashes grows with the line length divided by p_dash, so a tiny dash on a long
	// line could ask for a huge count. This is why the dash count falls under MAX_DRAW_POINTS.
	void draw_dashed_line(const Vector2 &p_from, const Vector2 &p_to, const Color &p_color, real_t p_width = -1.0, real_t p_dash = 2.0, bool p_aligned = true, bool p_antialiased = false);
	void draw_polyline(const Vector<Vector2> &p_points, const Color &p_color, real_t p_width = -1.0, bool p_antialiased = false);
	void draw_polyline_colors(const Vector<Vector2> &p_points, const Vector<Color> &p_colors, real_t p_width = -1.0, bool p_antialiased = false);
	// p_point_count is held against MAX_DRAW_POINTS, which is 1 shifted left by 20, or 1048576
	// points.
	void draw_arc(const Vector2 &p_center, real_t p_radius, real_t p_start_angle, real_t p_end_angle, int p_point_count, const Color &p_color, real_t p_width = -1.0, bool p_antialiased = false);
	void draw_ellipse_arc(const Vector2 &p_center, real_t p_major, real_t p_minor, real_t p_start_angle, real_t p_end_angle, int p_point_count, const Color &p_color, real_t p_width = -1.0, bool p_antialiased = false);
	void draw_multiline(const Vector<Vector2> &p_points, const Color &p_color, real_t p_width = -1.0, bool p_antialiased = false);
	void draw_multiline_colors(const Vector<Vector2> &p_points, const Vector<Color> &p_colors, real_t p_width = -1.0, bool p_antialiased = false);
	void draw_rect(const Rect2 &p_rect, const Color &p_color, bool p_filled = true, real_t p_width = -1.0, bool p_antialiased = false);
	void draw_circle(const Vector2 &p_pos, real_t p_radius, const Color &p_color, bool p_filled = true, real_t p_width = -1.0, bool p_antialiased = false);
	void draw_ellipse(const Vector2 &p_pos, real_t p_major, real_t p_minor, const Color &p_color, bool p_filled = true, real_t p_width = -1.0, bool p_antialiased = false);
	void draw_polygon(const Vector<Vector2> &p_points, const Vector<Color> &p_colors, const Vector<Vector2> &p_uvs = Vector<Vector2>(), const Ref<Texture2D> &p_texture = Ref<Texture2D>());
	void draw_colored_polygon(const Vector<Vector2> &p_points, const Color &p_color, const Vector<Vector2> &p_uvs = Vector<Vector2>(), const Ref<Texture2D> &p_texture = Ref<Texture2D>());
	// Unlike draw_polygon, the texture coordinates have no default and must be passed, even if the
	// array is empty.
	void draw_primitive(const Vector<Vector2> &p_points, const Vector<Color> &p_colors, const Vector<Vector2> &p_uvs, const Ref<Texture2D> &p_texture = Ref<Texture2D>());

	// ---- Drawing: textures, text, meshes, style boxes, transforms and animation slices.
	void draw_texture(Texture2D *p_texture, const Vector2 &p_pos, const Color &p_modulate = Color(1, 1, 1, 1));
	void draw_texture_rect(Texture2D *p_texture, const Rect2 &p_rect, bool p_tile, const Color &p_modulate = Color(1, 1, 1, 1), bool p_transpose = false);
	void draw_texture_rect_region(Texture2D *p_texture, const Rect2 &p_rect, const Rect2 &p_src_rect, const Color &p_modulate = Color(1, 1, 1, 1), bool p_transpose = false, bool p_clip_uv = true);
	void draw_msdf_texture_rect_region(Texture2D *p_texture, const Rect2 &p_rect, const Rect2 &p_src_rect, const Color &p_modulate = Color(1, 1, 1, 1), double p_outline = 0.0, double p_pixel_range = 4.0, double p_scale = 1.0);
	void draw_lcd_texture_rect_region(Texture2D *p_texture, const Rect2 &p_rect, const Rect2 &p_src_rect, const Color &p_modulate = Color(1, 1, 1, 1));
	void draw_style_box(StyleBox *p_style_box, const Rect2 &p_rect);
	// Const although it draws: the commands go to the rendering server through the item's RID and
	// change no member of this object. The same goes for the other text methods here.
	void draw_string(Font *p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment = HORIZONTAL_ALIGNMENT_LEFT, float p_width = -1, int p_font_size = 16, const Color &p_modulate = Color(1, 1, 1, 1), BitField<TextServer::JustificationFlag> p_jst_flags = 3, TextServer::Direction p_direction = TextServer::DIRECTION_AUTO, TextServer::Orientation p_orientation = TextServer::ORIENTATION_HORIZONTAL, float p_oversampling = 0.0) const;
	void draw_multiline_string(Font *p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment = HORIZONTAL_ALIGNMENT_LEFT, float p_width = -1, int p_font_size = 16, int p_max_lines = -1, const Color &p_modulate = Color(1, 1, 1, 1), BitField<TextServer::LineBreakFlag> p_brk_flags = 3, BitField<TextServer::JustificationFlag> p_jst_flags = 3, TextServer::Direction p_direction = TextServer::DIRECTION_AUTO, TextServer::Orientation p_orientation = TextServer::ORIENTATION_HORIZONTAL, float p_oversampling = 0.0) const;
	void draw_string_outline(Font *p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment = HORIZONTAL_ALIGNMENT_LEFT, float p_width = -1, int p_font_size = 16, int p_size = 1, const Color &p_modulate = Color(1, 1, 1, 1), BitField<TextServer::JustificationFlag> p_jst_flags = 3, TextServer::Direction p_direction = TextServer::DIRECTION_AUTO, TextServer::Orientation p_orientation = TextServer::ORIENTATION_HORIZONTAL, float p_oversampling = 0.0) const;
	void draw_multiline_string_outline(Font *p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment = HORIZONTAL_ALIGNMENT_LEFT, float p_width = -1, int p_font_size = 16, int p_max_lines = -1, int p_size = 1, const Color &p_modulate = Color(1, 1, 1, 1), BitField<TextServer::LineBreakFlag> p_brk_flags = 3, BitField<TextServer::JustificationFlag> p_jst_flags = 3, TextServer::Direction p_direction = TextServer::DIRECTION_AUTO, TextServer::Orientation p_orientation = TextServer::ORIENTATION_HORIZONTAL, float p_oversampling = 0.0) const;
	void draw_char(Font *p_font, const Vector2 &p_pos, const String &p_char, int p_font_size = 16, const Color &p_modulate = Color(1, 1, 1, 1), float p_oversampling = 0.0) const;
	// p_size defaults to -1 here but to 1 in draw_string_outline, so leaving it out does not mean
	// the same in both.
	void draw_char_outline(Font *p_font, const Vector2 &p_pos, const String &p_char, int p_font_size = 16, int p_size = -1, const Color &p_modulate = Color(1, 1, 1, 1), float p_oversampling = 0.0) const;
	void draw_mesh(Mesh *p_mesh, const Ref<Texture2D> &p_texture, const Transform2D &p_transform = Transform2D(), const Color &p_modulate = Color(1, 1, 1, 1));
	void draw_multimesh(MultiMesh *p_multimesh, const Ref<Texture2D> &p_texture);
	// With the default rotation of 0 and scale of (1, 1), only the offset is left, which makes a
	// one-argument call a pure translation.
	void draw_set_transform(const Vector2 &p_offset, real_t p_rot = 0.0, const Vector2 &p_scale = Vector2(1, 1));
	void draw_set_transform_matrix(const Transform2D &p_matrix);
	void draw_animation_slice(double p_animation_length, double p_slice_begin, double p_slice_end, double p_offset = 0.0);
	// Closes what draw_animation_slice opened, so commands meant to lie outside the slice belong
	// after this call.
	void draw_end_animation();

	// Largest point count accepted by the arc commands and the dash count of a dashed line; more
	// would only allocate without drawing anything visible.
	static constexpr int MAX_DRAW_POINTS = 1 << 20;

	CanvasItem();
	~CanvasItem() override;
};
