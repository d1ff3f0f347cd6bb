// Node's children and names: attaching, removing and moving children, the three sections of the
// tree order (front-internal, external, back-internal) kept in a lazily rebuilt cache, the two
// naming schemes for clashing child names, renaming, and the owner's table of unique names.

#include "core/config/project_settings.h"
#include "core/os/thread.h"
#include "core/templates/sort_array.h"
#include "scene/main/node.h"
#include "scene/main/node_internal.h"
#include "scene/main/scene_tree.h"

// Keeps a node's children in two forms: a table keyed by name, which is the authority, and an
// array in tree order that is rebuilt when marked stale. Attaching first settles a name no sibling
// holds, then links the child and enters it into the tree; removal runs the exit pass before
// unlinking. Each child's section_index counts within its own section. Adding, removing and moving
// are refused while data.blocked is above zero and, inside the tree, off the main thread. Renaming
// must keep the parent's table and the owner's unique-name table in step.
void Node::add_child(Node *p_child, bool p_force_readable_name, InternalMode p_internal) {
	CHECK_FAIL_MSG(data.tree && !Thread::is_main_thread(), "Adding children to a node inside the SceneTree is only allowed from the main thread. Use call_deferred(\"add_child\",node).");
	NODE_CHECK_REQUIRED(p_child, "child");
	CHECK_FAIL_MSG(p_child == this, vformat("Can't add child '%s' to itself.", p_child->get_name()));
	CHECK_FAIL_MSG(p_child->data.parent, vformat("Can't add child '%s' to '%s', already has a parent '%s'.", p_child->get_name(), get_name(), p_child->data.parent->get_name()));
	CHECK_FAIL_MSG(data.blocked > 0, "Parent node is busy setting up children, `add_child()` failed. Consider using `add_child.call_deferred(child)` instead.");
	// A parentless node that is an ancestor of this one is the root of this node's own detached
	// subtree: attaching it would close a cycle.
	CHECK_FAIL_MSG(p_child->is_ancestor_of(this), vformat("Can't add child '%s' to '%s', as it is an ancestor of it.", p_child->get_name(), get_name()));

	_validate_child_name(p_child, p_force_readable_name);
	_attach_child(p_child, p_child->data.name, p_internal);
}

// Links the child without any check, so the caller guarantees that p_name is free here and that
// the child has no parent.
void Node::_attach_child(Node *p_child, const StringName &p_name, InternalMode p_internal) {
	p_child->data.name = p_name;
	data.children.insert(p_name, p_child);

	p_child->data.internal_mode = p_internal;
	// While the cache is stale a counter may be too high, and that is enough: with indexes 0, 1, 2
	// and the middle child removed, a new one gets 3, still sorts last, and the rebuild renumbers
	// to 0, 1, 2.
	switch (p_internal) {
		case INTERNAL_MODE_FRONT:
			p_child->data.section_index = data.internal_children_front_count_cache++;
			break;
		case INTERNAL_MODE_BACK:
			p_child->data.section_index = data.internal_children_back_count_cache++;
			break;
		case INTERNAL_MODE_DISABLED:
			p_child->data.section_index = data.external_children_count++;
			break;
	}
	p_child->data.parent = this;

	// Appending to the cache is right only if nothing sorts after the child. With two external
	// children and one back-internal, a new external belongs at 2, before the last, so the cache
	// is marked stale instead.
	bool at_end = false;
	switch (p_internal) {
		case INTERNAL_MODE_DISABLED:
			at_end = data.internal_children_back_count_cache == 0;
			break;
		case INTERNAL_MODE_FRONT:
			at_end = data.external_children_count == 0 && data.internal_children_back_count_cache == 0;
			break;
		case INTERNAL_MODE_BACK:
			at_end = true;
			break;
	}
	if (!data.children_cache_stale && at_end) {
		data.children_cache.push_back(p_child);
	} else {
		data.children_cache_stale = true;
	}

	// PARENTED comes before the child enters the tree, and the parent hears of the new order only
	// after both.
	p_child->notification(NOTIFICATION_PARENTED);
	if (data.tree) {
		p_child->_assign_tree(data.tree);
	}
	_child_added(p_child);
	notification(NOTIFICATION_CHILD_ORDER_CHANGED);
	emit_signal(SCENE_NAME("child_order_changed"));
}

// Two schemes: a readable serial name, or one generated from the class and a shared counter. The
// second replaces an empty or taken name entirely, while a free name is left as it is.
void Node::_validate_child_name(Node *p_child, bool p_force_readable_name) {
	if (p_force_readable_name) {
		p_child->data.name = _make_serial_child_name(p_child, p_child->data.name);
		return;
	}
	if (!p_child->data.name.is_empty()) {
		Node *const *existing = data.children.getptr(p_child->data.name);
		if (!existing || *existing == p_child) {
			return;
		}
	}
	// A generated name: "@" class "@" counter. Names that passed set_name never hold "@", but a
	// name stored directly may: take the next counter value while a sibling holds the text.
	const String class_name = p_child->get_class();
	while (true) {
		uint32_t count = node_hrcr_count.load(std::memory_order_relaxed);
		bool incremented = false;
		// Stops at 0 and at the largest uint32_t value, so the counter does not wrap around and
		// hand out old numbers again.
		while (count != 0 && count + 1 != 0) {
			// A failed exchange reloads count, so the loop retries with the value another thread
			// left. Relaxed order is enough because only the number's uniqueness matters.
			if (node_hrcr_count.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
				incremented = true;
				break;
			}
		}
		CHECK_FAIL(!incremented);
		// A successful exchange leaves count at the old value: a counter of 5 becomes 6 and gives
		// "@Node@6".
		const StringName generated = "@" + class_name + "@" + itos(count + 1);
		Node *const *existing = data.children.getptr(generated);
		if (!existing || *existing == p_child) {
			p_child->data.name = generated;
			return;
		}
	}
}

// Adds one to a decimal number kept as text, so it is not bound to an integer's range and leading
// zeros survive: "19" gives "20", "009" gives "010", and "99" runs off the front to give "100".
String Node::_increment_digit_string(const String &p_digits) {
	String result = p_digits;
	for (int i = result.length() - 1; i >= 0; i--) {
		if (result[i] == '9') {
			result.set(i, '0');
		} else {
			result.set(i, result[i] + 1);
			return result;
		}
	}
	return "1" + result;
}

static String node_name_separator() {
	const int style = int(GLOBAL_GET("editor/naming/node_name_num_separator"));
	switch (style) {
		case 0:
			return String();
		case 2:
			return "_";
		case 3:
			return "-";
		// Covers 1, Space, and any value outside the list.
		default:
			return " ";
	}
}

// Returns the name itself if free, otherwise counts up from it until no other child has the
// result. An entry that is p_child itself counts as free, so a child can keep its name.
StringName Node::_make_serial_child_name(const Node *p_child, const StringName &p_name) const {
	StringName name = p_name;
	if (name.is_empty()) {
		name = p_child->get_class();
	}
	auto is_free = [&](const StringName &p_candidate) {
		Node *const *existing = data.children.getptr(p_candidate);
		return !existing || *existing == p_child;
	};
	if (is_free(name)) {
		return name;
	}

	const String text = name;
	int digit_start = text.length();
	while (digit_start > 0 && text[digit_start - 1] >= '0' && text[digit_start - 1] <= '9') {
		digit_start--;
	}
	String digits = text.substr(digit_start);
	const String separator = ProjectSettings::get_singleton() ? node_name_separator() : String();
	// Can go below zero: "7" with a one-character separator gives 1 - 1 - 1 = -1, and the whole
	// text is then taken as the base.
	const int base_end = text.length() - separator.length() - digits.length();
	String base;
	// Trailing digits count as a serial number only behind the separator. With a space, "Enemy 2"
	// splits into "Enemy " and "2" and goes on to "Enemy 3", while "Enemy2" stays whole and
	// becomes "Enemy2 2".
	if (!digits.is_empty() && base_end >= 0 && text.substr(base_end, separator.length()) == separator) {
		base = text.substr(0, digit_start);
	} else {
		digits = String();
		base = text;
	}
	while (true) {
		const StringName attempt = base + digits;
		if (is_free(attempt)) {
			return attempt;
		}
		if (digits.is_empty()) {
			// The bare name stands for the first, so numbering starts at 2.
			digits = "2";
			base += separator;
		} else {
			digits = _increment_digit_string(digits);
		}
	}
}

void Node::add_sibling(Node *p_sibling, bool p_force_readable_name) {
	CHECK_FAIL_MSG(data.tree && !Thread::is_main_thread(), "Adding a sibling to a node inside the SceneTree is only allowed from the main thread. Use call_deferred(\"add_sibling\",node).");
	NODE_CHECK_REQUIRED(p_sibling, "sibling");
	CHECK_FAIL_MSG(p_sibling == this, vformat("Can't add sibling '%s' to itself.", p_sibling->get_name()));
	CHECK_NULL(data.parent);
	CHECK_FAIL_MSG(data.parent->data.blocked > 0, "Parent node is busy setting up children, `add_sibling()` failed. Consider using `add_sibling.call_deferred(sibling)` instead.");

	// The sibling joins this node's own section, as the move below places a child only within its
	// section.
	data.parent->add_child(p_sibling, p_force_readable_name, data.internal_mode);
	// add_child returns nothing, so a refusal shows only in the parent.
	if (p_sibling->data.parent != data.parent) {
		return;
	}
	data.parent->_rebuild_children_cache();
	data.parent->_move_child(p_sibling, get_index(true) + 1);
}

// Takes a direct child out without freeing it, so the caller is left to keep or free it.
void Node::remove_child(Node *p_child) {
	CHECK_FAIL_MSG(data.tree && !Thread::is_main_thread(), "Removing children from a node inside the SceneTree is only allowed from the main thread. Use call_deferred(\"remove_child\",node).");
	NODE_CHECK_REQUIRED(p_child, "child");
	CHECK_FAIL_MSG(data.blocked > 0, "Parent node is busy adding/removing children, `remove_child()` can't be called at this time. Consider using `remove_child.call_deferred(child)` instead.");
	CHECK_FAIL(p_child->data.parent != this);

	data.blocked++;
	if (p_child->data.tree) {
		SceneTree *tree = p_child->data.tree;
		// The exit pass runs while the child is still linked and present in the table; blocked
		// refuses changes to the children until it is done.
		p_child->_exit_tree_pass();
		p_child->data.tree = nullptr;
		tree->tree_changed();
	}
	_child_removed(p_child);
	p_child->notification(NOTIFICATION_UNPARENTED);
	data.blocked--;

	data.children_cache_stale = true;
	// The table is searched by the child's current name, so a name must not change without the
	// table being re-keyed.
	const bool success = data.children.erase(p_child->data.name);
	CHECK_FAIL_MSG(!success, "Children name does not match parent name in hashtable, this is a bug.");

	p_child->data.parent = nullptr;
	p_child->data.section_index = -1;

	notification(NOTIFICATION_CHILD_ORDER_CHANGED);
	emit_signal(SCENE_NAME("child_order_changed"));

	// The child's own tree pointer is already null, so this node's is tested instead.
	if (data.tree) {
		p_child->_after_exit_tree_pass();
	}
}

// Translates an index within the child's section into one over the whole cache. With 2 front, 3
// external and 2 back children, external -1 becomes 2 and then 4, and back 1 becomes 1 + 7 - 2 =
// 6.
void Node::move_child(Node *p_child, int p_index) {
	CHECK_FAIL_MSG(data.tree && !Thread::is_main_thread(), "Moving child node positions inside the SceneTree is only allowed from the main thread. Use call_deferred(\"move_child\",child,index).");
	NODE_CHECK_REQUIRED(p_child, "child");
	CHECK_FAIL_MSG(p_child->data.parent != this, "Child is not a child of this node.");

	_rebuild_children_cache();
	switch (p_child->data.internal_mode) {
		case INTERNAL_MODE_FRONT: {
			if (p_index < 0) {
				p_index += data.internal_children_front_count_cache;
			}
			CHECK_INDEX_MSG(p_index, data.internal_children_front_count_cache, vformat("Invalid new child index: %d. Child is internal.", p_index));
			_move_child(p_child, p_index);
		} break;
		case INTERNAL_MODE_BACK: {
			if (p_index < 0) {
				p_index += data.internal_children_back_count_cache;
			}
			CHECK_INDEX_MSG(p_index, data.internal_children_back_count_cache, vformat("Invalid new child index: %d. Child is internal.", p_index));
			_move_child(p_child, p_index + int(data.children_cache.size()) - data.internal_children_back_count_cache);
		} break;
		case INTERNAL_MODE_DISABLED: {
			if (p_index < 0) {
				p_index += int(data.children_cache.size()) - data.internal_children_front_count_cache - data.internal_children_back_count_cache;
			}
			// One past the last is allowed for external children; _move_child turns it into the
			// last place.
			CHECK_INDEX_MSG(p_index, (int)data.children_cache.size() + 1 - data.internal_children_front_count_cache - data.internal_children_back_count_cache, vformat("Invalid new child index: %d.", p_index));
			_move_child(p_child, p_index + data.internal_children_front_count_cache);
		} break;
	}
}

void Node::_move_child(Node *p_child, int p_index) {
	CHECK_FAIL_MSG(data.blocked > 0, "Parent node is busy setting up children, `move_child()` failed. Consider using `move_child.call_deferred(child, index)` instead (or `popup.call_deferred()` if this is from a popup).");
	_rebuild_children_cache();

	const int size = int(data.children_cache.size());
	int section_end = 0;
	switch (p_child->data.internal_mode) {
		case INTERNAL_MODE_FRONT:
			section_end = data.internal_children_front_count_cache;
			break;
		case INTERNAL_MODE_BACK:
			section_end = size;
			break;
		case INTERNAL_MODE_DISABLED:
			section_end = size - data.internal_children_back_count_cache;
			break;
	}
	// The end of the section means after its last child, but the child is removed before it is
	// inserted, so the last place is one lower.
	if (p_index == section_end) {
		p_index--;
	}
	const int current = p_child->get_index(true);
	if (p_index == current) {
		return;
	}
	data.children_cache.remove_at(current);
	data.children_cache.insert(p_index, p_child);

	if (data.tree) {
		data.tree->tree_changed();
	}
	data.blocked++;
	// Only the positions between the old and the new place shift; moving from 4 to 1 renumbers 1
	// to 4.
	const int from = MIN(p_index, current);
	const int to = MAX(p_index, current);
	for (int i = from; i <= to; i++) {
		Node *child = data.children_cache[i];
		switch (child->data.internal_mode) {
			case INTERNAL_MODE_DISABLED:
				child->data.section_index = i - data.internal_children_front_count_cache;
				break;
			case INTERNAL_MODE_BACK:
				child->data.section_index = i - data.internal_children_front_count_cache - data.external_children_count;
				break;
			case INTERNAL_MODE_FRONT:
				child->data.section_index = i;
				break;
		}
	}
	_child_moved(p_child);
	notification(NOTIFICATION_CHILD_ORDER_CHANGED);
	emit_signal(SCENE_NAME("child_order_changed"));
	p_child->_groups_dirty_pass();
	data.blocked--;
}

namespace {
struct ChildSectionOrder {
	static int rank(const Node *p_node) {
		switch (p_node->get_internal_mode()) {
			case Node::INTERNAL_MODE_FRONT:
				return 0;
			case Node::INTERNAL_MODE_DISABLED:
				return 1;
			default:
				return 2;
		}
	}
};
} // namespace

// Const, but writes the cache, the counters and each child's section_index, so even a plain read
// such as get_child can change them. Sorting uses the old section_index values, where gaps left by
// removed children don't matter.
void Node::_rebuild_children_cache() const {
	if (!data.children_cache_stale) {
		return;
	}
	data.children_cache.resize(data.children.size());
	uint32_t i = 0;
	for (const KeyValue<StringName, Node *> &E : data.children) {
		data.children_cache[i++] = E.value;
	}
	struct ByTreeOrder {
		bool operator()(const Node *p_a, const Node *p_b) const {
			const int rank_a = ChildSectionOrder::rank(p_a);
			const int rank_b = ChildSectionOrder::rank(p_b);
			if (rank_a != rank_b) {
				return rank_a < rank_b;
			}
			return p_a->data.section_index < p_b->data.section_index;
		}
	};
	SortArray<Node *, ByTreeOrder> sorter;
	sorter.sort(data.children_cache.ptr(), data.children_cache.size());

	data.internal_children_front_count_cache = 0;
	data.external_children_count = 0;
	data.internal_children_back_count_cache = 0;
	for (Node *child : data.children_cache) {
		switch (child->data.internal_mode) {
			case INTERNAL_MODE_FRONT:
				child->data.section_index = data.internal_children_front_count_cache++;
				break;
			case INTERNAL_MODE_DISABLED:
				child->data.section_index = data.external_children_count++;
				break;
			case INTERNAL_MODE_BACK:
				child->data.section_index = data.internal_children_back_count_cache++;
				break;
		}
	}
	data.children_cache_stale = false;
}

Node *Node::get_child(int p_index, bool p_include_internal) const {
	_rebuild_children_cache();
	if (p_include_internal) {
		if (p_index < 0) {
			p_index += int(data.children_cache.size());
		}
		CHECK_INDEX_V(p_index, (int)data.children_cache.size(), nullptr);
		return data.children_cache[p_index];
	}
	if (p_index < 0) {
		// With 2 front, 3 external and 1 back child, -1 becomes 2 here and reads cache entry 4,
		// the last external.
		p_index += int(data.children_cache.size()) - data.internal_children_front_count_cache - data.internal_children_back_count_cache;
	}
	CHECK_INDEX_V(p_index, (int)data.children_cache.size() - data.internal_children_front_count_cache - data.internal_children_back_count_cache, nullptr);
	return data.children_cache[p_index + data.internal_children_front_count_cache];
}

int Node::get_child_count(bool p_include_internal) const {
	if (p_include_internal) {
		// The table's size does not depend on order, so the cache is left alone.
		return int(data.children.size());
	}
	_rebuild_children_cache();
	return int(data.children_cache.size()) - data.internal_children_front_count_cache - data.internal_children_back_count_cache;
}

TypedArray<Node> Node::get_children(bool p_include_internal) const {
	_rebuild_children_cache();
	TypedArray<Node> result;
	const int first = p_include_internal ? 0 : data.internal_children_front_count_cache;
	const int count = p_include_internal ? int(data.children_cache.size()) : get_child_count(false);
	result.resize(count);
	for (int i = 0; i < count; i++) {
		result[i] = data.children_cache[first + i];
	}
	return result;
}

int Node::get_index(bool p_include_internal) const {
	CHECK_FAIL_V_MSG(!p_include_internal && data.internal_mode != INTERNAL_MODE_DISABLED, -1, "Node is internal. Can't get index with 'include_internal' being false.");
	if (data.parent && p_include_internal) {
		data.parent->_rebuild_children_cache();
		switch (data.internal_mode) {
			case INTERNAL_MODE_DISABLED:
				return data.parent->data.internal_children_front_count_cache + data.section_index;
			case INTERNAL_MODE_FRONT:
				return data.section_index;
			case INTERNAL_MODE_BACK:
				// Back-internal children follow both other sections: after 2 front and 3 external
				// ones, section index 1 is 6 overall.
				return data.parent->data.internal_children_front_count_cache + data.parent->data.external_children_count + data.section_index;
		}
	}
	return data.section_index;
}

Node *Node::_lookup_child(const StringName &p_name) const {
	Node *const *child = data.children.getptr(p_name);
	return child ? *child : nullptr;
}

void Node::set_name(const StringName &p_name) {
	CHECK_FAIL_MSG(data.tree && !Thread::is_main_thread(), "Changing the name to nodes inside the SceneTree is only allowed from the main thread. Use `set_name.call_deferred(new_name)`.");
	CHECK_FAIL(p_name.is_empty());

	const StringName old_name = data.name;
	// The unique-name key is built from data.name, so the old entry has to go before the name
	// changes.
	if (data.unique_name_in_owner && data.owner) {
		_release_unique_name_in_owner();
	}
	const String text = p_name;
	const String valid = text.validate_node_name();
	data.name = valid == text ? p_name : StringName(valid);

	if (data.parent) {
		data.parent->_validate_child_name(this, true);
		// Validation may have added a number to data.name, so the table is re-keyed from the saved
		// old name to the final one.
		const bool success = data.parent->data.children.replace_key(old_name, data.name);
		CHECK_FAIL_MSG(!success, "Renaming child in hashtable failed, this is a bug.");
	}
	if (data.unique_name_in_owner && data.owner) {
		_acquire_unique_name_in_owner();
	}
	// Sent down the subtree, since each descendant's path contains this name; the renamed signal
	// is limited to nodes in the tree.
	propagate_notification(NOTIFICATION_PATH_RENAMED);
	if (data.tree) {
		emit_signal(SCENE_NAME("renamed"));
		data.tree->node_renamed(this);
		data.tree->tree_changed();
	}
}

// The first claimant keeps the name; a later one loses its flag instead of replacing the entry.
// Keys carry a leading "%".
void Node::_acquire_unique_name_in_owner() {
	CHECK_NULL(data.owner);
	const StringName key = "%" + String(data.name);
	Node **which = data.owner->data.unique_name_table.getptr(key);
	if (which && *which != this) {
		String which_path = is_inside_tree() ? String((*which)->get_path()) : String(data.owner->get_path_to(*which));
		String my_path = is_inside_tree() ? String(get_path()) : String(data.owner->get_path_to(this));
		WARN_MSG(vformat("Setting node name '%s' to be unique within scene for '%s', but it's already claimed by '%s'.\n'%s' is no longer set as having a unique name.",
				get_name(), my_path, which_path, my_path));
		data.unique_name_in_owner = false;
		return;
	}
	data.owner->data.unique_name_table[key] = this;
}

void Node::_release_unique_name_in_owner() {
	CHECK_NULL(data.owner);
	const StringName key = "%" + String(data.name);
	Node **which = data.owner->data.unique_name_table.getptr(key);
	// Another node may hold the entry, which then must stay.
	if (which && *which == this) {
		data.owner->data.unique_name_table.erase(key);
	}
}

void Node::set_unique_name_in_owner(bool p_enabled) {
	if (data.unique_name_in_owner == p_enabled) {
		return;
	}
	if (data.unique_name_in_owner && data.owner) {
		_release_unique_name_in_owner();
	}
	// Acquiring comes after the flag is set, because a clash resets it.
	data.unique_name_in_owner = p_enabled;
	if (data.unique_name_in_owner && data.owner) {
		_acquire_unique_name_in_owner();
	}
}
