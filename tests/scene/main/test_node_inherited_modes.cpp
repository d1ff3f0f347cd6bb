// Values that nodes inherit down the tree: physics interpolation (stopping at nodes with their own
// mode), automatic translation and its answer for plurals, and the translation domain.

#include "scene/main/window.h"
#include "tests/scene/main/scene_main_test_environment.h"

namespace {

class NodeInheritedModesTest : public SceneTreeTestBase {
protected:
	// Parent P with child C and grandchild G, inside the tree.
	Node *p = nullptr;
	Node *c = nullptr;
	Node *g = nullptr;
	// The base call comes first because the last step attaches P to its tree. The chain is linked
	// before P enters, so one add_child on the root brings in all three nodes.
	void SetUp() override {
		SceneTreeTestBase::SetUp();
		p = memnew(Node);
		c = memnew(Node);
		g = memnew(Node);
		p->add_child(c);
		c->add_child(g);
		tree->get_root()->add_child(p);
	}
};

TEST_F(NodeInheritedModesTest, PhysicsInterpolationFollowsTheNearestOwnMode) {
	EXPECT_TRUE(g->is_physics_interpolated());
	p->set_physics_interpolation_mode(Node::PHYSICS_INTERPOLATION_MODE_OFF);
	EXPECT_FALSE(c->is_physics_interpolated());
	EXPECT_FALSE(g->is_physics_interpolated());
	// P is still off here. G has no mode of its own, so its lookup ends at C and never reaches P.
	c->set_physics_interpolation_mode(Node::PHYSICS_INTERPOLATION_MODE_ON);
	EXPECT_TRUE(g->is_physics_interpolated()) << "a node with its own mode shields its subtree";
	p->set_physics_interpolation_mode(Node::PHYSICS_INTERPOLATION_MODE_ON);
	// P is switched on before C gives up its own mode, so G now reads ON from P through C. With P
	// still off, the next check would be false.
	c->set_physics_interpolation_mode(Node::PHYSICS_INTERPOLATION_MODE_INHERIT);
	EXPECT_TRUE(g->is_physics_interpolated());
	EXPECT_FALSE(g->is_physics_interpolated_and_enabled()) << "the tree's interpolation is off";
}

TEST_F(NodeInheritedModesTest, AutomaticTranslationIsInheritedAndPluralsFallBack) {
	p->set_auto_translate_mode(Node::AUTO_TRANSLATE_MODE_DISABLED);
	EXPECT_FALSE(g->can_auto_translate());
	// With translation disabled, atr_n picks by count alone: 1 gives the singular, 0 and 2 give
	// the plural.
	EXPECT_EQ(g->atr_n("apple", "apples", 1), "apple");
	EXPECT_EQ(g->atr_n("apple", "apples", 0), "apples");
	EXPECT_EQ(g->atr_n("apple", "apples", 2), "apples");
	EXPECT_EQ(g->atr("apple"), "apple");
	p->set_auto_translate_mode(Node::AUTO_TRANSLATE_MODE_ALWAYS);
	EXPECT_TRUE(g->can_auto_translate());
	{
		// Each block has its own capture, so the count of one error covers that block's refused
		// call only.
		ErrorCapture capture;
		tree->get_root()->set_auto_translate_mode(Node::AUTO_TRANSLATE_MODE_INHERIT);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "The root node can't be set to Inherit auto translate mode.");
	}
	{
		ErrorCapture capture;
		tree->get_root()->set_process_mode(Node::PROCESS_MODE_INHERIT);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "The root node can't be set to Inherit process mode.");
		// The refused call must not change the mode: the root still reports PAUSABLE.
		EXPECT_EQ(tree->get_root()->get_process_mode(), Node::PROCESS_MODE_PAUSABLE);
	}
}

TEST_F(NodeInheritedModesTest, TranslationDomainsFollowTheParentUntilSetOwn) {
	p->set_translation_domain("game");
	EXPECT_EQ(String(g->get_translation_domain()), "game");
	c->set_translation_domain("menu");
	p->set_translation_domain("other");
	EXPECT_EQ(String(c->get_translation_domain()), "menu") << "an own domain stays";
	EXPECT_EQ(String(g->get_translation_domain()), "menu");
	// C takes P's current domain, "other", not the "game" it inherited before it had its own.
	c->set_translation_domain_inherited();
	EXPECT_EQ(String(g->get_translation_domain()), "other");
}

} // namespace
