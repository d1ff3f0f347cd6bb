// CanvasItem's script interface: methods (with the drawing commands' defaults and the older
// argument lists kept as compatibility bindings), properties, signals and constants.

#include "scene/main/canvas_item.h"

#include "core/input/input_event.h"
#include "core/object/class_db.h"
#include "scene/main/canvas_layer.h"
#include "scene/resources/font.h"
#include "scene/resources/material.h"
#include "scene/resources/mesh.h"
#include "scene/resources/style_box.h"
#include "scene/resources/world_2d.h"

namespace {

// Registers CanvasItem with ClassDB so scripts, the editor and extensions can reach it by name. A
// script call goes through a bound method, usually straight to the C++ member; a few entry points
// pass through small adapters that convert an argument or supply one an older signature lacked.
// Methods are bound first, because the properties registered after them refer to their setters and
// getters by name. White is the shared default tint for both the current and the compatibility
// bindings: tinting multiplies colors, so (1, 1, 1, 1) leaves them unchanged.
const Color WHITE = Color(1, 1, 1, 1);

} // namespace

// Script-facing adapter for make_input_local(), which works on a Ref. The incoming parameter
// wrapper is turned into a raw pointer and then into a counted reference, so the event is held for
// the duration of the call. It is bound below as "make_input_local", so scripts don't see the
// adapter's own name.
Ref<InputEvent> CanvasItem::_make_input_local_bind(RequiredParam<InputEvent> p_event) const {
	return make_input_local(Ref<InputEvent>(p_event.ptr()));
}

// ---- Older argument lists: each fills the new trailing arguments and runs the current method.

void CanvasItem::_draw_dashed_line_compat(const Vector2 &p_from, const Vector2 &p_to, const Color &p_color, real_t p_width, real_t p_dash, bool p_aligned) {
	// The added false is the same value the current binding uses as its last default, so a call
	// with the old six arguments draws exactly what a new call that omits the seventh would draw.
	draw_dashed_line(p_from, p_to, p_color, p_width, p_dash, p_aligned, false);
}

void CanvasItem::_draw_multiline_compat(const Vector<Vector2> &p_points, const Color &p_color, real_t p_width) {
	// All validation of the points is left to draw_multiline(); the wrapper only adds the final
	// false. Keep this value equal to the last default of the current "draw_multiline" binding, or
	// old and new callers will get different lines.
	draw_multiline(p_points, p_color, p_width, false);
}

// Points and colors are forwarded as they came, with no check that their sizes fit together, so
// any such rule has to live in draw_multiline_colors().
void CanvasItem::_draw_multiline_colors_compat(const Vector<Vector2> &p_points, const Vector<Color> &p_colors, real_t p_width) {
	draw_multiline_colors(p_points, p_colors, p_width, false);
}

void CanvasItem::_draw_rect_compat(const Rect2 &p_rect, const Color &p_color, bool p_filled, real_t p_width) {
	// p_filled and p_width keep their positions in the current method; only the fifth argument is
	// new. An old call with just a rectangle and a color therefore arrives as (rect, color, true,
	// -1.0, false) once the binding defaults are filled in.
	draw_rect(p_rect, p_color, p_filled, p_width, false);
}

// Unlike its neighbours, this wrapper doesn't call the current method of the same name. It makes
// its own check and then draws an ellipse directly, so a change to draw_circle() doesn't reach old
// callers unless it is repeated here.
void CanvasItem::_draw_circle_compat(const Vector2 &p_pos, real_t p_radius, const Color &p_color) {
	// Draw commands are valid only while the item is drawing. Checking here, before the ellipse
	// call, lets the error name draw_circle, the method the script actually called. On failure the
	// message is printed and nothing is drawn.
	if (ZN_ERR_UNLIKELY(!drawing)) {
		err_print_error("CanvasItem::draw_circle", __FILE__, __LINE__, "Condition \"!drawing\" is true.",
				"Drawing is only allowed inside this node's `_draw()`, functions connected to its `draw` signal, or when it receives NOTIFICATION_DRAW.");
		return;
	}
	// A circle is an ellipse with equal radii: a radius of 5 becomes draw_ellipse(pos, 5, 5,
	// color, true, -1.0, false). The last three values match the defaults bound for the current
	// "draw_circle", so old calls still give a filled shape.
	draw_ellipse(p_pos, p_radius, p_radius, p_color, true, -1.0, false);
}

// The old signature takes the font as a Ref while the call passes a raw pointer. The caller's Ref
// outlives the call, so the font stays alive throughout. An empty Ref is passed on as a null
// pointer, and handling it is up to draw_string().
void CanvasItem::_draw_string_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, const Color &p_modulate, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation) const {
	draw_string(p_font.ptr(), p_pos, p_text, p_alignment, p_width, p_font_size, p_modulate, p_jst_flags, p_direction, p_orientation, 0.0);
}

void CanvasItem::_draw_multiline_string_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_max_lines, const Color &p_modulate, BitField<TextServer::LineBreakFlag> p_brk_flags, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation) const {
	// Line-break flags come before justification flags here. Both are bit fields with the same
	// default of 3, so swapping them would go unnoticed with default arguments and show up only
	// when a caller passes something else.
	draw_multiline_string(p_font.ptr(), p_pos, p_text, p_alignment, p_width, p_font_size, p_max_lines, p_modulate, p_brk_flags, p_jst_flags, p_direction, p_orientation, 0.0);
}

void CanvasItem::_draw_string_outline_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_size, const Color &p_modulate, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation) const {
	// Two integers stand side by side: the font size first, then the outline size. The compiler
	// would accept them reversed, so keep the order the same in the signature, this call and the
	// binding defaults.
	draw_string_outline(p_font.ptr(), p_pos, p_text, p_alignment, p_width, p_font_size, p_size, p_modulate, p_jst_flags, p_direction, p_orientation, 0.0);
}

// This is the longest of the old lists, with three plain integers in a row: font size, maximum
// lines, outline size. The defaults 16, -1, 1 in the compatibility binding line up with them in
// that order.
void CanvasItem::_draw_multiline_string_outline_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_max_lines, int p_size, const Color &p_modulate, BitField<TextServer::LineBreakFlag> p_brk_flags, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation) const {
	draw_multiline_string_outline(p_font.ptr(), p_pos, p_text, p_alignment, p_width, p_font_size, p_max_lines, p_size, p_modulate, p_brk_flags, p_jst_flags, p_direction, p_orientation, 0.0);
}

void CanvasItem::_draw_char_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_char, int p_font_size, const Color &p_modulate) const {
	// The 0.0 equals the trailing default of the current "draw_char" binding, as it does in the
	// other text wrappers, so old callers get the current default behavior.
	draw_char(p_font.ptr(), p_pos, p_char, p_font_size, p_modulate, 0.0);
}

void CanvasItem::_draw_char_outline_compat(const Ref<Font> &p_font, const Vector2 &p_pos, const String &p_char, int p_font_size, int p_size, const Color &p_modulate) const {
	// Font size precedes outline size, as in the string outline wrappers, but the bound default
	// for the outline size is -1 here rather than 1.
	draw_char_outline(p_font.ptr(), p_pos, p_char, p_font_size, p_size, p_modulate, 0.0);
}

// Registers the old signatures under the same public names as the current ones. Godot tells them
// apart by a hash of the signature, which also covers default values, so extensions built against
// an old list still find their method. Treat each entry as frozen: editing a type or a default
// here changes the hash and breaks that lookup.
void CanvasItem::_bind_compatibility_methods() {
	ClassDB::bind_compatibility_method("draw_dashed_line", &CanvasItem::_draw_dashed_line_compat, -1.0, 2.0, true);
	ClassDB::bind_compatibility_method("draw_multiline", &CanvasItem::_draw_multiline_compat, -1.0);
	ClassDB::bind_compatibility_method("draw_multiline_colors", &CanvasItem::_draw_multiline_colors_compat, -1.0);
	ClassDB::bind_compatibility_method("draw_rect", &CanvasItem::_draw_rect_compat, true, -1.0);
	ClassDB::bind_compatibility_method("draw_circle", &CanvasItem::_draw_circle_compat);
	// Defaults belong to the last parameters. The seven values fill alignment 0, width -1, font
	// size 16, modulate white, justification flags 3, direction 0 and orientation 0, which leaves
	// font, position and text as the required arguments.
	ClassDB::bind_compatibility_method("draw_string", &CanvasItem::_draw_string_compat, 0, -1, 16, WHITE, 3, 0, 0);
	ClassDB::bind_compatibility_method("draw_multiline_string", &CanvasItem::_draw_multiline_string_compat, 0, -1, 16, -1, WHITE, 3, 3, 0, 0);
	ClassDB::bind_compatibility_method("draw_string_outline", &CanvasItem::_draw_string_outline_compat, 0, -1, 16, 1, WHITE, 3, 0, 0);
	ClassDB::bind_compatibility_method("draw_multiline_string_outline", &CanvasItem::_draw_multiline_string_outline_compat, 0, -1, 16, -1, 1, WHITE, 3, 3, 0, 0);
	ClassDB::bind_compatibility_method("draw_char", &CanvasItem::_draw_char_compat, 16, WHITE);
	ClassDB::bind_compatibility_method("draw_char_outline", &CanvasItem::_draw_char_outline_compat, 16, -1, WHITE);
}

// Binds methods before properties, since a property registration looks up its accessors by name.
// The strings are the public API that scripts and saved scenes depend on, so renaming one breaks
// them even when the C++ still compiles.
void CanvasItem::_bind_methods() {
	// Binding this underscore-prefixed method makes it callable by name through the object system,
	// as deferred and group calls need.
	ClassDB::bind_method("_top_level_raise_self", &CanvasItem::_top_level_raise_self);
	ClassDB::bind_method("get_canvas_item", &CanvasItem::get_canvas_item);
	ClassDB::bind_method("set_visible", &CanvasItem::set_visible);
	ClassDB::bind_method("is_visible", &CanvasItem::is_visible);
	ClassDB::bind_method("is_visible_in_tree", &CanvasItem::is_visible_in_tree);
	ClassDB::bind_method("show", &CanvasItem::show);
	ClassDB::bind_method("hide", &CanvasItem::hide);
	ClassDB::bind_method("queue_redraw", &CanvasItem::queue_redraw);
	ClassDB::bind_method("move_to_front", &CanvasItem::move_to_front);
	ClassDB::bind_method("set_as_top_level", &CanvasItem::set_as_top_level);
	ClassDB::bind_method("is_set_as_top_level", &CanvasItem::is_set_as_top_level);
	ClassDB::bind_method("set_light_mask", &CanvasItem::set_light_mask);
	ClassDB::bind_method("get_light_mask", &CanvasItem::get_light_mask);
	ClassDB::bind_method("set_modulate", &CanvasItem::set_modulate);
	ClassDB::bind_method("get_modulate", &CanvasItem::get_modulate);
	ClassDB::bind_method("set_self_modulate", &CanvasItem::set_self_modulate);
	ClassDB::bind_method("get_self_modulate", &CanvasItem::get_self_modulate);
	ClassDB::bind_method("set_z_index", &CanvasItem::set_z_index);
	ClassDB::bind_method("get_z_index", &CanvasItem::get_z_index);
	ClassDB::bind_method("set_z_as_relative", &CanvasItem::set_z_as_relative);
	ClassDB::bind_method("is_z_relative", &CanvasItem::is_z_relative);
	ClassDB::bind_method("set_y_sort_enabled", &CanvasItem::set_y_sort_enabled);
	ClassDB::bind_method("is_y_sort_enabled", &CanvasItem::is_y_sort_enabled);
	ClassDB::bind_method("set_draw_behind_parent", &CanvasItem::set_draw_behind_parent);
	ClassDB::bind_method("is_draw_behind_parent_enabled", &CanvasItem::is_draw_behind_parent_enabled);

	// For the drawing commands, the values after the method pointer are defaults matched from the
	// last parameter backwards. Here -1.0 goes to the width and false to the parameter after it.
	// When a trailing parameter is added to a method, its default must be added at the end, or
	// every earlier default shifts by one place.
	ClassDB::bind_method("draw_line", &CanvasItem::draw_line, -1.0, false);
	ClassDB::bind_method("draw_dashed_line", &CanvasItem::draw_dashed_line, -1.0, 2.0, true, false);
	ClassDB::bind_method("draw_polyline", &CanvasItem::draw_polyline, -1.0, false);
	ClassDB::bind_method("draw_polyline_colors", &CanvasItem::draw_polyline_colors, -1.0, false);
	ClassDB::bind_method("draw_ellipse_arc", &CanvasItem::draw_ellipse_arc, -1.0, false);
	ClassDB::bind_method("draw_arc", &CanvasItem::draw_arc, -1.0, false);
	ClassDB::bind_method("draw_multiline", &CanvasItem::draw_multiline, -1.0, false);
	ClassDB::bind_method("draw_multiline_colors", &CanvasItem::draw_multiline_colors, -1.0, false);
	ClassDB::bind_method("draw_rect", &CanvasItem::draw_rect, true, -1.0, false);
	// The current list has three optional trailing arguments, while the compatibility version has
	// none and hard-codes the same true, -1.0 and false. Change the two together if old and new
	// calls are to keep matching.
	ClassDB::bind_method("draw_circle", &CanvasItem::draw_circle, true, -1.0, false);
	ClassDB::bind_method("draw_ellipse", &CanvasItem::draw_ellipse, true, -1.0, false);
	ClassDB::bind_method("draw_texture", &CanvasItem::draw_texture, WHITE);
	ClassDB::bind_method("draw_texture_rect", &CanvasItem::draw_texture_rect, WHITE, false);
	ClassDB::bind_method("draw_texture_rect_region", &CanvasItem::draw_texture_rect_region, WHITE, false, true);
	ClassDB::bind_method("draw_msdf_texture_rect_region", &CanvasItem::draw_msdf_texture_rect_region, WHITE, 0.0, 4.0, 1.0);
	ClassDB::bind_method("draw_lcd_texture_rect_region", &CanvasItem::draw_lcd_texture_rect_region, WHITE);
	ClassDB::bind_method("draw_style_box", &CanvasItem::draw_style_box);
	// The empty reference means that no texture is supplied, so scripts can draw with colors
	// alone.
	ClassDB::bind_method("draw_primitive", &CanvasItem::draw_primitive, Ref<Texture2D>());
	ClassDB::bind_method("draw_polygon", &CanvasItem::draw_polygon, PackedVector2Array(), Ref<Texture2D>());
	ClassDB::bind_method("draw_colored_polygon", &CanvasItem::draw_colored_polygon, PackedVector2Array(), Ref<Texture2D>());
	// Same seven defaults as the compatibility entry plus a final 0.0, the value that
	// _draw_string_compat() passes explicitly.
	ClassDB::bind_method("draw_string", &CanvasItem::draw_string, 0, -1, 16, WHITE, 3, 0, 0, 0.0);
	ClassDB::bind_method("draw_multiline_string", &CanvasItem::draw_multiline_string, 0, -1, 16, -1, WHITE, 3, 3, 0, 0, 0.0);
	ClassDB::bind_method("draw_string_outline", &CanvasItem::draw_string_outline, 0, -1, 16, 1, WHITE, 3, 0, 0, 0.0);
	ClassDB::bind_method("draw_multiline_string_outline", &CanvasItem::draw_multiline_string_outline, 0, -1, 16, -1, 1, WHITE, 3, 3, 0, 0, 0.0);
	ClassDB::bind_method("draw_char", &CanvasItem::draw_char, 16, WHITE, 0.0);
	ClassDB::bind_method("draw_char_outline", &CanvasItem::draw_char_outline, 16, -1, WHITE, 0.0);
	ClassDB::bind_method("draw_mesh", &CanvasItem::draw_mesh, Transform2D(), WHITE);
	ClassDB::bind_method("draw_multimesh", &CanvasItem::draw_multimesh);
	// Scale defaults to (1, 1) because a default-constructed Vector2 is (0, 0), which would
	// collapse everything drawn afterwards to a point. With rotation 0.0, a call that gives only a
	// position is a pure translation.
	ClassDB::bind_method("draw_set_transform", &CanvasItem::draw_set_transform, 0.0, Vector2(1, 1));
	ClassDB::bind_method("draw_set_transform_matrix", &CanvasItem::draw_set_transform_matrix);
	ClassDB::bind_method("draw_animation_slice", &CanvasItem::draw_animation_slice, 0.0);
	ClassDB::bind_method("draw_end_animation", &CanvasItem::draw_end_animation);

	ClassDB::bind_method("get_transform", &CanvasItem::get_transform);
	ClassDB::bind_method("get_global_transform", &CanvasItem::get_global_transform);
	ClassDB::bind_method("get_global_transform_with_canvas", &CanvasItem::get_global_transform_with_canvas);
	ClassDB::bind_method("get_viewport_transform", &CanvasItem::get_viewport_transform);
	ClassDB::bind_method("get_viewport_rect", &CanvasItem::get_viewport_rect);
	ClassDB::bind_method("get_canvas_transform", &CanvasItem::get_canvas_transform);
	ClassDB::bind_method("get_screen_transform", &CanvasItem::get_screen_transform);
	ClassDB::bind_method("get_local_mouse_position", &CanvasItem::get_local_mouse_position);
	ClassDB::bind_method("get_global_mouse_position", &CanvasItem::get_global_mouse_position);
	ClassDB::bind_method("get_canvas", &CanvasItem::get_canvas);
	ClassDB::bind_method("get_canvas_layer_node", &CanvasItem::get_canvas_layer_node);
	ClassDB::bind_method("get_world_2d", &CanvasItem::get_world_2d);
	ClassDB::bind_method("set_material", &CanvasItem::set_material);
	ClassDB::bind_method("get_material", &CanvasItem::get_material);
	ClassDB::bind_method("set_instance_shader_parameter", &CanvasItem::set_instance_shader_parameter);
	ClassDB::bind_method("get_instance_shader_parameter", &CanvasItem::get_instance_shader_parameter);
	ClassDB::bind_method("set_use_parent_material", &CanvasItem::set_use_parent_material);
	ClassDB::bind_method("get_use_parent_material", &CanvasItem::get_use_parent_material);
	ClassDB::bind_method("set_notify_local_transform", &CanvasItem::set_notify_local_transform);
	ClassDB::bind_method("is_local_transform_notification_enabled", &CanvasItem::is_local_transform_notification_enabled);
	ClassDB::bind_method("set_notify_transform", &CanvasItem::set_notify_transform);
	ClassDB::bind_method("is_transform_notification_enabled", &CanvasItem::is_transform_notification_enabled);
	ClassDB::bind_method("force_update_transform", &CanvasItem::force_update_transform);
	ClassDB::bind_method("make_canvas_position_local", &CanvasItem::make_canvas_position_local);
	// Bound to the adapter rather than to make_input_local() itself, so the script argument is
	// converted to a Ref first.
	ClassDB::bind_method("make_input_local", &CanvasItem::_make_input_local_bind);
	ClassDB::bind_method("set_visibility_layer", &CanvasItem::set_visibility_layer);
	ClassDB::bind_method("get_visibility_layer", &CanvasItem::get_visibility_layer);
	ClassDB::bind_method("set_visibility_layer_bit", &CanvasItem::set_visibility_layer_bit);
	ClassDB::bind_method("get_visibility_layer_bit", &CanvasItem::get_visibility_layer_bit);
	ClassDB::bind_method("set_texture_filter", &CanvasItem::set_texture_filter);
	ClassDB::bind_method("get_texture_filter", &CanvasItem::get_texture_filter);
	ClassDB::bind_method("set_texture_repeat", &CanvasItem::set_texture_repeat);
	ClassDB::bind_method("get_texture_repeat", &CanvasItem::get_texture_repeat);
	ClassDB::bind_method("set_clip_children_mode", &CanvasItem::set_clip_children_mode);
	ClassDB::bind_method("get_clip_children_mode", &CanvasItem::get_clip_children_mode);
	ClassDB::bind_method("set_oversampling_with_scale", &CanvasItem::set_oversampling_with_scale);
	ClassDB::bind_method("get_oversampling_with_scale", &CanvasItem::get_oversampling_with_scale);

	// The class name is fetched once and reused by every registration below, including the
	// constant macro, which refers to this local by name.
	const StringName cls = get_class_static();
	// A group collects the properties registered after it until the next group starts, so the
	// order of these calls decides the inspector layout. Moving a property line can move it to
	// another section.
	ClassDB::add_property_group(cls, "Visibility", "");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "visible"), "set_visible", "is_visible");
	ClassDB::add_property(cls, PropertyInfo(Variant::COLOR, "modulate"), "set_modulate", "get_modulate");
	ClassDB::add_property(cls, PropertyInfo(Variant::COLOR, "self_modulate"), "set_self_modulate", "get_self_modulate");
	// The property name differs from its accessors, which speak of drawing behind the parent.
	// Scenes store the property name, so the two can't be aligned without affecting saved data.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "show_behind_parent"), "set_draw_behind_parent", "is_draw_behind_parent_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "top_level"), "set_as_top_level", "is_set_as_top_level");
	// Enum labels without explicit numbers count up from 0, so "Clip + Draw" stores 2. The labels
	// must follow the order of the C++ enumeration; inserting one in the middle would change the
	// meaning of the values after it.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "clip_children", PROPERTY_HINT_ENUM, "Disabled,Clip Only,Clip + Draw"), "set_clip_children_mode", "get_clip_children_mode");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "oversampling_with_scale", PROPERTY_HINT_ENUM, "Inherit,Disabled,Enabled"), "set_oversampling_with_scale", "get_oversampling_with_scale");
	// The layer hint shows the integer as a set of checkboxes, one per bit. Ticking layers 1 and 3
	// stores 1 + 4 = 5.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "light_mask", PROPERTY_HINT_LAYERS_2D_RENDER), "set_light_mask", "get_light_mask");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "visibility_layer", PROPERTY_HINT_LAYERS_2D_RENDER), "set_visibility_layer", "get_visibility_layer");
	ClassDB::add_property_group(cls, "Ordering", "");
	// The hint is assembled as "min,max,step" from the class limits, so the editor follows if they
	// change. It constrains the inspector only; values set from code go straight to set_z_index().
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "z_index", PROPERTY_HINT_RANGE, itos(Z_MIN) + "," + itos(Z_MAX) + ",1"), "set_z_index", "get_z_index");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "z_as_relative"), "set_z_as_relative", "is_z_relative");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "y_sort_enabled"), "set_y_sort_enabled", "is_y_sort_enabled");
	// The prefix is dropped from labels inside this group, so "texture_filter" is shown as
	// "Filter". Scripts still use the full name.
	ClassDB::add_property_group(cls, "Texture", "texture_");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "texture_filter", PROPERTY_HINT_ENUM, "Inherit,Nearest,Linear,Nearest Mipmap,Linear Mipmap,Nearest Mipmap Anisotropic,Linear Mipmap Anisotropic"), "set_texture_filter", "get_texture_filter");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "texture_repeat", PROPERTY_HINT_ENUM, "Inherit,Disabled,Enabled,Mirror"), "set_texture_repeat", "get_texture_repeat");
	ClassDB::add_property_group(cls, "Material", "");
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "material", PROPERTY_HINT_RESOURCE_TYPE, "CanvasItemMaterial,ShaderMaterial"), "set_material", "get_material");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "use_parent_material"), "set_use_parent_material", "get_use_parent_material");

	// Records the class default for a property that isn't registered here but inherited. Defaults
	// are compared against when deciding what differs and needs saving; this call doesn't assign
	// the mode to any instance. The cast gives Variant the 64-bit integer it stores.
	ClassDB::set_default_value(cls, "physics_interpolation_mode", int64_t(PHYSICS_INTERPOLATION_MODE_INHERIT));

	// None of the four signals declares arguments, so handlers that need the item must get it
	// another way, for example by binding it when connecting.
	ClassDB::add_signal(cls, MethodInfo("draw"));
	ClassDB::add_signal(cls, MethodInfo("visibility_changed"));
	ClassDB::add_signal(cls, MethodInfo("hidden"));
	ClassDB::add_signal(cls, MethodInfo("item_rect_changed"));

	// The constants in registration order, each under its enumeration (none for notifications).
#define ZN_CANVAS_ITEM_CONSTANTS(C)                                                                            \
	C("", NOTIFICATION_TRANSFORM_CHANGED)                                                                     \
	C("", NOTIFICATION_LOCAL_TRANSFORM_CHANGED)                                                               \
	C("", NOTIFICATION_DRAW)                                                                                  \
	C("", NOTIFICATION_VISIBILITY_CHANGED)                                                                    \
	C("", NOTIFICATION_ENTER_CANVAS)                                                                          \
	C("", NOTIFICATION_EXIT_CANVAS)                                                                           \
	C("", NOTIFICATION_WORLD_2D_CHANGED)                                                                      \
	C("CanvasItem.TextureFilter", TEXTURE_FILTER_PARENT_NODE)                                                 \
	C("CanvasItem.TextureFilter", TEXTURE_FILTER_NEAREST)                                                     \
	C("CanvasItem.TextureFilter", TEXTURE_FILTER_LINEAR)                                                      \
	C("CanvasItem.TextureFilter", TEXTURE_FILTER_NEAREST_WITH_MIPMAPS)                                        \
	C("CanvasItem.TextureFilter", TEXTURE_FILTER_LINEAR_WITH_MIPMAPS)                                         \
	C("CanvasItem.TextureFilter", TEXTURE_FILTER_NEAREST_WITH_MIPMAPS_ANISOTROPIC)                            \
	C("CanvasItem.TextureFilter", TEXTURE_FILTER_LINEAR_WITH_MIPMAPS_ANISOTROPIC)                             \
	C("CanvasItem.TextureFilter", TEXTURE_FILTER_MAX)                                                         \
	C("CanvasItem.TextureRepeat", TEXTURE_REPEAT_PARENT_NODE)                                                 \
	C("CanvasItem.TextureRepeat", TEXTURE_REPEAT_DISABLED)                                                    \
	C("CanvasItem.TextureRepeat", TEXTURE_REPEAT_ENABLED)                                                     \
	C("CanvasItem.TextureRepeat", TEXTURE_REPEAT_MIRROR)                                                      \
	C("CanvasItem.TextureRepeat", TEXTURE_REPEAT_MAX)                                                         \
	C("CanvasItem.ClipChildrenMode", CLIP_CHILDREN_DISABLED)                                                  \
	C("CanvasItem.ClipChildrenMode", CLIP_CHILDREN_ONLY)                                                      \
	C("CanvasItem.ClipChildrenMode", CLIP_CHILDREN_AND_DRAW)                                                  \
	C("CanvasItem.ClipChildrenMode", CLIP_CHILDREN_MAX)                                                       \
	C("CanvasItem.OversamplingWithScale", OVERSAMPLING_WITH_SCALE_PARENT_NODE)                                \
	C("CanvasItem.OversamplingWithScale", OVERSAMPLING_WITH_SCALE_DISABLED)                                   \
	C("CanvasItem.OversamplingWithScale", OVERSAMPLING_WITH_SCALE_ENABLED)                                    \
	C("CanvasItem.OversamplingWithScale", OVERSAMPLING_WITH_SCALE_MAX)
// Each list entry expands to one full statement, with its own semicolon, so entries need no
// separators. TEXTURE_FILTER_MAX, for instance, registers the text "TEXTURE_FILTER_MAX" with the
// enumerator's value under "CanvasItem.TextureFilter". Taking name and value from the same token
// keeps them from drifting apart.
#define ZN_CANVAS_ITEM_BIND_CONSTANT(m_enum, m_name) ClassDB::bind_integer_constant(cls, StringName(m_enum), #m_name, m_name);
	// Passing the binding macro as the list's parameter runs the whole list here, where cls is in
	// scope. Both macros are undefined right after, so neither name leaks into later code.
	ZN_CANVAS_ITEM_CONSTANTS(ZN_CANVAS_ITEM_BIND_CONSTANT)
#undef ZN_CANVAS_ITEM_BIND_CONSTANT
#undef ZN_CANVAS_ITEM_CONSTANTS
}
