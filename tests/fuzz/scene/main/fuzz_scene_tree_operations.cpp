// Fuzzes the scene tree's structure operations: the bytes are read as a program of tree
// operations (add, remove, move, rename, reparent, groups, processing switches and modes, pause,
// queued frees, frees and frames) over a pool of nodes. After each operation the tree's
// invariants are checked; at the end every object made by the run must be gone.
#include "core/object/message_queue.h"
#include "core/os/thread_safe_for_nodes.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/window.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	set_thread_safe_for_nodes(true);
	Node::node_hrcr_count.store(1);
	return 0;
}

namespace {

// Reads the program: each read past the end gives 0.
struct FuzzTreeProgram {
	const uint8_t *data;
	size_t size;
	size_t at = 0;
	bool done() const { return at >= size; }
	uint8_t next() { return at < size ? data[at++] : 0; }
};

const char *const fuzz_tree_names[] = { "A", "B", "C", "A2", "@Node@3", "x/y", "%U", "..", "Root" };
const char *const fuzz_tree_groups[] = { "g0", "g1", "_vp_input", "g3" };

// Every live node: its parent holds it under its name, its depth follows its parent's inside a
// tree, its index lies within its parent's children, and the tree counts exactly its nodes.
void fuzz_tree_check(SceneTree *p_tree, const std::vector<ObjectID> &p_pool) {
	int in_tree = 1; // The root.
	for (const ObjectID &id : p_pool) {
		Node *node = ObjectDB::get_instance<Node>(id);
		if (!node || node == p_tree->get_root()) {
			continue;
		}
		Node *parent = node->get_parent();
		if (parent) {
			FUZZ_ASSERT(parent->_lookup_child(node->get_name()) == node);
			const int index = node->get_index(true);
			FUZZ_ASSERT(index >= 0 && index < parent->get_child_count(true));
			FUZZ_ASSERT(parent->get_child(index, true) == node);
			FUZZ_ASSERT(node->is_inside_tree() == parent->is_inside_tree());
		}
		if (node->is_inside_tree()) {
			in_tree++;
			FUZZ_ASSERT(parent != nullptr);
			FUZZ_ASSERT(node->get_depth() == parent->get_depth() + 1);
			FUZZ_ASSERT(node->get_tree() == p_tree);
			for (const char *group : fuzz_tree_groups) {
				if (node->is_in_group(group)) {
					FUZZ_ASSERT(p_tree->get_group_nodes(group).has(node));
				}
			}
		} else {
			FUZZ_ASSERT(node->get_depth() == -1);
		}
	}
	FUZZ_ASSERT(p_tree->get_node_count() == in_tree);
	for (const char *group : fuzz_tree_groups) {
		const Vector<Node *> members = p_tree->get_group_nodes(group);
		for (int i = 1; i < members.size(); i++) {
			FUZZ_ASSERT(members[i]->is_greater_than(members[i - 1]));
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const uint32_t start_objects = ObjectDB::get_object_count();
	MessageQueue *queue = new MessageQueue(1);
	SceneTree *tree = memnew(SceneTree);
	tree->set_single_threaded_scene(true);
	tree->initialize();

	std::vector<ObjectID> pool;
	pool.push_back(tree->get_root()->get_instance_id());
	FuzzTreeProgram program{ data, size };
	auto pick = [&]() -> Node * {
		const uint8_t index = program.next();
		return pool.empty() ? nullptr : ObjectDB::get_instance<Node>(pool[index % pool.size()]);
	};

	int operations = 0;
	while (!program.done() && operations++ < 512) {
		const uint8_t op = program.next() % 16;
		Node *a = pick();
		Node *b = pick();
		const uint8_t value = program.next();
		if (!a) {
			continue;
		}
		switch (op) {
			case 0: {
				Node *child = memnew(Node);
				child->set_name(fuzz_tree_names[value % 9]);
				a->add_child(child, value & 0x80, Node::InternalMode((value >> 4) % 3));
				pool.push_back(child->get_instance_id());
			} break;
			case 1:
				if (a->get_parent() && a != tree->get_root()) {
					a->get_parent()->remove_child(a);
				}
				break;
			case 2:
				if (a->get_parent()) {
					a->get_parent()->move_child(a, int(int8_t(value)) % 8);
				}
				break;
			case 3:
				if (a != tree->get_root()) {
					a->set_name(fuzz_tree_names[value % 9]);
				}
				break;
			case 4:
				if (b && a != tree->get_root()) {
					if (a->get_parent()) {
						a->get_parent()->remove_child(a);
					}
					b->add_child(a, value & 1);
				}
				break;
			case 5:
				a->add_to_group(fuzz_tree_groups[value % 4], value & 0x10);
				break;
			case 6:
				a->remove_from_group(fuzz_tree_groups[value % 4]);
				break;
			case 7:
				switch (value % 4) {
					case 0:
						a->set_process(!a->is_processing());
						break;
					case 1:
						a->set_physics_process(!a->is_physics_processing());
						break;
					case 2:
						a->set_process_priority(int(int8_t(value)));
						break;
					default:
						a->set_process_input(!a->is_processing_input());
						break;
				}
				break;
			case 8:
				if (a != tree->get_root()) {
					a->set_process_mode(Node::ProcessMode(value % 5));
				}
				break;
			case 9:
				if (a != tree->get_root()) {
					a->set_process_thread_group(Node::ProcessThreadGroup(value % 2));
					a->set_process_thread_group_order(value % 3);
				}
				break;
			case 10:
				if (a != tree->get_root()) {
					a->queue_free();
				}
				break;
			case 11:
				tree->physics_process(0.016);
				tree->process(0.016);
				break;
			case 12:
				tree->set_pause(value & 1);
				break;
			case 13:
				if (a != tree->get_root() && !a->is_inside_tree()) {
					memdelete(a);
				}
				break;
			case 14:
				tree->call_group_flags(value % 8, fuzz_tree_groups[value % 4], "set_process", true);
				break;
			default:
				if (b) {
					(void)a->get_path_to(b, value & 1);
					(void)a->get_node_or_null(NodePath(fuzz_tree_names[value % 9]));
					(void)a->find_common_ancestor(b);
				}
				break;
		}
		fuzz_tree_check(tree, pool);
	}

	tree->finalize();
	memdelete(tree);
	// Nodes left outside the tree are the caller's to free: the roots of detached subtrees.
	for (const ObjectID &id : pool) {
		Node *node = ObjectDB::get_instance<Node>(id);
		if (node && !node->get_parent()) {
			memdelete(node);
		}
	}
	queue->flush();
	delete queue;
	FUZZ_ASSERT(ObjectDB::get_object_count() == start_objects);
	return 0;
}
