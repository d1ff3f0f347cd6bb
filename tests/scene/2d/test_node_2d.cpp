// Node2D: composition and lazy decomposition against the numpy reference, the scale's zero guard,
// stale components after setting the matrix whole, global getters and setters through the parent
// item, the convenience moves and the relative transform to an ancestor.

#include "tests/scene/2d/canvas_2d_reference.h"
#include "tests/scene/2d/canvas_2d_test_support.h"

namespace {

// Each test builds a small set of nodes and drives one of them through successive steps, so later
// expectations depend on the state the earlier lines left. Nodes made with memnew stay outside the
// tree and are deleted by the test itself, while those made with add hang below the root, where
// global values and server calls come into play. Setting components composes a matrix; setting a
// matrix leaves the components to be derived from it when they are next needed. Exact comparisons
// mark values that must be stored or copied as given, tolerances mark values that went through
// trigonometry or an inverse.
class Node2DTest : public CanvasTestBase {};

// Every row runs both ways: components in and matrix out, then matrix in and components out. The
// decomposed columns are separate from the inputs because several sets of components give the same
// matrix, and the decomposition settles on one of them.
TEST_F(Node2DTest, ComponentsComposeAndDecomposeAsTheReference) {
	for (const Node2DTransformRow &row : node_2d_transform_rows) {
		Node2D *node = memnew(Node2D);
		node->set_position(row.position);
		node->set_rotation(row.rotation);
		node->set_scale(row.scale);
		node->set_skew(row.skew);
		EXPECT_TRUE(canvas_transforms_near(node->get_transform(), row.transform)) << canvas_test_text(row.position);
		// Exact because get_transform above must not replace the set angle with one worked out
		// from the matrix, which could differ by rounding or by whole turns.
		EXPECT_EQ(node->get_rotation(), row.rotation) << "no decomposition while the components are current";

		node->set_transform(row.transform);
		EXPECT_TRUE(canvas_near(node->get_rotation(), row.decomposed_rotation)) << canvas_test_text(row.transform);
		EXPECT_TRUE(canvas_vectors_near(node->get_scale(), row.decomposed_scale)) << canvas_test_text(row.transform);
		EXPECT_TRUE(canvas_near(node->get_skew(), row.decomposed_skew, 1e-4f)) << canvas_test_text(row.transform);
		// The position is the matrix's origin column, so it needs no arithmetic and no tolerance.
		EXPECT_EQ(node->get_position(), row.transform[2]);
		memdelete(node);
	}
}

TEST_F(Node2DTest, TheServerReceivesEveryNewTransform) {
	Node2D *node = add<Node2D>(root(), "Node");
	// Drops what entering the tree recorded, so that the count below belongs to the two setters
	// alone.
	clear_calls();
	node->set_position(Vector2(1, 2));
	node->set_transform(Transform2D(0.5f, Vector2(3, 4)));
	const std::vector<Array> sent = calls_for("canvas_item_set_transform", node->get_canvas_item());
	// An assertion, since the next lines index both entries.
	ASSERT_EQ(sent.size(), 2u);
	// Argument 1 is the matrix. Setting only the position still sends a whole transform, here with
	// angle 0 and origin (1, 2).
	EXPECT_EQ(Transform2D(sent[0][1]), Transform2D(0.0f, Vector2(1, 2)));
	EXPECT_EQ(Transform2D(sent[1][1]), Transform2D(0.5f, Vector2(3, 4)));
}

// The guard works on each component alone: a magnitude below 0.00001 becomes +0.00001, so
// -0.000001 loses its sign while the 2 beside it stays. A magnitude of exactly 0.00001 is kept
// with its sign. A zero would collapse an axis and leave the matrix without an inverse.
TEST_F(Node2DTest, TheScaleGuardRaisesTinyComponents) {
	struct Case {
		Vector2 given;
		Vector2 stored;
	};
	const Case cases[] = {
		{ Vector2(0, 0), Vector2(0.00001f, 0.00001f) },
		{ Vector2(-0.000001f, 2), Vector2(0.00001f, 2) },
		{ Vector2(-2, 3), Vector2(-2, 3) },
		{ Vector2(0.00001f, -0.00001f), Vector2(0.00001f, -0.00001f) },
	};
	Node2D *node = memnew(Node2D);
	for (const Case &c : cases) {
		node->set_scale(c.given);
		EXPECT_EQ(node->get_scale(), c.stored) << canvas_test_text(c.given);
	}
	node->set_scale(Vector2(NAN, 1));
	// NaN is not below any limit, so the guard lets it through; it also never equals itself, hence
	// isnan instead of EXPECT_EQ.
	EXPECT_TRUE(std::isnan(node->get_scale().x));
	// The matrix set whole is not guarded.
	node->set_transform(Transform2D(Vector2(0, 0), Vector2(0, 1), Vector2()));
	EXPECT_EQ(node->get_transform()[0], Vector2(0, 0));
	memdelete(node);
}

TEST_F(Node2DTest, AMatrixSetWholeIsDecomposedOnlyWhenAComponentIsNeeded) {
	Node2D *node = memnew(Node2D);
	node->set_scale(Vector2(-1, 1));
	EXPECT_EQ(node->get_scale(), Vector2(-1, 1));
	// Not a no-op: handing the node its own matrix makes the stored components stale, so the
	// getters below must derive them again.
	node->set_transform(node->get_transform());
	// The x axis is (-1, -0): the angle is a half turn, either sign of it.
	EXPECT_TRUE(canvas_near(std::abs(node->get_rotation()), real_t(Math::PI)));
	// A mirror comes back on the y axis. A half turn with scale (1, -1) gives the axes (-1, 0) and
	// (0, 1), the same matrix that angle 0 with scale (-1, 1) gave.
	EXPECT_TRUE(canvas_vectors_near(node->get_scale(), Vector2(1, -1)));
	EXPECT_TRUE(canvas_near(node->get_skew(), 0.0f));

	node->set_rotation(7.0f);
	// The angle is kept as given, beyond a full turn. The matrix cannot hold whole turns, so after
	// the round trip it is 7 - 6.2832, about 0.7168.
	EXPECT_EQ(node->get_rotation(), 7.0f);
	node->set_transform(node->get_transform());
	EXPECT_TRUE(canvas_near(node->get_rotation(), 7.0f - 2 * real_t(Math::PI), 1e-5f)) << node->get_rotation();

	// A skewed matrix keeps its decomposition when only the position changes.
	const Transform2D skewed(Vector2(1, 0.5f), Vector2(-0.2f, 2), Vector2(5, 5));
	node->set_transform(skewed);
	// Taken from the matrix itself, about 0.46 for the angle. If set_position composed from the
	// components left by the step before, the angle would return to about 0.7168 and the skew to
	// 0.
	const real_t rotation = skewed.get_rotation();
	const real_t skew = skewed.get_skew();
	node->set_position(Vector2(9, 9));
	EXPECT_TRUE(canvas_near(node->get_rotation(), rotation));
	EXPECT_TRUE(canvas_near(node->get_skew(), skew));
	EXPECT_EQ(node->get_transform()[2], Vector2(9, 9));

	node->set_rotation_degrees(90);
	// Exact equality in both directions ties each conversion to a single multiplication by a float
	// constant.
	EXPECT_EQ(node->get_rotation(), 90 * 0.017453292f);
	EXPECT_EQ(node->get_rotation_degrees(), node->get_rotation() * 57.295776f);
	memdelete(node);
}

// Each row checks parent times child against the table, then goes back through the parent's
// inverse to recover the child's local matrix.
TEST_F(Node2DTest, GlobalValuesGoThroughTheParentItem) {
	for (const Node2DGlobalRow &row : node_2d_global_rows) {
		Node2D *parent = add<Node2D>(root(), "Parent");
		Node2D *child = add<Node2D>(parent, "Child");
		parent->set_transform(row.parent);
		child->set_transform(row.child);
		EXPECT_TRUE(canvas_transforms_near(child->get_global_transform(), row.global, 1e-4f));
		EXPECT_TRUE(canvas_vectors_near(child->get_global_position(), row.global_position, 1e-4f));
		EXPECT_TRUE(canvas_near(child->get_global_rotation(), row.global_rotation, 1e-4f));
		EXPECT_TRUE(canvas_vectors_near(child->get_global_scale(), row.global_scale, 1e-4f));
		EXPECT_TRUE(canvas_near(child->get_global_skew(), row.global_skew, 1e-3f));

		// Writing the global values back leaves the node where it was.
		child->set_global_transform(row.global);
		EXPECT_TRUE(canvas_transforms_near(child->get_transform(), row.child, 1e-4f));
		child->set_global_position(row.global_position + Vector2(1, 0));
		EXPECT_TRUE(canvas_vectors_near(child->get_global_position(), row.global_position + Vector2(1, 0), 1e-4f));
		// The pair is taken out and freed before the next row; Child goes with its parent.
		root()->remove_child(parent);
		memdelete(parent);
	}
}

TEST_F(Node2DTest, GlobalSettersChangeOneLocalComponent) {
	Node2D *parent = add<Node2D>(root(), "Parent");
	Node2D *child = add<Node2D>(parent, "Child");
	parent->set_position(Vector2(100, 0));
	child->set_global_position(Vector2(150, 20));
	// The parent only shifts by (100, 0), so the local position is (150, 20) - (100, 0).
	EXPECT_EQ(child->get_position(), Vector2(50, 20));

	parent->set_position(Vector2());
	parent->set_rotation(0.5f);
	child->set_scale(Vector2(2, 3));
	child->set_global_rotation(1.5f);
	// The parent contributes 0.5 of the 1.5, leaving 1.0 locally. The scale must survive the
	// detour through the global matrix.
	EXPECT_TRUE(canvas_near(child->get_rotation(), 1.0f, 1e-5f));
	EXPECT_TRUE(canvas_vectors_near(child->get_scale(), Vector2(2, 3), 1e-5f));

	// Under a plain node, or when top level, the global setters set the local values.
	Node *plain = add<Node>(root(), "Plain");
	Node2D *loose = add<Node2D>(plain, "Loose");
	loose->set_global_position(Vector2(7, 8));
	EXPECT_EQ(loose->get_position(), Vector2(7, 8));
	// From here the parent's rotation of 0.5 no longer counts; otherwise (4, 4) would be turned
	// back before being stored.
	child->set_as_top_level(true);
	child->set_global_position(Vector2(4, 4));
	EXPECT_EQ(child->get_position(), Vector2(4, 4));
}

TEST_F(Node2DTest, ConvenienceMovesFollowTheNodesAxes) {
	Node2D *node = add<Node2D>(root(), "Node");
	node->set_scale(Vector2(2, 2));
	// Without the second argument the axis is normalized, so the scale of 2 is ignored and the
	// node moves 10. With true it moves 10 * 2, from 10 to 30.
	node->move_local_x(10);
	EXPECT_EQ(node->get_position(), Vector2(10, 0));
	node->move_local_x(10, true);
	EXPECT_EQ(node->get_position(), Vector2(30, 0));
	node->move_local_y(-5);
	EXPECT_EQ(node->get_position(), Vector2(30, -5));

	node->set_position(Vector2());
	node->set_scale(Vector2(1, 1));
	node->set_rotation(1.0f);
	// The target lies at angle 0 and the node faces 1.0, so the turn still needed is -1.0. look_at
	// then applies that turn and ends at 0.
	EXPECT_TRUE(canvas_near(node->get_angle_to(Vector2(10, 0)), -1.0f));
	node->look_at(Vector2(10, 0));
	EXPECT_TRUE(canvas_near(node->get_rotation(), 0.0f));

	node->translate(Vector2(1, 2));
	node->global_translate(Vector2(1, 0));
	node->apply_scale(Vector2(3, 0.5f));
	node->rotate(0.25f);
	// Both moves add up, (1, 2) + (1, 0), because the node has no canvas item above it that would
	// make global and local differ.
	EXPECT_TRUE(canvas_vectors_near(node->get_position(), Vector2(2, 2)));
	EXPECT_EQ(node->get_scale(), Vector2(3, 0.5f));
	EXPECT_TRUE(canvas_near(node->get_rotation(), 0.25f));
	// With uneven scale and rotation in place, the round trip shows that to_local and to_global
	// undo each other.
	EXPECT_TRUE(canvas_vectors_near(node->to_global(node->to_local(Vector2(40, -3))), Vector2(40, -3), 1e-4f));
}

TEST_F(Node2DTest, RelativeTransformWalksTheNode2DChain) {
	Node2D *top = add<Node2D>(root(), "Top");
	Node2D *middle = add<Node2D>(top, "Middle");
	Node2D *leaf = add<Node2D>(middle, "Leaf");
	Node *other = add<Node>(root(), "Other");
	top->set_position(Vector2(1, 0));
	middle->set_position(Vector2(0, 2));
	middle->set_rotation(0.3f);
	leaf->set_position(Vector2(4, 0));

	ErrorCapture capture;
	EXPECT_EQ(leaf->get_relative_transform_to_parent(leaf), Transform2D());
	// The result excludes the given ancestor's own transform: relative to Middle it is just the
	// leaf's matrix, and relative to Top the offset (1, 0) does not appear.
	EXPECT_EQ(leaf->get_relative_transform_to_parent(middle), leaf->get_transform());
	EXPECT_TRUE(canvas_transforms_near(leaf->get_relative_transform_to_parent(top), middle->get_transform() * leaf->get_transform()));
	EXPECT_TRUE(capture.errors.empty());

	// A node that is not an ancestor: one report at the break, the product up to the topmost Node2D.
	EXPECT_TRUE(canvas_transforms_near(leaf->get_relative_transform_to_parent(other), middle->get_transform() * leaf->get_transform()));
	// The climb breaks at Top, whose parent is no Node2D. That step gives the identity, so Top's
	// own offset is left out here too.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"parent_2d\" is null.");
	// Null is refused before any climbing, so even the leaf's own matrix is missing from the
	// result.
	EXPECT_EQ(leaf->get_relative_transform_to_parent(nullptr), Transform2D());
	EXPECT_EQ(capture.last_error(), "Required object \"rp_parent\" is null.");
}

TEST_F(Node2DTest, ReparentingKeepsTheGlobalTransformUnlessAskedNotTo) {
	Node2D *from = add<Node2D>(root(), "From");
	from->set_position(Vector2(100, 0));
	Node2D *to = add<Node2D>(root(), "To");
	to->set_position(Vector2(0, 50));
	to->set_scale(Vector2(2, 2));
	Node2D *node = add<Node2D>(from, "Node");
	node->set_position(Vector2(5, 0));
	ASSERT_EQ(node->get_global_position(), Vector2(105, 0));

	// Kept: the local transform becomes To's inverse applied to (105, 0), the components stale.
	node->reparent(to);
	EXPECT_EQ(node->get_parent(), to);
	EXPECT_TRUE(canvas_vectors_near(node->get_global_position(), Vector2(105, 0)));
	// To's inverse subtracts its position and halves: (105 - 0) / 2 = 52.5 and (0 - 50) / 2 = -25,
	// with axes of length 0.5.
	EXPECT_TRUE(canvas_transforms_near(node->get_transform(), Transform2D(Vector2(0.5f, 0), Vector2(0, 0.5f), Vector2(52.5f, -25))));
	EXPECT_TRUE(canvas_vectors_near(node->get_scale(), Vector2(0.5f, 0.5f)));

	// Not kept: the local transform stays, so the node moves with its new parent.
	node->reparent(from, false);
	EXPECT_EQ(node->get_parent(), from);
	EXPECT_TRUE(canvas_vectors_near(node->get_position(), Vector2(52.5f, -25)));
	// From's offset of 100 is added to the unchanged local position: 52.5 + 100 = 152.5.
	EXPECT_TRUE(canvas_vectors_near(node->get_global_position(), Vector2(152.5f, -25)));

	// Under a plain node the global transform is the local one.
	Node *plain = add<Node>(root(), "Plain");
	node->reparent(plain);
	EXPECT_TRUE(canvas_vectors_near(node->get_position(), Vector2(152.5f, -25)));

	// The checks of the base operation stand; the transform is then applied where the node is.
	ErrorCapture capture;
	node->reparent(nullptr);
	EXPECT_EQ(capture.last_error(), "Required object \"rp_parent\" is null.");
	EXPECT_EQ(node->get_parent(), plain);
	EXPECT_TRUE(canvas_vectors_near(node->get_global_position(), Vector2(152.5f, -25)));
}

TEST_F(Node2DTest, SiblingsShareOneCountedConnectionThatMarksTheGuiRoots) {
	SubViewport *viewport = add<SubViewport>(root(), "Viewport");
	Node *parent = add<Node>(viewport, "Parent");
	// Built from the same object and method as the nodes' own connection, so is_connected can
	// recognize it as equal.
	const Callable mark = callable_mp(static_cast<Viewport *>(viewport), &Viewport::_gui_mark_roots_dirty);
	EXPECT_FALSE(viewport->_gui_is_roots_order_dirty());
	// A listens once it entered; the addition then changes the parent's order.
	Node2D *a = add<Node2D>(parent, "A");
	EXPECT_TRUE(parent->is_connected("child_order_changed", mark));
	EXPECT_TRUE(viewport->_gui_is_roots_order_dirty());
	Node2D *b = add<Node2D>(parent, "B");
	EXPECT_FALSE(root()->_gui_is_roots_order_dirty()) << "only the node's own viewport is marked";

	parent->remove_child(a);
	// Both siblings connected the same callable, so the connection is counted: A's exit takes away
	// one use, and B's exit the last.
	EXPECT_TRUE(parent->is_connected("child_order_changed", mark)) << "B still holds it";
	parent->remove_child(b);
	EXPECT_FALSE(parent->is_connected("child_order_changed", mark));
	memdelete(a);
	memdelete(b);
}

} // namespace
