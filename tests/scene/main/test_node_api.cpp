// Node's script interface as the class database holds it, checked entry by entry against
// tests/data/scene/node_api.txt (a transcription of its written tables: 121 methods, two
// compatibility variants, 49 notifications, seven enumerations, eleven signals, the properties
// with their groups), and calls by name that fill the defaults and check the variadic forms.

#include "tests/scene/main/scene_main_test_environment.h"

#include "core/object/class_db.h"
#include "tests/scene/main/class_api_check.h"

#include <string>
#include <vector>

namespace {

TEST(NodeApi, EveryEntryMatchesTheTranscribedTables) {
	// The folder macro has to be a string literal, since it is joined with the path at compile
	// time.
	std::map<std::string, class_api_check::ClassEntries> entries = class_api_check::check_file(ZUNAR_TEST_DATA_DIR "/scene/node_api.txt");
	// Indexing a map adds an empty entry for a missing key, so a table without Node fails the
	// counts below instead of crashing here.
	const class_api_check::ClassEntries &node = entries["Node"];
	// The sizes are written out as numbers so that a table which has lost lines is noticed even if
	// the lines left in it all match.
	EXPECT_EQ(node.methods.size(), 121u);
	EXPECT_EQ(node.compat, 2);
	EXPECT_EQ(node.constants.size(), 75u);
	EXPECT_EQ(node.signals.size(), 11u);

	// A node's own part of its property list: the category, then the table in order.
	Node *probe = memnew(Node);
	List<PropertyInfo> list;
	probe->get_property_list(&list);
	std::vector<std::string> actual;
	// True while the walk is between Node's category header and the next one. The list covers the
	// other classes of the object too, and their entries must not reach the comparison.
	bool in_node = false;
	for (const PropertyInfo &E : list) {
		if (E.usage & PROPERTY_USAGE_CATEGORY) {
			// Set afresh at each category header, so the header of another class switches
			// collecting off again.
			in_node = E.name == "Node";
			if (in_node) {
				EXPECT_EQ(E.hint_string, "Node");
			}
			continue;
		}
		if (!in_node || E.name == "script") {
			continue; // The object's own script entry closes every list.
		}
		// A heading becomes "group:" or "subgroup:", then its name, a colon and its hint string; a
		// plain property is just its name. The lines of the table have to use the same form.
		if (E.usage & (PROPERTY_USAGE_GROUP | PROPERTY_USAGE_SUBGROUP)) {
			actual.push_back(std::string(E.usage & PROPERTY_USAGE_GROUP ? "group:" : "subgroup:") + class_api_check::text(E.name) + ":" + class_api_check::text(E.hint_string));
		} else {
			actual.push_back(class_api_check::text(E.name));
		}
	}
	// Comparing the vectors checks order as well as content, so a property moved to another group
	// fails too.
	EXPECT_EQ(actual, node.properties);
	memdelete(probe);
}

// A node holding a resource, for lookups through resources.
class NodeApiGearNode : public Node {
	ZCLASS(NodeApiGearNode, Node);

	// The reference keeps the resource alive for as long as the node holds it.
	Ref<Resource> gear;

protected:
	static void _bind_methods() {
		// The accessors are bound before the property, which refers to them by name.
		ClassDB::bind_method("set_gear", &NodeApiGearNode::set_gear);
		ClassDB::bind_method("get_gear", &NodeApiGearNode::get_gear);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::OBJECT, "gear", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_gear", "get_gear");
	}

public:
	void set_gear(const Ref<Resource> &p_gear) { gear = p_gear; }
	Ref<Resource> get_gear() const { return gear; }
};

TEST(NodeApi, LookupsThroughResourcesStopAtTheFirstPlainValue) {
	// Registration lets the class database know "gear", which the path lookups read by that name.
	ClassDB::register_class<NodeApiGearNode>();
	Node *root = memnew(Node);
	NodeApiGearNode *holder = memnew(NodeApiGearNode);
	holder->set_name("Holder");
	root->add_child(holder);
	Ref<Resource> gear;
	gear.instantiate();
	gear->set_name("cog");
	holder->set_gear(gear);

	Callable::CallError error;
	const char *method = "get_node_and_resource";
	std::vector<const Variant *> args;
	// Holder is the node part; gear and resource_name are subnames. Reading gear gives a resource,
	// so the walk goes on into it; reading resource_name there gives the text "cog", which cannot
	// be entered, so that subname is handed back as the remaining path.
	const Variant through(NodePath("Holder:gear:resource_name"));
	args.push_back(&through);
	// Called by name, so the result arrives as scripts see it: an array of node, resource and
	// remaining path.
	const Array found = root->callp(method, args.data(), 1, error);
	ASSERT_EQ(found.size(), 3);
	EXPECT_EQ(found[0].get_validated_object(), holder);
	EXPECT_EQ(found[1].get_validated_object(), gear.ptr());
	// The remaining path has no node names, one subname and is not absolute.
	EXPECT_EQ(NodePath(found[2]), NodePath(Vector<StringName>(), Vector<StringName>{ StringName("resource_name") }, false));

	EXPECT_TRUE(root->has_node_and_resource(NodePath("Holder:gear")));
	// A path without subnames asks only for the node, so no resource is needed for a yes.
	EXPECT_TRUE(root->has_node_and_resource(NodePath("Holder")));
	EXPECT_FALSE(root->has_node_and_resource(NodePath("Holder:missing"))) << "a subname that cannot be read";
	EXPECT_FALSE(root->has_node_and_resource(NodePath("Nobody")));
	memdelete(root);
}

// The usage of one property in a node's list.
uint32_t node_api_usage(const Node *p_node, const char *p_name) {
	// Builds the list anew on each call, so usages that depend on the node's present state are up
	// to date. The first entry with the name wins.
	List<PropertyInfo> list;
	p_node->get_property_list(&list);
	for (const PropertyInfo &E : list) {
		if (E.name == StringName(p_name)) {
			return E.usage;
		}
	}
	// Marks a property that is not listed at all, which differs from PROPERTY_USAGE_NONE, the
	// value of a listed but hidden one.
	return 0xFFFFFFFF;
}

TEST(NodeApi, ThreadGroupPropertiesAreHiddenWhileTheGroupIsInherited) {
	Node *node = memnew(Node);
	// A new node inherits its thread group, so both settings are listed but hidden.
	EXPECT_EQ(node_api_usage(node, "process_thread_group_order"), uint32_t(PROPERTY_USAGE_NONE));
	EXPECT_EQ(node_api_usage(node, "process_thread_messages"), uint32_t(PROPERTY_USAGE_NONE));
	// With a group of its own the node has something to order, and the same two entries turn
	// visible.
	node->set_process_thread_group(Node::PROCESS_THREAD_GROUP_MAIN_THREAD);
	EXPECT_EQ(node_api_usage(node, "process_thread_group_order"), uint32_t(PROPERTY_USAGE_DEFAULT));
	EXPECT_EQ(node_api_usage(node, "process_thread_messages"), uint32_t(PROPERTY_USAGE_DEFAULT));
	memdelete(node);
}

// A call by name with the given arguments, its error recorded.
Variant node_api_call(Object *p_object, const char *p_method, const std::vector<Variant> &p_args, Callable::CallError &r_error) {
	// These point into the caller's vector, which outlives the call; taking the loop variable by
	// reference is what keeps them from pointing at a temporary copy.
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	// Without arguments a null pointer goes with a count of 0.
	return p_object->callp(p_method, pointers.empty() ? nullptr : pointers.data(), int(pointers.size()), r_error);
}

TEST(NodeApi, CallsByNameFillTheDefaults) {
	Node *parent = memnew(Node);
	parent->set_name("Parent");
	Node *child = memnew(Node);
	child->set_name("Kid");
	Callable::CallError error;
	// Only the child is passed; the missing arguments come from the bound defaults, which the
	// internal mode checked below makes visible.
	node_api_call(parent, "add_child", { Variant(child) }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(child->get_parent(), parent);
	EXPECT_EQ(child->get_internal_mode(), Node::INTERNAL_MODE_DISABLED);
	child->add_to_group("kept", true);
	child->add_to_group("passing");

	// duplicate() without flags copies groups (15 includes them); find_children() finds by
	// pattern, recursively, owned or not.
	Node *copy = Object::down_cast<Node>(node_api_call(child, "duplicate", {}, error).get_validated_object());
	ASSERT_NE(copy, nullptr);
	EXPECT_TRUE(copy->is_in_group("kept"));
	// A copy has no parent, so nothing else would delete it.
	memdelete(copy);
	// "K*" matches Kid in this call and in the next; the only thing that changes in between is
	// Kid's owner, which takes the count from 0 to 1.
	const Array found = node_api_call(parent, "find_children", { Variant("K*") }, error);
	EXPECT_EQ(found.size(), 0) << "only owned nodes are found by default";
	child->set_owner(parent);
	EXPECT_EQ(Array(node_api_call(parent, "find_children", { Variant("K*") }, error)).size(), 1);

	const Array orphans = node_api_call(parent, "get_orphan_node_ids", {}, error);
	EXPECT_TRUE(orphans.is_empty());
	// Even an empty result carries its element type, so a script receives a typed array of
	// integers.
	EXPECT_EQ(orphans.get_typed_builtin(), uint32_t(Variant::INT));
	EXPECT_FALSE(bool(node_api_call(parent, "is_part_of_edited_scene", {}, error)));

	// Nil for the owner reaches set_owner as null.
	node_api_call(child, "set_owner", { Variant() }, error);
	EXPECT_EQ(child->get_owner(), nullptr);
	memdelete(parent);
}

TEST(NodeApi, VariadicMethodsCheckTheirFixedArguments) {
	Node *node = memnew(Node);
	// What expected holds depends on the error: for too few arguments it is the smallest accepted
	// count, for an invalid argument the Variant type that was wanted.
	struct Case {
		const char *method;
		std::vector<Variant> args;
		Callable::CallError::Error error;
		int argument;
		int expected;
		Variant result;
	};
	// Counts are checked before types, and types from left to right. rpc_id with 1 and 2 passes
	// its first argument as an INT and fails at argument 1, which should be a STRING_NAME; with
	// 1.0 it already fails at argument 0, as a float is not taken for an INT.
	const Case cases[] = {
		{ "rpc", {}, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS, 0, 1, Variant(int64_t(ERR_INVALID_PARAMETER)) },
		{ "rpc", { Variant(3) }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::STRING_NAME, Variant(int64_t(ERR_INVALID_PARAMETER)) },
		{ "rpc_id", { Variant(1) }, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS, 0, 2, Variant(int64_t(ERR_INVALID_PARAMETER)) },
		{ "rpc_id", { Variant(1.0), Variant("m") }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::INT, Variant(int64_t(ERR_INVALID_PARAMETER)) },
		{ "rpc_id", { Variant(1), Variant(2) }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 1, Variant::STRING_NAME, Variant(int64_t(ERR_INVALID_PARAMETER)) },
		{ "call_thread_safe", {}, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS, 0, 1, Variant() },
		{ "call_deferred_thread_group", { Variant(7) }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::STRING_NAME, Variant() },
	};
	for (const Case &c : cases) {
		Callable::CallError error;
		const Variant result = node_api_call(node, c.method, c.args, error);
		EXPECT_EQ(error.error, c.error) << c.method;
		// A call with too few arguments has no single bad argument, so the 0 in those rows is only
		// a filler and is not compared.
		if (c.error == Callable::CallError::CALL_ERROR_INVALID_ARGUMENT) {
			EXPECT_EQ(error.argument, c.argument) << c.method;
		}
		EXPECT_EQ(error.expected, c.expected) << c.method;
		// Nil converts to 0, so rows expecting Nil and rows expecting an error code go through the
		// same comparison.
		EXPECT_EQ(int64_t(result), int64_t(c.result)) << c.method;
	}
	memdelete(node);
}

} // namespace
