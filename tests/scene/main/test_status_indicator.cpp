// StatusIndicator over a display server that records its status-indicator calls: one system
// icon while in the tree and visible, forwarded changes, clicks as "pressed", and no calls at all
// on a display server without the feature.

#include "core/object/class_db.h"
#include "scene/main/status_indicator.h"
#include "scene/main/window.h"
#include "scene/resources/image_texture.h"
#include "servers/display/display_server_headless.h"
#include "tests/scene/main/scene_main_test_environment.h"

namespace {

// Stands in for a desktop with a status area. Each indicator call is logged as a short text with
// the icon's id, and the last icon, tooltip and callback are kept so that tests can inspect them
// or play a click.
class StatusIndicatorDisplay : public DisplayServerHeadless {
	ZCLASS(StatusIndicatorDisplay, DisplayServerHeadless);

public:
	// Set to false before the node enters the tree to play a platform without status indicators.
	bool feature = true;
	// Starts at 7 and grows with each create, so the log tells icons apart: "delete 7" and "delete
	// 8" refer to different ones.
	int32_t next_id = 7;
	std::vector<std::string> calls;
	Callable callback;
	Ref<Texture2D> last_icon;
	String last_tooltip;

	bool has_feature(Feature p_feature) const override {
		// The query is const but has to be logged, hence the cast. It is well defined because the
		// fixture creates the object as non-const.
		const_cast<StatusIndicatorDisplay *>(this)->calls.push_back("has_feature");
		// Every other feature is reported as missing, whatever the flag says.
		return feature && p_feature == FEATURE_STATUS_INDICATOR;
	}
	int32_t create_status_indicator(const Ref<Texture2D> &p_icon, const String &p_tooltip, const Callable &p_callback) override {
		calls.push_back("create");
		last_icon = p_icon;
		last_tooltip = p_tooltip;
		// Kept so that a test can invoke it in place of a real click.
		callback = p_callback;
		return next_id++;
	}
	void status_indicator_set_icon(int32_t p_id, const Ref<Texture2D> &p_icon) override {
		calls.push_back("set_icon " + std::to_string(p_id));
		last_icon = p_icon;
	}
	void status_indicator_set_tooltip(int32_t p_id, const String &p_tooltip) override {
		calls.push_back("set_tooltip " + std::to_string(p_id));
		last_tooltip = p_tooltip;
	}
	void status_indicator_set_menu(int32_t p_id, const RID &) override { calls.push_back("set_menu " + std::to_string(p_id)); }
	// The id comes back as the x coordinate, so a rectangle also proves which icon was asked
	// about: Rect2(7, 2, 16, 16) belongs to the first one.
	Rect2 status_indicator_get_rect(int32_t p_id) const override { return Rect2(float(p_id), 2, 16, 16); }
	void delete_status_indicator(int32_t p_id) override { calls.push_back("delete " + std::to_string(p_id)); }

	// The calls other than the feature query.
	std::vector<std::string> indicator_calls() const {
		// How often the node asks for the feature is no part of what the tests fix, so the queries
		// are left out and indexes into the result count indicator calls alone.
		std::vector<std::string> out;
		for (const std::string &call : calls) {
			if (call != "has_feature") {
				out.push_back(call);
			}
		}
		return out;
	}
};

// Derives from Object because a signal connection made with callable_mp() needs an Object as its
// receiver.
struct StatusPressLog : public Object {
	ZCLASS(StatusPressLog, Object);

public:
	std::vector<std::pair<int64_t, Vector2i>> presses;
	void on_pressed(int64_t p_button, const Vector2i &p_position) { presses.push_back({ p_button, p_position }); }
};

class StatusIndicatorTest : public SceneTreeTestBase {
protected:
	StatusIndicatorDisplay *display = nullptr;

	void SetUp() override {
		// As the node reaches the display server during entering and leaving the tree, this one is
		// created before the base fixture's set-up and deleted after its tear-down.
		display = memnew(StatusIndicatorDisplay);
		SceneTreeTestBase::SetUp();
	}
	void TearDown() override {
		SceneTreeTestBase::TearDown();
		memdelete(display);
	}
};

TEST_F(StatusIndicatorTest, NewNodeDefaults) {
	StatusIndicator *node = memnew(StatusIndicator);
	EXPECT_TRUE(node->is_visible());
	EXPECT_TRUE(node->get_icon().is_null());
	EXPECT_EQ(node->get_tooltip(), "");
	EXPECT_TRUE(node->get_menu().is_empty());
	// The display double never returns an empty rectangle, so an empty one shows that the node has
	// no icon to ask about.
	EXPECT_EQ(node->get_rect(), Rect2());
	memdelete(node);
}

TEST_F(StatusIndicatorTest, OneIconWhileInTheTreeAndVisible) {
	StatusIndicator *node = memnew(StatusIndicator);
	node->set_tooltip("Zunar");
	Ref<ImageTexture> icon;
	icon.instantiate();
	node->set_icon(icon);
	// Hiding and showing would delete and create an icon inside the tree; outside it neither call
	// may reach the display server.
	node->set_visible(false);
	node->set_visible(true);
	EXPECT_TRUE(display->indicator_calls().empty()) << "outside the tree only the values are stored";

	tree->get_root()->add_child(node);
	// A single call: the tooltip and icon set earlier travel as arguments of create and are not
	// followed by setter calls.
	EXPECT_EQ(display->indicator_calls(), (std::vector<std::string>{ "create" }));
	EXPECT_EQ(display->last_tooltip, "Zunar");
	EXPECT_EQ(display->last_icon, Ref<Texture2D>(icon));
	EXPECT_EQ(node->get_rect(), Rect2(7, 2, 16, 16));

	node->set_tooltip("changed");
	// The node is visible already, so this repeats the current state and adds nothing to the log.
	node->set_visible(true);
	node->set_visible(false);
	node->set_visible(true);
	// Hiding deletes icon 7 and showing makes a new one, with id 8. The new tooltip is passed to
	// that second create, so it survives the change.
	EXPECT_EQ(display->indicator_calls(), (std::vector<std::string>{ "create", "set_tooltip 7", "delete 7", "create" }));
	EXPECT_EQ(display->last_tooltip, "changed");

	tree->get_root()->remove_child(node);
	tree->get_root()->add_child(node);
	EXPECT_EQ(display->indicator_calls().back(), "create");
	// The list now reads create, set_tooltip 7, delete 7, create, delete 8, create. Index 4 is
	// therefore the removal of the icon that showed before the node left the tree.
	EXPECT_EQ(display->indicator_calls()[4], "delete 8");
	tree->get_root()->remove_child(node);
	EXPECT_EQ(node->get_rect(), Rect2());
	// If this reached the display server, the log would end with a set_icon call and not with the
	// deletion of icon 9.
	node->set_icon(Ref<Texture2D>());
	EXPECT_EQ(display->indicator_calls().back(), "delete 9") << "a detached node only stores the icon";
	memdelete(node);
}

TEST_F(StatusIndicatorTest, ClicksBecomePressed) {
	StatusIndicator *node = memnew(StatusIndicator);
	StatusPressLog *log = memnew(StatusPressLog);
	node->connect("pressed", callable_mp(log, &StatusPressLog::on_pressed));
	tree->get_root()->add_child(node);
	ASSERT_TRUE(display->callback.is_valid());
	const Variant button = int64_t(MouseButton::RIGHT);
	const Variant position = Vector2i(40, 50);
	// callp() takes pointers to the arguments, so button and position have to be named variables
	// that live through the call.
	const Variant *args[] = { &button, &position };
	Variant result;
	Callable::CallError error;
	// Plays the click: the callback handed over at creation is called with the button and the
	// position, and the node turns that into its signal.
	display->callback.callp(args, 2, result, error);
	ASSERT_EQ(log->presses.size(), 1u);
	// The signal carries the button as a plain integer; the right button is 2.
	EXPECT_EQ(log->presses[0].first, 2);
	EXPECT_EQ(log->presses[0].second, Vector2i(40, 50));
	// The log is no node and has to be freed by hand, while the indicator stays in the tree.
	memdelete(log);
}

TEST_F(StatusIndicatorTest, NonMenuPathsAttachNothing) {
	StatusIndicator *node = memnew(StatusIndicator);
	Node *plain = memnew(Node);
	plain->set_name("Plain");
	node->add_child(plain);
	tree->get_root()->add_child(node);
	// Set after the node is in the tree, with the child already below it, so the path does lead to
	// a node and only that node's type keeps it from being used. The path itself is stored all the
	// same.
	node->set_menu(NodePath("Plain"));
	EXPECT_EQ(node->get_menu(), NodePath("Plain"));
	EXPECT_EQ(display->indicator_calls(), (std::vector<std::string>{ "create" })) << "a node that is not a popup menu is no menu";
}

TEST_F(StatusIndicatorTest, WithoutTheFeatureNothingReachesTheServer) {
	// Switched off before the node enters, so every step of its life runs without the feature:
	// entering, hiding, showing, the three setters and leaving.
	display->feature = false;
	StatusIndicator *node = memnew(StatusIndicator);
	tree->get_root()->add_child(node);
	node->set_visible(false);
	node->set_visible(true);
	node->set_tooltip("x");
	node->set_icon(Ref<Texture2D>());
	node->set_menu(NodePath("A"));
	EXPECT_EQ(node->get_rect(), Rect2());
	tree->get_root()->remove_child(node);
	// The feature queries are filtered out here, so asking the display server whether it has the
	// feature is still allowed.
	EXPECT_TRUE(display->indicator_calls().empty());
	memdelete(node);
}

TEST_F(StatusIndicatorTest, ScriptSurface) {
	const struct {
		const char *name;
		Variant::Type type;
		PropertyHint hint;
		const char *hint_string;
	} properties[] = {
		{ "tooltip", Variant::STRING, PROPERTY_HINT_MULTILINE_TEXT, "" },
		{ "icon", Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Texture2D" },
		{ "menu", Variant::NODE_PATH, PROPERTY_HINT_NODE_PATH_VALID_TYPES, "PopupMenu" },
		{ "visible", Variant::BOOL, PROPERTY_HINT_NONE, "" },
	};
	// The names, types and hints are what scripts and the inspector see; a change to any of them
	// shows up here with the property's name in the message.
	for (const auto &p : properties) {
		PropertyInfo info;
		ASSERT_TRUE(ClassDB::get_property_info("StatusIndicator", p.name, &info)) << p.name;
		EXPECT_EQ(info.type, p.type) << p.name;
		EXPECT_EQ(info.hint, p.hint) << p.name;
		EXPECT_EQ(info.hint_string, p.hint_string) << p.name;
		EXPECT_EQ(info.usage, uint32_t(PROPERTY_USAGE_DEFAULT)) << p.name;
	}
	MethodInfo pressed;
	ASSERT_TRUE(ClassDB::get_signal("StatusIndicator", "pressed", &pressed));
	// An assertion and not an expectation, because the next line indexes the second argument.
	ASSERT_EQ(pressed.arguments.size(), 2);
	EXPECT_EQ(pressed.arguments[1].type, Variant::VECTOR2I);
}

} // namespace
