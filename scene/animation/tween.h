// Tween: a frame-driven animation of values that the scene tree steps. This is the part the scene
// tree relies on (validity, binding to a node, pause and process modes, stepping, discarding);
// the tweeners that animate values are added by the animation work.
#pragma once

#include "core/object/ref_counted.h"

class SceneTree;
class Node;

class Tween : public RefCounted {
	ZCLASS(Tween, RefCounted);

public:
	enum TweenProcessMode {
		TWEEN_PROCESS_PHYSICS,
		TWEEN_PROCESS_IDLE,
	};
	enum TweenPauseMode {
		TWEEN_PAUSE_BOUND,
		TWEEN_PAUSE_STOP,
		TWEEN_PAUSE_PROCESS,
	};

private:
	ObjectID parent_tree_id;
	ObjectID bound_node;
	TweenProcessMode process_mode = TWEEN_PROCESS_IDLE;
	TweenPauseMode pause_mode = TWEEN_PAUSE_BOUND;
	bool ignore_time_scale = false;
	bool is_bound = false;
	bool valid = false;
	double total_time = 0.0;
	int step_count = 0;

protected:
	static void _bind_methods();

public:
	// Binds the tween to the node that made it: a bound tween follows the node's processing.
	void bind_node(Node *p_node);
	void set_process_mode(TweenProcessMode p_mode) { process_mode = p_mode; }
	TweenProcessMode get_process_mode() const { return process_mode; }
	void set_pause_mode(TweenPauseMode p_mode) { pause_mode = p_mode; }
	TweenPauseMode get_pause_mode() const { return pause_mode; }
	void set_ignore_time_scale(bool p_ignore) { ignore_time_scale = p_ignore; }
	bool is_ignoring_time_scale() const { return ignore_time_scale; }
	bool is_valid() const { return valid; }
	double get_total_elapsed_time() const { return total_time; }
	int get_step_count() const { return step_count; }

	// Marks the tween invalid and drops its tweeners.
	void discard();
	// Whether the tween may run with the tree in the given pause state.
	bool may_process(bool p_tree_paused) const;
	// Advances the tween; false when it finished or is invalid. A tween without tweeners has
	// nothing to run and finishes at its first step.
	bool step(double p_delta);

	Tween() {}
	// The tree side: a valid tween of that tree.
	explicit Tween(SceneTree *p_parent_tree);
};
