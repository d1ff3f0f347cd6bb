// The script interface of viewports and windows: methods reached by name, properties (the window
// flags through their index), enumerations with their members, signals; and the smallest render
// size a viewport never goes below, the 3D world's own space without a physics server.

#include "tests/scene/main/viewport_test_support.h"

class ViewportScriptInterfaceTest : public ViewportTestBase {
protected:
	// Calls a method by name as a script would, and fails the test if the call is not accepted. An
	// empty list calls the method without arguments.
	static Variant call(Object *p_object, const char *p_method, std::initializer_list<Variant> p_args) {
		std::vector<const Variant *> pointers;
		for (const Variant &arg : p_args) {
			// The pointers refer to the caller's own list, which lives until the call expression
			// ends, so nothing is copied.
			pointers.push_back(&arg);
		}
		Callable::CallError error;
		const Variant result = p_object->callp(StringName(p_method), pointers.data(), int(pointers.size()), error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
		return result;
	}
};

TEST_F(ViewportScriptInterfaceTest, MethodsAndPropertiesReachTheSettings) {
	SubViewport *vp = memnew(SubViewport);
	// Enumerations arrive as plain integers: 2 is MSAA_4X, and the getter called by name gives 2
	// again.
	call(vp, "set_msaa_2d", { 2 });
	EXPECT_EQ(vp->get_msaa_2d(), Viewport::MSAA_4X);
	EXPECT_EQ(int(call(vp, "get_msaa_2d", {})), 2);
	bool valid = false;
	vp->set(StringName("size"), Vector2i(64, 48), &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(vp->get_size(), Size2i(64, 48));
	// The number at the end of the property name is the quadrant's index, so this must change
	// quadrant 2; the value 5 stands for a subdivision of 256.
	vp->set(StringName("positional_shadow_atlas_quad_2"), 5, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(vp->get_positional_shadow_atlas_quadrant_subdiv(2), Viewport::SHADOW_ATLAS_QUADRANT_SUBDIV_256);
	EXPECT_EQ(int(vp->get(StringName("render_target_update_mode"))), int(SubViewport::UPDATE_WHEN_VISIBLE));
	memdelete(vp);

	Window *window = memnew(Window);
	// Each window flag is a property of its own that leads to the shared flag setter, so the
	// result is read back as a flag.
	window->set(StringName("borderless"), true, &valid);
	EXPECT_TRUE(valid);
	EXPECT_TRUE(window->get_flag(Window::FLAG_BORDERLESS));
	window->set(StringName("transparent"), true, &valid);
	EXPECT_TRUE(window->has_transparent_background());
	// The argument is a double and is converted to the float that the setter stores.
	call(window, "set_content_scale_factor", { 2.0 });
	EXPECT_FLOAT_EQ(window->get_content_scale_factor(), 2.0f);
	memdelete(window);
}

TEST_F(ViewportScriptInterfaceTest, EnumerationsAndSignalsAreRegistered) {
	struct Row {
		const char *cls, *enumeration, *member;
		int64_t value;
	};
	// Scripts and saved scenes hold these numbers, so a member inserted in the middle of an
	// enumeration would change their meaning. A row with a late member, such as MSAA_MAX with 4,
	// notices that for the ones before it.
	const Row rows[] = {
		{ "Viewport", "MSAA", "MSAA_MAX", 4 },
		{ "Viewport", "DebugDraw", "DEBUG_DRAW_AREA_LIGHT_ATLAS", 28 },
		{ "Viewport", "DefaultCanvasItemTextureFilter", "DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_PARENT_NODE", 4 },
		{ "Viewport", "VRSUpdateMode", "VRS_UPDATE_ALWAYS", 2 },
		{ "SubViewport", "UpdateMode", "UPDATE_ALWAYS", 4 },
		{ "SubViewport", "ClearMode", "CLEAR_MODE_ONCE", 2 },
		{ "Window", "Mode", "MODE_EXCLUSIVE_FULLSCREEN", 4 },
		{ "Window", "Flags", "FLAG_MAXIMIZE_DISABLED", 12 },
		{ "Window", "ContentScaleAspect", "CONTENT_SCALE_ASPECT_EXPAND", 4 },
		{ "Window", "LayoutDirection", "LAYOUT_DIRECTION_LOCALE", 1 },
		{ "Window", "WindowInitialPosition", "WINDOW_INITIAL_POSITION_CENTER_SCREEN_WITH_KEYBOARD_FOCUS", 5 },
	};
	for (const Row &row : rows) {
		bool found = false;
		// The value alone cannot show that a name is unknown, so `found` is checked as well. The
		// third check makes sure that the constant belongs to its enumeration and is not a loose
		// one.
		EXPECT_EQ(ClassDB::get_integer_constant(row.cls, row.member, &found), row.value) << row.member;
		EXPECT_TRUE(found) << row.member;
		EXPECT_EQ(ClassDB::get_integer_constant_enum(row.cls, row.member), StringName(row.enumeration)) << row.member;
	}
	for (const char *signal : { "size_changed", "gui_focus_changed" }) {
		EXPECT_TRUE(ClassDB::has_signal("Viewport", signal)) << signal;
	}
	for (const char *signal : { "window_input", "files_dropped", "close_requested", "visibility_changed", "title_changed", "output_max_linear_value_changed" }) {
		EXPECT_TRUE(ClassDB::has_signal("Window", signal)) << signal;
	}
	EXPECT_TRUE(ClassDB::can_instantiate("SubViewport"));
	// Viewport is registered as a base only; scripts create a SubViewport or a Window.
	EXPECT_FALSE(ClassDB::can_instantiate("Viewport"));
}

TEST_F(ViewportScriptInterfaceTest, SizesAreRaisedToTwoSoNoSizeWarningAndWorld3DWithoutPhysicsGivesNoSpace) {
	SubViewport *vp = memnew(SubViewport);
	// Each component is raised on its own: 1 and 0 both become 2. The size can therefore never be
	// small enough to cause a configuration warning.
	vp->set_size(Size2i(1, 0));
	EXPECT_EQ(vp->get_size(), Size2i(2, 2));
	EXPECT_TRUE(vp->get_configuration_warnings().is_empty());
	memdelete(vp);
	Ref<World3D> world;
	world.instantiate();
	EXPECT_TRUE(world->get_scenario().is_valid());
	// Opened after the scenario check, so the captured error comes from get_space(). Without a
	// physics server that call reports the error and returns an invalid RID.
	ErrorCapture capture;
	EXPECT_FALSE(world->get_space().is_valid());
	EXPECT_EQ(capture.last_error(), "Parameter \"physics\" is null.");
}
