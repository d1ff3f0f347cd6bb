// Node: duplicating a subtree (structure, stored properties, scripts, groups and persistent
// connections, instance roots re-instantiated from their scene), replacing a node by another in
// place, and moving a node to a new parent while its owned nodes keep their owner.

#include "scene/main/node.h"

#include "core/io/resource.h"
#include "core/io/resource_loader.h"
#include "core/object/class_db.h"
#include "scene/main/instance_placeholder.h"
#include "scene/main/node_internal.h"
#include "scene/resources/packed_scene.h"

namespace {
// Whether p_node is p_root or lies below it.
bool node_dup_within(const Node *p_root, const Node *p_node) {
	// is_ancestor_of does not count a node as its own ancestor, so the root is compared
	// separately.
	return p_node == p_root || p_root->is_ancestor_of(p_node);
}

// The counterpart in p_copy of a node of p_source's subtree, found by its relative path.
Node *node_dup_counterpart(const Node *p_source, const Node *p_copy, const Node *p_node) {
	// Works from any matching pair, not only the two roots: with p_source at Root/A and p_node at
	// Root/B the path is "../B", which from the copy of A leads to the copy of B. The result is
	// null when the copy has no node at that path.
	return p_copy->get_node_or_null(p_source->get_path_to(p_node));
}
} // namespace

// ---- Duplication.

Node *Node::duplicate(int p_flags) const {
	// Runs in passes over a finished structure, since the later passes match nodes by child index
	// or by path. Scripts go before properties because properties a script declares exist on the
	// copy only once the script is set, and connections go last because they may use signals and
	// methods of those scripts. The caller owns the returned node, which has no parent.
	Node *dupe = _duplicate(p_flags);
	CHECK_NULL_V_MSG(dupe, nullptr, "Failed to duplicate node.");
	if (p_flags & DUPLICATE_SCRIPTS) {
		_duplicate_scripts(this, dupe);
	}
	_duplicate_properties(this, this, dupe, p_flags);
	if (p_flags & DUPLICATE_SIGNALS) {
		_duplicate_connections(this, dupe);
	}
	return dupe;
}

// Builds only the structure: node, scene data, name, groups and children, recursing once per child
// that has to be copied by hand. On failure it deletes the partial copy and returns null, and each
// caller up the recursion does the same, so no half-built tree gets out.
Node *Node::_duplicate(int p_flags) const {
	Node *node = nullptr;
	bool instantiated = false;

	// Tested first, so a placeholder stays a placeholder with the same path and its scene is not
	// loaded here.
	if (const InstancePlaceholder *placeholder = Object::down_cast<InstancePlaceholder>(this)) {
		InstancePlaceholder *copy = memnew(InstancePlaceholder);
		copy->set_instance_path(placeholder->get_instance_path());
		node = copy;
	} else if ((p_flags & DUPLICATE_USE_INSTANTIATION) && !data.scene_file_path.is_empty()) {
		Ref<PackedScene> res = ResourceLoader::load(data.scene_file_path, String(), ResourceLoader::CACHE_MODE_REUSE);
		CHECK_FAIL_V(res.is_null(), nullptr);
		node = res->instantiate(PackedScene::GEN_EDIT_STATE_DISABLED);
		CHECK_NULL_V(node, nullptr);
		node->data.load_as_placeholder = data.load_as_placeholder;
		instantiated = true;
	} else {
		// Only the class is created here; the script is set later by _duplicate_scripts.
		Object *obj = ClassDB::instantiate(StringName(get_class()));
		CHECK_NULL_V(obj, nullptr);
		node = Object::down_cast<Node>(obj);
		// The object has no other holder, so it must be deleted before the check below returns.
		if (!node) {
			memdelete(obj);
		}
		CHECK_NULL_V(node, nullptr);
	}

	// Also applies when the node was built from its class alone, so the copy still names the scene
	// its source came from.
	if (!data.scene_file_path.is_empty()) {
		node->data.scene_file_path = data.scene_file_path;
		node->data.editable_instance = data.editable_instance;
	}

	// The nodes below this one that are not part of the re-instantiated scene but sit under one of
	// its nodes (rather than directly under this node or under their own owner).
	Vector<const Node *> hidden_roots;
	// Walks the source breadth first to sort its descendants. Those owned by this node or by a
	// nested instance root came with the instantiated scene; the others found below the top level
	// are remembered as hidden roots. A hidden root is not visited further, because its own
	// _duplicate call copies what lies under it.
	if (instantiated) {
		Vector<const Node *> instance_roots;
		instance_roots.push_back(this);
		Vector<const Node *> hierarchy;
		List<const Node *> to_visit;
		to_visit.push_back(this);
		while (!to_visit.is_empty()) {
			const Node *current = to_visit.front()->get();
			to_visit.pop_front();
			const int count = current->get_child_count();
			for (int i = 0; i < count; i++) {
				const Node *child = current->get_child(i);
				if (instance_roots.has(child->data.owner)) {
					hierarchy.push_back(child);
					// A nested instance owns the nodes of its own scene, so it must join the roots
					// before its children are visited.
					if (!child->data.scene_file_path.is_empty()) {
						instance_roots.push_back(child);
					}
					to_visit.push_back(child);
				} else if (current != this && child->data.owner != current) {
					hidden_roots.push_back(child);
				}
			}
		}
		// Nodes made by instantiate() do not pass through _duplicate, so the editable flag of
		// nested instances has to be carried over separately.
		for (const Node *n : hierarchy) {
			if (n->data.scene_file_path.is_empty()) {
				continue;
			}
			Node *duplicated_node = node->get_node_or_null(get_path_to(n));
			CHECK_CONTINUE(!duplicated_node);
			duplicated_node->data.editable_instance = n->data.editable_instance;
		}
	}

	// Names are set before the node is added to its parent, because the later passes find
	// counterparts by name path.
	if (!String(data.name).is_empty()) {
		node->set_name(data.name);
	}

	if (p_flags & DUPLICATE_GROUPS) {
		List<GroupInfo> groups;
		list_groups(&groups);
		for (const GroupInfo &group : groups) {
			node->add_to_group(group.name, group.persistent);
		}
	}

	const int count = get_child_count();
	for (int i = 0; i < count; i++) {
		const Node *child = get_child(i);
		// Without this skip, each child that came with the scene would appear twice.
		if (instantiated && child->data.owner == this) {
			continue; // Made again by the instantiation.
		}
		Node *child_copy = child->_duplicate(p_flags);
		if (!child_copy) {
			memdelete(node);
			return nullptr;
		}
		node->add_child(child_copy);
		// add_child appends, so the copy is moved back to its source index. If the scene made A
		// and B and the source order is A, X, B, adding X gives A, B, X; i is 1, below the last
		// index 2, so X moves to 1. Going through the children in ascending order keeps earlier
		// positions right.
		if (i < node->get_child_count() - 1) {
			node->move_child(child_copy, i);
		}
	}

	for (const Node *hidden : hidden_roots) {
		// The parent was made by the instantiation, so it is looked up by path; the scene may no
		// longer contain it, and then the whole duplication fails.
		Node *parent = node->get_node_or_null(get_path_to(hidden->data.parent));
		if (!parent) {
			memdelete(node);
			CHECK_NULL_V(parent, nullptr);
		}
		Node *hidden_copy = hidden->_duplicate(p_flags);
		if (!hidden_copy) {
			memdelete(node);
			return nullptr;
		}
		parent->add_child(hidden_copy);
		const int position = hidden->get_index();
		if (position < parent->get_child_count() - 1) {
			parent->move_child(hidden_copy, position);
		}
	}
	return node;
}

// Walks source and copy in step, pairing children by index, so both trees must have the same child
// order.
void Node::_duplicate_scripts(const Node *p_source, Node *p_copy) const {
	bool valid = false;
	const Variant script = p_source->get(SCENE_NAME("script"), &valid);
	if (valid) {
		p_copy->set(SCENE_NAME("script"), script);
	}
	const int count = p_source->get_child_count();
	for (int i = 0; i < count; i++) {
		Node *copy_child = i < p_copy->get_child_count() ? p_copy->get_child(i) : nullptr;
		CHECK_NULL_MSG(copy_child, "Child node disappeared while duplicating.");
		_duplicate_scripts(p_source->get_child(i), copy_child);
	}
}

// p_source and p_copy move down together while p_root stays at the top of the duplicated subtree,
// so that references to any node inside it can be recognised from every level.
void Node::_duplicate_properties(const Node *p_root, const Node *p_source, Node *p_copy, int p_flags) const {
	List<PropertyInfo> properties;
	p_source->get_property_list(&properties);
	for (const PropertyInfo &E : properties) {
		// Properties that are not stored with a scene are copied only on request.
		if (!(p_flags & DUPLICATE_INTERNAL_STATE) && !(E.usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		// The script has its own pass under DUPLICATE_SCRIPTS; copying it here would bypass that
		// flag.
		if (E.name == SCENE_NAME("script")) {
			continue;
		}
		Variant value = p_source->get(E.name);
		// Arrays and dictionaries are shared by reference, so without a deep copy a change in one
		// node would show in the other.
		if (value.get_type() != Variant::OBJECT) {
			value = value.duplicate(true);
		}
		if (E.usage & PROPERTY_USAGE_ALWAYS_DUPLICATE) {
			// A value that is not a resource, null included, leaves the copy's property as it is.
			if (const Resource *res = Object::down_cast<Resource>(value.get_validated_object())) {
				p_copy->set(E.name, res->duplicate());
			}
		} else if (value.get_type() == Variant::OBJECT) {
			const Node *referenced = Object::down_cast<Node>(value.get_validated_object());
			// A reference into the subtree is redirected to the matching node of the copy; other
			// objects, such as resources or outside nodes, stay shared with the source.
			if (referenced && node_dup_within(p_root, referenced)) {
				p_copy->set(E.name, node_dup_counterpart(p_source, p_copy, referenced));
			} else {
				p_copy->set(E.name, value);
			}
		} else if (value.get_type() == Variant::ARRAY && Array(value).get_typed_builtin() == Variant::OBJECT && !Array(value).is_empty()) {
			// This shares storage with value, which is already a private copy, so replacing
			// elements does not touch the source's array.
			Array array = value;
			for (int i = 0; i < array.size(); i++) {
				const Node *referenced = Object::down_cast<Node>(array[i].get_validated_object());
				if (referenced && node_dup_within(p_root, referenced)) {
					array[i] = node_dup_counterpart(p_source, p_copy, referenced);
				}
			}
			p_copy->set(E.name, array);
		} else {
			p_copy->set(E.name, value);
		}
	}

	const int count = p_source->get_child_count();
	for (int i = 0; i < count; i++) {
		Node *copy_child = i < p_copy->get_child_count() ? p_copy->get_child(i) : nullptr;
		CHECK_NULL_MSG(copy_child, "Child node disappeared while duplicating.");
		_duplicate_properties(p_root, p_source->get_child(i), copy_child, p_flags);
	}
}

// Visits the source nodes as emitters and repeats their persistent connections between the
// matching nodes of the copy.
void Node::_duplicate_connections(const Node *p_source, Node *p_copy) const {
	if (!node_dup_within(p_source, this)) {
		return;
	}
	List<const Node *> to_visit;
	to_visit.push_back(this);
	while (!to_visit.is_empty()) {
		const Node *n = to_visit.front()->get();
		to_visit.pop_front();

		List<Connection> connections;
		n->get_all_signal_connections(&connections);
		for (const Connection &E : connections) {
			if (!(E.flags & CONNECT_PERSIST)) {
				continue;
			}
			Node *copy_n = p_copy->get_node(p_source->get_path_to(n));
			Node *target = Object::down_cast<Node>(E.callable.get_object());
			if (!target) {
				continue;
			}
			const NodePath target_path = p_source->get_path_to(target);
			if (target_path.is_empty()) {
				continue;
			}
			// A target outside the copied subtree keeps receiving from the copy.
			Node *copy_target = p_copy->get_node_or_null(target_path);
			// The copy has no parent yet, so a path that climbs out of it, such as "../Hud", finds
			// nothing.
			if (!copy_target) {
				copy_target = target;
			}
			const StringName method = E.callable.get_method();
			const StringName signal = E.signal.get_name();
			// A callable without a method name cannot be rebuilt from an object and a method.
			if (!copy_n || method == StringName()) {
				continue;
			}
			Callable copy_callable(copy_target, method);
			// An instantiated scene restores its own connections, so this one may already exist.
			if (copy_n->is_connected(signal, copy_callable)) {
				continue;
			}
			// The same shape as the source: its bound arguments, then its unbind wrapper.
			const Array binds = E.callable.get_bound_arguments();
			if (!binds.is_empty()) {
				copy_callable = copy_callable.bindv(binds);
			}
			const int unbinds = E.callable.get_unbound_arguments_count();
			if (unbinds > 0) {
				copy_callable = copy_callable.unbind(unbinds);
			}
			copy_n->connect(signal, copy_callable, E.flags);
		}

		// Internal children are included because they can emit persistent signals too.
		const int count = n->get_child_count(true);
		for (int i = 0; i < count; i++) {
			to_visit.push_back(n->get_child(i, true));
		}
	}
}

// ---- Properties stored with a scene.

void Node::get_storage_property_names(HashSet<StringName> &r_names) const {
	List<PropertyInfo> properties;
	get_property_list(&properties);
	for (const PropertyInfo &E : properties) {
		if (E.usage & PROPERTY_USAGE_STORAGE) {
			// Adds to whatever the set already holds, so names can be gathered from several nodes.
			r_names.insert(E.name);
		}
	}
}

// ---- Replacement.

void Node::_collect_owned_by(const Node *p_owner, Node *p_node, List<Node *> &r_owned) {
	// Tests p_node itself and then its whole subtree, internal children included, and goes on
	// below nodes with a different owner.
	if (p_node->data.owner == p_owner) {
		r_owned.push_back(p_node);
	}
	const int count = p_node->get_child_count(true);
	for (int i = 0; i < count; i++) {
		_collect_owned_by(p_owner, p_node->get_child(i, true), r_owned);
	}
}

void Node::_replace_connections_target(Node *p_new_target) {
	List<Connection> connections;
	get_incoming_connections(&connections);
	for (const Connection &E : connections) {
		if (!(E.flags & CONNECT_PERSIST)) {
			continue;
		}
		Object *source = E.signal.get_object();
		const StringName signal = E.signal.get_name();
		const StringName method = E.callable.get_method();
		// Disconnected before the method is checked, so a connection whose method the new node
		// lacks is dropped, not left on the old node.
		source->disconnect(signal, Callable(this, method));
		ScriptInstance *script = p_new_target->get_script_instance();
		// A new target without a script passes even when it lacks the method; only a scripted one
		// is refused.
		const bool valid = p_new_target->has_method(method) || !script || script->has_method(method);
		CHECK_CONTINUE_MSG(!valid, vformat("Attempt to connect signal '%s.%s' to nonexistent method '%s.%s'.", source->get_class(), signal, get_class(), method));
		source->connect(signal, Callable(p_new_target, method), E.flags);
	}
}

// Ownership is recorded first, then the nodes are moved, then owners are set again, since an owner
// has to be an ancestor of what it owns. This node is not deleted: it ends up without a parent and
// still belongs to the caller.
void Node::replace_by(Node *p_node, bool p_keep_groups) {
	NODE_CHECK_REQUIRED(p_node, "node");
	// The replacement must be free to take this node's place, so one that already has a parent is
	// refused.
	CHECK_FAIL(p_node->data.parent);
	// Replacing a node by itself would hand its children to itself for ever.
	CHECK_FAIL(p_node == this);

	// A separate list is needed because the owner changes below alter data.owned_nodes.
	List<Node *> owned;
	for (Node *n : data.owned_nodes) {
		owned.push_back(n);
	}
	List<Node *> owned_by_owner;
	Node *owner = data.owner;

	if (p_keep_groups) {
		List<GroupInfo> groups;
		list_groups(&groups);
		for (const GroupInfo &group : groups) {
			p_node->add_to_group(group.name, group.persistent);
		}
	}

	_replace_connections_target(p_node);

	if (data.owner) {
		const int count = get_child_count(true);
		for (int i = 0; i < count; i++) {
			// Gathered while the children are still in place, since they leave this subtree below.
			_collect_owned_by(data.owner, get_child(i, true), owned_by_owner);
		}
		_clean_up_owner();
	}

	Node *parent = data.parent;
	// Read before remove_child, after which the position is lost.
	const int index_in_parent = get_index();
	if (parent) {
		parent->remove_child(this);
		parent->add_child(p_node);
		parent->move_child(p_node, index_in_parent);
	}

	// Listeners see the new node already in the parent while the children are still under this
	// one.
	emit_signal(SCENE_NAME("replacing_by"), p_node);

	// External children move over; internal ones stay with this node.
	while (get_child_count() > 0) {
		// Taking the first child each time shortens the list until it is empty and keeps the
		// order.
		Node *child = get_child(0);
		// Saved before the child is detached and its owner cleared; a child owned by this node
		// goes to the replacement.
		Node *child_owner = child->data.owner;
		remove_child(child);
		if (child->data.owner) {
			child->_clean_up_owner();
		}
		p_node->add_child(child);
		if (child_owner) {
			child->set_owner(child_owner == this ? p_node : child_owner);
		}
	}

	Node *new_owner = owner == this ? p_node : owner;
	p_node->set_owner(new_owner);

	// Covers the deeper descendants; direct children were already given their owner in the loop
	// above.
	for (Node *n : owned) {
		if (n->data.owner != p_node) {
			n->set_owner(p_node);
		}
	}
	for (Node *n : owned_by_owner) {
		if (n->data.owner != new_owner) {
			n->set_owner(new_owner);
		}
	}
	p_node->set_scene_file_path(data.scene_file_path);
}

// ---- Reparenting.

void Node::reparent(Node *p_parent, bool p_keep_global_transform) {
	(void)p_keep_global_transform; // Kept by the overrides of classes with a global transform.
	NODE_CHECK_REQUIRED(p_parent, "parent");
	CHECK_NULL_MSG(data.parent, "Node needs a parent to be reparented.");
	CHECK_FAIL_MSG(p_parent == this, vformat("Can't reparent '%s' to itself.", get_name()));
	if (p_parent == data.parent) {
		return;
	}

	List<Node *> keep_owned;
	Node *owner = data.owner;
	// Owners can be kept only if the owner is still above the node after the move, so the new
	// parent must be the owner or lie below it.
	if (owner && (owner == p_parent || owner->is_ancestor_of(p_parent))) {
		keep_owned.push_back(this);
		LocalVector<Node *> stack;
		stack.push_back(this);
		while (!stack.is_empty()) {
			Node *n = stack[stack.size() - 1];
			stack.resize(stack.size() - 1);
			const int count = n->get_child_count();
			for (int i = 0; i < count; i++) {
				Node *child = n->get_child(i);
				if (child->data.owner == owner) {
					keep_owned.push_back(child);
				}
				// Pushed whatever its owner, because nodes with the kept owner can sit beneath one
				// that has another.
				stack.push_back(child);
			}
		}
	}

	data.parent->remove_child(this);
	p_parent->add_child(this);

	// Must wait for add_child, since only then is the owner an ancestor again. Nodes owned by this
	// node or by something below it need no help, as they move along with their owner.
	for (Node *n : keep_owned) {
		n->set_owner(owner);
	}
}
