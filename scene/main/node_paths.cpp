// Node's paths and lookups: resolving a NodePath (relative, absolute, "..", "." and "%" unique
// names), a node's own absolute path and the relative path between two nodes, searches by name
// pattern, and the tree-order comparison that sorts group members and process lists.

#include "core/object/script_language.h"
#include "core/templates/hash_set.h"
#include "scene/main/node.h"
#include "scene/main/node_internal.h"
#include "scene/main/scene_tree.h"

// Walks parent links, child maps and unique-name tables to turn paths into nodes and nodes into
// paths. get_node_or_null steps through a path name by name, and get_node adds an error message
// built with _describe_node. get_path and get_path_to go the other way, collecting names from the
// bottom up. Ancestor searches climb through data.parent, while pattern searches go down
// depth-first. is_greater_than depends on data.depth and a shared tree, so it refuses nodes that
// lack either.
Node *Node::get_node_or_null(const NodePath &p_path) const {
	if (p_path.is_empty()) {
		return nullptr;
	}
	CHECK_FAIL_V_MSG(!data.tree && p_path.is_absolute(), nullptr, "Can't use get_node() with absolute paths from outside the active scene tree.");

	Node *current = nullptr;
	Node *root = nullptr;
	if (!p_path.is_absolute()) {
		current = const_cast<Node *>(this);
	} else {
		root = const_cast<Node *>(this);
		while (root->data.parent) {
			root = root->data.parent;
		}
	}

	const StringName dot = SCENE_NAME(".");
	const StringName dot_dot = SCENE_NAME("..");
	for (int i = 0; i < p_path.get_name_count(); i++) {
		const StringName name = p_path.get_name(i);
		if (name == dot) {
			continue;
		}
		if (name == dot_dot) {
			// An absolute path has no current node until the root's name is met, so a leading ".."
			// fails here, just as ".." does at the topmost node.
			if (!current || !current->data.parent) {
				return nullptr;
			}
			current = current->data.parent;
			continue;
		}
		if (!current) {
			// For "/root/Main", "root" makes the topmost node current, and "Main" is then looked
			// up among its children.
			if (name == root->get_name()) {
				current = root;
			}
			continue;
		}
		const String text = name;
		if (!text.is_empty() && text[0] == '%') {
			// The key keeps its "%". The current node's own table is asked first and the table of
			// its owner second, so the same "%Name" can resolve from the owner and from the nodes
			// it owns.
			Node **found = current->data.unique_name_table.getptr(name);
			if (!found && current->data.owner) {
				found = current->data.owner->data.unique_name_table.getptr(name);
			}
			if (!found) {
				return nullptr;
			}
			current = *found;
			continue;
		}
		Node *const *child = current->data.children.getptr(name);
		if (!child) {
			return nullptr;
		}
		current = *child;
	}
	return current;
}

Node *Node::get_node(const NodePath &p_path) const {
	Node *node = get_node_or_null(p_path);
	if (ZN_ERR_UNLIKELY(!node)) {
		const String description = _describe_node(false);
		if (p_path.is_absolute()) {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed. Returning: nullptr", vformat("Node not found: \"%s\" (absolute path attempted from \"%s\").", p_path, description));
		} else {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed. Returning: nullptr", vformat("Node not found: \"%s\" (relative to \"%s\").", p_path, description));
		}
	}
	return node;
}

// Inside a tree the full path identifies the node; outside, where get_path would fail, the name is
// used, or the class if the name is empty.
String Node::_describe_node(bool p_with_tree_status) const {
	if (data.tree) {
		return String(get_path());
	}
	String text = data.name.is_empty() ? get_class() : String(data.name);
	if (p_with_tree_status) {
		text += " (not inside tree)";
	}
	return text;
}

// Built on the first request and then served from data.cached_path, so whatever changes the name
// or parent of this node or of an ancestor must drop the cache.
NodePath Node::get_path() const {
	CHECK_FAIL_V_MSG(!is_inside_tree(), NodePath(), "Cannot get path of node as it is not in a scene tree.");
	if (data.cached_path) {
		return *data.cached_path;
	}
	Vector<StringName> path;
	path.resize(data.depth);
	StringName *names = path.ptrw();
	const Node *node = this;
	// Filled from the end, because the walk goes upwards. data.depth counts the root as 1: for
	// /root/Main/Player it is 3, and names[2], names[1] and names[0] are written in that order.
	int index = data.depth - 1;
	while (node && index >= 0) {
		names[index--] = node->get_name();
		node = node->data.parent;
	}
	data.cached_path = memnew(NodePath(path, true));
	return *data.cached_path;
}

// Finds the nearest common ancestor, collects the steps in reverse and flips them at the end. From
// /root/A/B to /root/C/D the list is D, C, "..", "..", which gives "../../C/D".
NodePath Node::get_path_to(const Node *p_node, bool p_use_unique_path) const {
	NODE_CHECK_REQUIRED_V(p_node, "node", NodePath());
	if (p_node == this) {
		return NodePath(".");
	}
	HashSet<const Node *> visited;
	for (const Node *n = this; n; n = n->data.parent) {
		visited.insert(n);
	}
	const Node *common_parent = p_node;
	while (common_parent && !visited.has(common_parent)) {
		common_parent = common_parent->data.parent;
	}
	CHECK_NULL_V_MSG(common_parent, NodePath(), vformat("No path can be resolved between the nodes %s and %s as they share no common ancestor.", _describe_node(true), p_node->_describe_node(true)));

	Vector<StringName> path;
	const StringName up = SCENE_NAME("..");
	if (!p_use_unique_path) {
		for (const Node *n = p_node; n != common_parent; n = n->data.parent) {
			path.push_back(n->get_name());
		}
		for (const Node *n = this; n != common_parent; n = n->data.parent) {
			path.push_back(up);
		}
	} else {
		bool is_unique = false;
		for (const Node *n = p_node; n != common_parent; n = n->data.parent) {
			// A unique node on the target's side with the same owner as this node can be reached
			// directly by "%" lookup, so the climb ends here and no ".." steps are added.
			if (n->data.unique_name_in_owner && n->data.owner == data.owner) {
				path.push_back("%" + String(n->get_name()));
				is_unique = true;
				break;
			}
			path.push_back(n->get_name());
		}
		if (!is_unique) {
			StringName unique_name;
			int steps = 0;
			for (const Node *n = this; n != common_parent; n = n->data.parent) {
				// Otherwise the path can start at a unique node on this side. The last one met,
				// nearest the common ancestor, wins, and steps restarts to count only the climb
				// from there. If U is that node, one level below the common ancestor, the result
				// is "%U/../D".
				if (n->data.unique_name_in_owner && n->data.owner == data.owner) {
					unique_name = n->get_name();
					steps = 0;
				}
				steps++;
			}
			for (int i = 0; i < steps; i++) {
				path.push_back(up);
			}
			if (!unique_name.is_empty()) {
				path.push_back("%" + String(unique_name));
			}
		}
	}
	path.reverse();
	return NodePath(path, false);
}

// Tests each child before its descendants, and finishes one child's subtree before the next
// sibling. With p_owned set, a child without an owner is skipped along with everything below it.
static Node *node_find_child(const Node *p_node, const String &p_pattern, bool p_recursive, bool p_owned) {
	const int count = p_node->get_child_count(true);
	for (int i = 0; i < count; i++) {
		Node *child = p_node->get_child(i, true);
		if (p_owned && !child->get_owner()) {
			continue;
		}
		if (String(child->get_name()).match(p_pattern)) {
			return child;
		}
		if (p_recursive) {
			if (Node *found = node_find_child(child, p_pattern, true, p_owned)) {
				return found;
			}
		}
	}
	return nullptr;
}

Node *Node::find_child(const String &p_pattern, bool p_recursive, bool p_owned) const {
	CHECK_FAIL_V(p_pattern.is_empty(), nullptr);
	return node_find_child(this, p_pattern, p_recursive, p_owned);
}

// Climbs from the attached script through its base scripts, so a base type matches too. p_type may
// be a script path or a global class name; scripts without a path can't match, but their bases
// still can.
static bool node_matches_script_type(const Node *p_node, const String &p_type) {
	ScriptInstance *instance = p_node->get_script_instance();
	if (!instance) {
		return false;
	}
	for (Ref<Script> script = instance->get_script(); script.is_valid(); script = script->get_base_script()) {
		const String path = script->get_path();
		if (path.is_empty()) {
			continue;
		}
		if (p_type == path) {
			return true;
		}
		if (ScriptServer::is_global_class(p_type) && ScriptServer::get_global_class_path(p_type) == path) {
			return true;
		}
	}
	return false;
}

// An empty pattern or type filters nothing. A match does not end the descent, so matches nested
// below other matches are collected as well, parents first.
static void node_find_children(const Node *p_node, const String &p_pattern, const String &p_type, bool p_recursive, bool p_owned, TypedArray<Node> &r_found) {
	const int count = p_node->get_child_count(true);
	for (int i = 0; i < count; i++) {
		Node *child = p_node->get_child(i, true);
		if (p_owned && !child->get_owner()) {
			continue;
		}
		if (p_pattern.is_empty() || String(child->get_name()).match(p_pattern)) {
			if (p_type.is_empty() || child->is_class(p_type) || node_matches_script_type(child, p_type)) {
				r_found.push_back(child);
			}
		}
		if (p_recursive) {
			node_find_children(child, p_pattern, p_type, true, p_owned, r_found);
		}
	}
}

TypedArray<Node> Node::find_children(const String &p_pattern, const String &p_type, bool p_recursive, bool p_owned) const {
	TypedArray<Node> found;
	CHECK_FAIL_V(p_pattern.is_empty() && p_type.is_empty(), found);
	node_find_children(this, p_pattern, p_type, p_recursive, p_owned, found);
	return found;
}

Node *Node::find_parent(const String &p_pattern) const {
	for (Node *p = data.parent; p; p = p->data.parent) {
		if (String(p->get_name()).match(p_pattern)) {
			return p;
		}
	}
	return nullptr;
}

// Either node may itself be the answer when it is an ancestor of the other. The result is null
// when the two share no root, or when p_node is null.
Node *Node::find_common_ancestor(const Node *p_node) const {
	if (p_node == this) {
		return const_cast<Node *>(this);
	}
	HashSet<const Node *> visited;
	for (const Node *n = this; n; n = n->data.parent) {
		visited.insert(n);
	}
	for (const Node *n = p_node; n; n = n->data.parent) {
		if (visited.has(n)) {
			return const_cast<Node *>(n);
		}
	}
	return nullptr;
}

// Climbs from p_node, so the cost follows its depth and not the size of this subtree. A node is
// not its own ancestor.
bool Node::is_ancestor_of(const Node *p_node) const {
	NODE_CHECK_REQUIRED_V(p_node, "node", false);
	for (const Node *p = p_node->data.parent; p; p = p->data.parent) {
		if (p == this) {
			return true;
		}
	}
	return false;
}

bool Node::is_greater_than(const Node *p_node) const {
	NODE_CHECK_REQUIRED_V(p_node, "node", false);
	CHECK_FAIL_V(!data.tree, false);
	CHECK_FAIL_V(p_node->data.tree != data.tree, false);
	CHECK_FAIL_V(data.depth < 0, false);
	CHECK_FAIL_V(p_node->data.depth < 0, false);

	const bool deeper = data.depth > p_node->data.depth;
	const Node *a = this;
	const Node *b = p_node;
	if (deeper) {
		// Level the depths first, so that the two climbs below can run in step. Reaching p_node
		// itself means this node lies under it, and a descendant sorts after its ancestor.
		while (a->data.depth > b->data.depth) {
			a = a->data.parent;
		}
		if (a == b) {
			return true;
		}
	} else {
		while (b->data.depth > a->data.depth) {
			b = b->data.parent;
		}
		if (a == b) {
			return false;
		}
	}
	// Both are now distinct nodes at equal depth in one tree, so their parents meet at the root at
	// the latest. The sibling indexes there decide: if this node is under child 0 and p_node under
	// child 1, the result is false.
	while (a->data.parent != b->data.parent) {
		a = a->data.parent;
		b = b->data.parent;
	}
	return a->get_index(true) > b->get_index(true);
}
