// The script interface of the canvas classes as the class database holds it: CanvasItem's methods
// in registration order, its properties with their groups and hints, its signals and constants;
// the stored and shown properties of Node2D, CanvasLayer, Camera2D and SpriteFrames.

#include "tests/scene/2d/canvas_2d_test_support.h"

#include "core/object/method_bind.h"
#include "scene/2d/camera_2d.h"
#include "scene/resources/sprite_frames.h"

namespace {

// Compares what ClassDB and live canvas objects report about their script interface with lists
// written out in the tests. own_methods and find reduce the engine's lists to names or to one
// entry, which the tests then check. Some checks ask the class database, which holds what a class
// registered, and others ask an instance, whose class can change how a property is shown. A change
// to a binding, its order, its hint text or its usage flags therefore has to be matched here.
class CanvasBindingsTest : public CanvasTestBase {
protected:
	static std::vector<std::string> own_methods(const char *p_class) {
		List<MethodInfo> methods;
		// The last argument leaves out inherited entries, so just the methods that the class
		// registers itself are returned, in the order the database lists them.
		ClassDB::get_method_list(p_class, &methods, true);
		std::vector<std::string> names;
		for (const MethodInfo &info : methods) {
			names.push_back(String(info.name).utf8().get_data());
		}
		return names;
	}
	// The result points into the list that was passed in, so that list must outlive it. A missing
	// name gives null, which callers rule out with ASSERT before they read fields.
	static const PropertyInfo *find(const List<PropertyInfo> &p_list, const char *p_name) {
		for (const PropertyInfo &info : p_list) {
			if (info.name == p_name) {
				return &info;
			}
		}
		return nullptr;
	}
};

TEST_F(CanvasBindingsTest, CanvasItemRegistersItsMethodsInOrder) {
	const std::vector<std::string> expected = {
		"_top_level_raise_self", "get_canvas_item", "set_visible", "is_visible", "is_visible_in_tree", "show", "hide", "queue_redraw",
		"move_to_front", "set_as_top_level", "is_set_as_top_level", "set_light_mask", "get_light_mask", "set_modulate", "get_modulate",
		"set_self_modulate", "get_self_modulate", "set_z_index", "get_z_index", "set_z_as_relative", "is_z_relative", "set_y_sort_enabled",
		"is_y_sort_enabled", "set_draw_behind_parent", "is_draw_behind_parent_enabled", "draw_line", "draw_dashed_line", "draw_polyline",
		"draw_polyline_colors", "draw_ellipse_arc", "draw_arc", "draw_multiline", "draw_multiline_colors", "draw_rect", "draw_circle",
		"draw_ellipse", "draw_texture", "draw_texture_rect", "draw_texture_rect_region", "draw_msdf_texture_rect_region",
		"draw_lcd_texture_rect_region", "draw_style_box", "draw_primitive", "draw_polygon", "draw_colored_polygon", "draw_string",
		"draw_multiline_string", "draw_string_outline", "draw_multiline_string_outline", "draw_char", "draw_char_outline", "draw_mesh",
		"draw_multimesh", "draw_set_transform", "draw_set_transform_matrix", "draw_animation_slice", "draw_end_animation",
		"get_transform", "get_global_transform", "get_global_transform_with_canvas", "get_viewport_transform", "get_viewport_rect",
		"get_canvas_transform", "get_screen_transform", "get_local_mouse_position", "get_global_mouse_position", "get_canvas",
		"get_canvas_layer_node", "get_world_2d", "set_material", "get_material", "set_instance_shader_parameter",
		"get_instance_shader_parameter", "set_use_parent_material", "get_use_parent_material", "set_notify_local_transform",
		"is_local_transform_notification_enabled", "set_notify_transform", "is_transform_notification_enabled", "force_update_transform",
		"make_canvas_position_local", "make_input_local", "set_visibility_layer", "get_visibility_layer", "set_visibility_layer_bit",
		"get_visibility_layer_bit", "set_texture_filter", "get_texture_filter", "set_texture_repeat", "get_texture_repeat",
		"set_clip_children_mode", "get_clip_children_mode", "set_oversampling_with_scale", "get_oversampling_with_scale",
	};
	// Guards the written list itself: a name added or dropped by mistake is caught here, before
	// the comparison with the class. Change the number together with the list.
	EXPECT_EQ(expected.size(), 94u);
	// The comparison covers order as well as content, so moving a bind call is enough to fail it,
	// even if the same methods remain.
	EXPECT_EQ(own_methods("CanvasItem"), expected);

	MethodBind *dashed = ClassDB::get_method("CanvasItem", "draw_dashed_line");
	ASSERT_NE(dashed, nullptr);
	// Counts the trailing arguments a script may leave out. Name comparison alone would not notice
	// a default that was lost or added.
	EXPECT_EQ(dashed->get_default_argument_count(), 4);
	MethodBind *visible = ClassDB::get_method("CanvasItem", "set_visible");
	EXPECT_EQ(visible->get_default_argument_count(), 0);
}

TEST_F(CanvasBindingsTest, CanvasItemPropertiesSignalsAndConstants) {
	LoggedCanvasNode *item = add<LoggedCanvasNode>(root(), "Item");
	List<PropertyInfo> properties;
	// The list comes from the object and not from ClassDB, so it holds inherited properties and
	// any usage changes made for this instance. The camera check at the end of the test depends on
	// that.
	item->get_property_list(&properties);
	const PropertyInfo *z = find(properties, "z_index");
	ASSERT_NE(z, nullptr);
	EXPECT_EQ(z->hint, PROPERTY_HINT_RANGE);
	// Range hints are compared as text in the form minimum, maximum, step, so a change of spacing
	// or number format fails too.
	EXPECT_EQ(z->hint_string, "-4096,4096,1");
	const PropertyInfo *clip = find(properties, "clip_children");
	ASSERT_NE(clip, nullptr);
	EXPECT_EQ(clip->hint_string, "Disabled,Clip Only,Clip + Draw");
	EXPECT_EQ(clip->usage, uint32_t(PROPERTY_USAGE_DEFAULT));
	const PropertyInfo *material = find(properties, "material");
	ASSERT_NE(material, nullptr);
	EXPECT_EQ(material->hint_string, "CanvasItemMaterial,ShaderMaterial");
	EXPECT_EQ(ClassDB::get_property_default_value("CanvasItem", "physics_interpolation_mode").operator int64_t(), 0);

	List<MethodInfo> signals;
	// Inherited signals are left out, so those of the base classes must not appear in the expected
	// list.
	ClassDB::get_signal_list("CanvasItem", &signals, true);
	std::vector<std::string> signal_names;
	for (const MethodInfo &info : signals) {
		signal_names.push_back(String(info.name).utf8().get_data());
	}
	EXPECT_EQ(signal_names, (std::vector<std::string>{ "draw", "visibility_changed", "hidden", "item_rect_changed" }));

	EXPECT_EQ(ClassDB::get_integer_constant_enum("CanvasItem", "TEXTURE_FILTER_NEAREST"), StringName("TextureFilter"));
	EXPECT_EQ(ClassDB::get_integer_constant_enum("CanvasItem", "CLIP_CHILDREN_MAX"), StringName("ClipChildrenMode"));
	// An empty name means that the constant is registered but belongs to no enumeration, unlike
	// the two above.
	EXPECT_EQ(ClassDB::get_integer_constant_enum("CanvasItem", "NOTIFICATION_DRAW"), StringName());

	// A class that hides clipping neither shows nor stores it.
	Camera2D *camera = add<Camera2D>(root(), "Camera");
	List<PropertyInfo> camera_properties;
	camera->get_property_list(&camera_properties);
	// Hidden here means that the entry stays in the list with its usage cleared, not that it is
	// absent. The same property has the default usage on the plain item above.
	EXPECT_EQ(find(camera_properties, "clip_children")->usage, uint32_t(PROPERTY_USAGE_NONE));
}

TEST_F(CanvasBindingsTest, OtherClassesStoreWhatTheyShouldAndNoMore) {
	struct Case {
		const char *class_name;
		const char *property;
		uint32_t usage;
		const char *hint_string;
	};
	// PROPERTY_USAGE_DEFAULT means both stored and shown in the editor, and PROPERTY_USAGE_NONE
	// means neither. The animations of SpriteFrames are the mixed case: they are saved with the
	// resource but kept out of the editor's property list.
	const Case cases[] = {
		{ "Node2D", "position", PROPERTY_USAGE_DEFAULT, "-99999,99999,or_less,or_greater,hide_control,suffix:px" },
		{ "Node2D", "skew", PROPERTY_USAGE_DEFAULT, "-89.9,89.9,0.1,radians_as_degrees" },
		{ "Node2D", "global_transform", PROPERTY_USAGE_NONE, "suffix:px" },
		{ "Node2D", "rotation_degrees", PROPERTY_USAGE_NONE, "" },
		{ "CanvasLayer", "layer", PROPERTY_USAGE_DEFAULT, "-2147483648,2147483647,1" },
		{ "CanvasLayer", "custom_viewport", PROPERTY_USAGE_NONE, "Viewport" },
		{ "CanvasLayer", "transform", PROPERTY_USAGE_DEFAULT, "suffix:px" },
		{ "Camera2D", "limit_left", PROPERTY_USAGE_DEFAULT, "suffix:px" },
		{ "Camera2D", "drag_bottom_margin", PROPERTY_USAGE_DEFAULT, "0,1,0.01" },
		{ "Camera2D", "custom_viewport", PROPERTY_USAGE_NONE, "Viewport" },
		{ "SpriteFrames", "animations", PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL, "" },
	};
	for (const Case &c : cases) {
		List<PropertyInfo> properties;
		// Inherited properties are left out, so each row must name the class that registers the
		// property and not one derived from it.
		ClassDB::get_property_list(c.class_name, &properties, true);
		const PropertyInfo *info = find(properties, c.property);
		// Stops at the first missing property, as the checks below read through the pointer. The
		// message names the row, since the loop sets no trace.
		ASSERT_NE(info, nullptr) << c.class_name << "." << c.property;
		EXPECT_EQ(info->usage, c.usage) << c.class_name << "." << c.property;
		EXPECT_EQ(info->hint_string, c.hint_string) << c.class_name << "." << c.property;
	}

	// Side-indexed camera properties reach one setter with the side first.
	Camera2D *camera = add<Camera2D>(root(), "Camera");
	// Writes by property name and reads through the typed getter, then by name again. This shows
	// that "limit_right" is bound to the index SIDE_RIGHT in both directions; a wrong index would
	// make the 640 turn up on another side.
	camera->set("limit_right", 640);
	EXPECT_EQ(camera->get_limit(SIDE_RIGHT), 640);
	EXPECT_EQ(int(camera->get("limit_right")), 640);
	EXPECT_EQ(ClassDB::get_integer_constant_enum("Camera2D", "ANCHOR_MODE_DRAG_CENTER"), StringName("AnchorMode"));
	EXPECT_EQ(ClassDB::get_integer_constant_enum("SpriteFrames", "LOOP_PINGPONG"), StringName("LoopMode"));

	MethodBind *add_frame = ClassDB::get_method("SpriteFrames", "add_frame");
	ASSERT_NE(add_frame, nullptr);
	// Two trailing arguments of add_frame have defaults, so scripts may leave them out.
	EXPECT_EQ(add_frame->get_default_argument_count(), 2);
}

} // namespace
