// AudioListener2D: claiming and releasing its viewport's listener slot, the remembered wish across
// tree exits, and the "current" property supplied by the node itself.

#include "tests/scene/2d/canvas_2d_test_support.h"

#include "scene/2d/audio_listener_2d.h"

namespace {

class AudioListener2DTest : public CanvasTestBase {};

TEST_F(AudioListener2DTest, TheWishIsRememberedOutsideAndClaimedOnEntering) {
	AudioListener2D *listener = memnew(AudioListener2D);
	EXPECT_FALSE(listener->is_current());
	listener->make_current();
	EXPECT_TRUE(listener->is_current()) << "outside the tree: the flag";
	root()->add_child(listener);
	EXPECT_EQ(root()->get_audio_listener_2d(), listener);

	// Leaving while current keeps the wish, and it takes the slot back on re-entering.
	root()->remove_child(listener);
	EXPECT_EQ(root()->get_audio_listener_2d(), nullptr);
	EXPECT_TRUE(listener->is_current());
	AudioListener2D *other = add<AudioListener2D>(root(), "Other");
	other->make_current();
	root()->add_child(listener);
	EXPECT_EQ(root()->get_audio_listener_2d(), listener);
	EXPECT_FALSE(other->is_current());

	// A listener that was not current forgets an earlier wish when it leaves.
	root()->remove_child(other);
	EXPECT_FALSE(other->is_current());
	root()->add_child(other);
	EXPECT_EQ(root()->get_audio_listener_2d(), listener);

	// Clearing a listener that is not the current one leaves the slot alone.
	other->clear_current();
	EXPECT_EQ(root()->get_audio_listener_2d(), listener);
}

TEST_F(AudioListener2DTest, TheCurrentPropertyComesFromTheNode) {
	AudioListener2D *listener = memnew(AudioListener2D);
	listener->set("current", true);
	EXPECT_TRUE(bool(listener->get("current")));
	List<PropertyInfo> properties;
	listener->get_property_list(&properties);
	bool current_listed = false;
	bool clip_hidden = false;
	for (const PropertyInfo &info : properties) {
		if (info.name == "current") {
			current_listed = info.type == Variant::BOOL && info.usage == PROPERTY_USAGE_DEFAULT;
		}
		if (info.name == "clip_children") {
			clip_hidden = info.usage == PROPERTY_USAGE_NONE;
		}
	}
	EXPECT_TRUE(current_listed);
	EXPECT_TRUE(clip_hidden);
	root()->add_child(listener);
	EXPECT_EQ(root()->get_audio_listener_2d(), listener) << "a stored \"current\" makes it current on entering";
	listener->set("current", false);
	EXPECT_EQ(root()->get_audio_listener_2d(), nullptr);
}

} // namespace
