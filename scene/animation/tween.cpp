// Tween: the tree-facing part (binding, pause and process modes, stepping and discarding).

#include "scene/animation/tween.h"

#include "core/object/class_db.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"

// The tree is held by id, not by pointer. A null tree leaves an empty id, yet the tween is still
// valid.
Tween::Tween(SceneTree *p_parent_tree) {
	parent_tree_id = p_parent_tree ? p_parent_tree->get_instance_id() : ObjectID();
	valid = true;
}

void Tween::bind_node(Node *p_node) {
	CHECK_NULL(p_node);
	bound_node = p_node->get_instance_id();
	is_bound = true;
}

void Tween::discard() {
	valid = false;
}

bool Tween::may_process(bool p_tree_paused) const {
	// A bound tween ignores p_tree_paused and asks its node, so a freed node or one outside the
	// tree stops it. Unbound tweens in this mode fall through and pause with the tree.
	if (is_bound && pause_mode == TWEEN_PAUSE_BOUND) {
		Node *node = ObjectDB::get_instance<Node>(bound_node);
		return node && node->is_inside_tree() && node->can_process();
	}
	return !p_tree_paused || pause_mode == TWEEN_PAUSE_PROCESS;
}

bool Tween::step(double p_delta) {
	if (!valid) {
		return false;
	}
	total_time += p_delta;
	step_count++;
	return false;
}

void Tween::_bind_methods() {
	ClassDB::bind_method("is_valid", &Tween::is_valid);
	ClassDB::bind_method("get_total_elapsed_time", &Tween::get_total_elapsed_time);
}
